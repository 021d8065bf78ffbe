/*
 * Runs one accepting thread and one thread per connection, all of which end through a single
 * eventfd. The constructor binds and listens, start launches the accept loop, and that loop hands
 * each connection to the callback and runs the function it returns on a new thread. stop writes to
 * the eventfd once and the code here never reads it back, so it stays readable and WaitFor gives
 * Stopped to each thread that waits on it.
 */
#include "tests/support/TestListener.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace tvtest {

Wait WaitFor(int Fd, short Events, int StopFd, int TimeoutMs) {
    pollfd fds[2] = {{StopFd, POLLIN, 0}, {Fd, Events, 0}};
    for (;;) {
        const int n = ::poll(fds, 2, TimeoutMs);
        if (n < 0 && errno == EINTR)
            continue;
        // The stop is looked at before Fd, so it wins when both are ready at once. A poll that
        // fails outright counts as a stop too.
        if (n < 0 || (fds[0].revents & POLLIN))
            return Wait::Stopped;
        if (n == 0)
            return Wait::TimedOut;
        // Ready can also mean that poll reported an error or hang-up on Fd, even if Events did not
        // ask for it; the caller's next call on Fd then shows it.
        return Wait::Ready;
    }
}

bool SendAll(int Fd, const char* Data, std::size_t Size, int StopFd) {
    for (std::size_t done = 0; done < Size;) {
        // A partial send only moves done forward: with 10 bytes and room for 4, the next call
        // offers the 6 left.
        const ssize_t n = ::send(Fd, Data + done, Size - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (WaitFor(Fd, POLLOUT, StopFd) != Wait::Ready)
            return false;
    }
    return true;
}

struct TestListener::Impl {
    UniqueFd listenFd;
    UniqueFd stopFd; // an eventfd
    uint16_t port = 0;
    Accept onAccept;
    std::mutex mutex;
    std::vector<std::thread> workers; // under mutex
    std::thread acceptor;
    bool stopped = false; // the owner's

    void acceptLoop() {
        for (;;) {
            if (WaitFor(listenFd.get(), POLLIN, stopFd.get()) != Wait::Ready)
                return;
            // The listening socket is non-blocking, so a connection that vanished since the poll
            // gives an error here instead of holding the thread past a stop.
            UniqueFd conn(::accept4(listenFd.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
            if (conn.get() < 0)
                continue;
            std::function<void()> work = onAccept(std::move(conn));
            // An empty function means the callback wants no thread for this connection, which it
            // already owns.
            if (!work)
                continue;
            std::lock_guard lock(mutex);
            workers.emplace_back(std::move(work));
        }
    }
};

TestListener::TestListener(const std::string& Owner, const std::string& Address, uint16_t Port)
    : impl_(std::make_unique<Impl>()) {
    const std::string where = Address + ":" + std::to_string(Port);
    const auto systemError = [&Owner](const std::string& What) {
        return std::runtime_error(Owner + ": " + What + ": " + std::strerror(errno));
    };
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(Address.c_str(), std::to_string(Port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error(Owner + ": not a numeric address: " + Address);
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> info(found, &::freeaddrinfo);

    impl_->listenFd = UniqueFd(::socket(info->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (impl_->listenFd.get() < 0)
        throw systemError("socket");
    // SO_REUSEADDR lets a fixed port be bound again while earlier connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(impl_->listenFd.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(impl_->listenFd.get(), info->ai_addr, info->ai_addrlen) != 0)
        throw systemError("bind " + where);
    // From here on clients can connect; until start runs they wait in the backlog.
    if (::listen(impl_->listenFd.get(), 64) != 0)
        throw systemError("listen " + where);

    // For Port 0 the kernel has picked the port, so the real one is read back from the socket.
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    if (::getsockname(impl_->listenFd.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0)
        throw systemError("getsockname");
    impl_->port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                    : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);

    impl_->stopFd = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (impl_->stopFd.get() < 0)
        throw systemError("eventfd");
}

void TestListener::start(Accept OnAccept) {
    if (impl_->acceptor.joinable() || impl_->stopped)
        return;
    impl_->onAccept = std::move(OnAccept);
    impl_->acceptor = std::thread([this] { impl_->acceptLoop(); });
}

TestListener::~TestListener() {
    stop();
}

void TestListener::stop() {
    // A second call, such as the destructor's after an explicit stop, does nothing.
    if (std::exchange(impl_->stopped, true))
        return;
    const uint64_t one = 1;
    if (::write(impl_->stopFd.get(), &one, sizeof one) != sizeof one)
        std::terminate(); // the threads could not be told to stop; joining would hang
    // The acceptor is joined first: once it has ended, no worker can be added behind the swap
    // below.
    if (impl_->acceptor.joinable())
        impl_->acceptor.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(impl_->mutex);
        workers.swap(impl_->workers);
    }
    for (std::thread& t : workers)
        t.join();
}

uint16_t TestListener::port() const {
    return impl_->port;
}

int TestListener::stopFd() const {
    return impl_->stopFd.get();
}

} // namespace tvtest
