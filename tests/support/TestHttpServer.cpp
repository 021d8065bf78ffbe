/*
 * Plays scripted HTTP answers to the connections a test's client makes. A listener hands each
 * accepted connection to Impl::accept, which picks the next queued script, or the default one, and
 * returns the work of serving it; that work reads and records the request, then carries out the
 * script's actions in order. The queue, default script, recorded requests and connection count are
 * shared with the test's thread under one mutex, and a condition variable wakes a test waiting for
 * requests. The waits on a connection also watch the listener's stop descriptor, so stopping the
 * server ends even a script that stalls.
 */
#include "tests/support/TestHttpServer.h"

#include "platform/core/UniqueFd.h"
#include "tests/support/TestListener.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvtest {

namespace {

bool StartsWithNoCase(const std::string& S, size_t Pos, const char* Prefix) {
    const size_t len = std::strlen(Prefix);
    // Pos must not lie beyond the end of S, or the unsigned subtraction would wrap; the callers
    // step past a "\r\n" they have found, so it is at most S.size().
    if (S.size() - Pos < len)
        return false;
    for (size_t i = 0; i < len; ++i)
        if (std::tolower(static_cast<unsigned char>(S[Pos + i])) !=
            std::tolower(static_cast<unsigned char>(Prefix[i])))
            return false;
    return true;
}

// The body length a request head announces; 0 when it has none or it is not a plain number.
size_t RequestBodyLength(const std::string& Head) {
    size_t pos = 0;
    // Starting from the first line break skips the request line, which is not a header.
    while ((pos = Head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (!StartsWithNoCase(Head, pos, "content-length:"))
            continue;
        size_t i = pos + std::strlen("content-length:");
        while (i < Head.size() && (Head[i] == ' ' || Head[i] == '\t'))
            ++i;
        size_t value = 0;
        for (; i < Head.size() && Head[i] >= '0' && Head[i] <= '9'; ++i) {
            value = value * 10 + static_cast<size_t>(Head[i] - '0');
            // Checked after each digit, so the value cannot overflow; a length above 2^30 counts
            // as no body.
            if (value > (size_t{1} << 30))
                return 0;
        }
        return value;
    }
    return 0;
}

// The value of the request header Name (blanks around it trimmed); empty when there is none.
std::string RequestHeader(const std::string& Head, const char* Name) {
    const std::string prefix = std::string(Name) + ":";
    size_t pos = 0;
    while ((pos = Head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        if (!StartsWithNoCase(Head, pos, prefix.c_str()))
            continue;
        const size_t end = Head.find("\r\n", pos);
        // The last header may have no line break after it, and then the value runs to the end of
        // Head.
        std::string value =
            Head.substr(pos + prefix.size(), end == std::string::npos ? end : end - pos - prefix.size());
        const size_t first = value.find_first_not_of(" \t");
        const size_t last = value.find_last_not_of(" \t");
        return first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    }
    return {};
}

// "bytes=K-" or "bytes=K-L" into First and Last (Last stays as given for "K-"); false for anything else.
bool ParseRange(const std::string& Value, uint64_t& First, uint64_t& Last) {
    if (Value.rfind("bytes=", 0) != 0)
        return false;
    const size_t dash = Value.find('-', 6);
    // A range without a first byte, such as "bytes=-500", is refused, and the caller then sends
    // the whole resource.
    if (dash == std::string::npos || dash == 6)
        return false;
    try {
        size_t used = 0;
        First = std::stoull(Value.substr(6, dash - 6), &used);
        // stoull stops quietly at the first character it cannot use, so the count of used
        // characters is compared with the whole part: "1x" is refused. Its exceptions, for no
        // digits or too large a number, end as false too.
        if (used != dash - 6)
            return false;
        if (dash + 1 < Value.size()) {
            Last = std::stoull(Value.substr(dash + 1), &used);
            if (used != Value.size() - dash - 1 || Last < First)
                return false;
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

} // namespace

Script Serve(Resource r) {
    return Script{}.serve(std::move(r));
}

Script& Script::serve(Resource r) {
    Action a;
    a.kind = Action::Kind::Serve;
    // Shared and constant, so copying a script, as accept does with the default one for a
    // connection, does not copy the resource.
    a.resource = std::make_shared<const Resource>(std::move(r));
    actions.push_back(std::move(a));
    return *this;
}

Script& Script::send(std::string b) {
    actions.push_back({Action::Kind::Send, std::move(b), 0});
    return *this;
}
Script& Script::sleep(int ms) {
    actions.push_back({Action::Kind::Sleep, {}, ms});
    return *this;
}
Script& Script::stall() {
    actions.push_back({Action::Kind::Stall, {}, 0});
    return *this;
}
Script& Script::close() {
    actions.push_back({Action::Kind::Close, {}, 0});
    return *this;
}
Script& Script::reset() {
    actions.push_back({Action::Kind::Reset, {}, 0});
    return *this;
}

// Adds no Content-Length of its own: the headers go out as given, so a test can leave the length
// out or state a wrong one.
Script Response(const std::string& status, const Headers& headers, const std::string& body) {
    std::string text = "HTTP/1.0 " + status + "\r\n";
    for (const auto& [name, value] : headers)
        text += name + ": " + value + "\r\n";
    text += "\r\n";
    text += body;
    return Script{}.send(std::move(text));
}

Script Ok(const std::string& body) {
    return Response("200 OK", {{"Content-Length", std::to_string(body.size())}}, body);
}

// Without a length the client learns the end of the body from the close, which serve does after
// the last action.
Script OkWithoutLength(const std::string& body) {
    return Response("200 OK", {}, body);
}

Script Pieces(const std::string& head, const std::vector<std::string>& bodyPieces, int pauseMs) {
    Script s;
    s.send(head);
    for (size_t i = 0; i < bodyPieces.size(); ++i) {
        // The pause stands between pieces, not before the first or after the last: three pieces
        // give two pauses.
        if (i > 0 && pauseMs > 0)
            s.sleep(pauseMs);
        s.send(bodyPieces[i]);
    }
    return s;
}

Script NoAnswer() {
    return Script{}.stall();
}

struct TestHttpServer::Impl {
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::deque<Script> queue;
    Script defaultScript;
    std::vector<std::string> received;
    size_t connections = 0;
    int stopFd = -1;                        // the listener's stop, readable for good once the server stops
    std::unique_ptr<TestListener> listener; // last: its threads use all of the above

    // On the accepting thread: the connection's script, in the order the connections come.
    std::function<void()> accept(UniqueFd conn);
    void serve(UniqueFd conn, const Script& script);
    bool readRequest(int fd, std::string& data);
    bool sendAll(int fd, const std::string& bytes);
    // False when the connection is to be closed at once (a send failed, or the resource's close).
    bool answer(int fd, const std::string& request, const Resource& r);
    void stall(int fd);
    void closeGracefully(UniqueFd& conn);
};

std::function<void()> TestHttpServer::Impl::accept(UniqueFd conn) {
    std::lock_guard lock(mutex);
    // The default script is copied, so a later setDefault does not touch a connection already
    // accepted.
    Script script = defaultScript;
    if (!queue.empty()) {
        script = std::move(queue.front());
        queue.pop_front();
    }
    ++connections;
    changed.notify_all();
    // std::function needs something copyable, so the descriptor, which can only be moved, sits
    // behind a shared_ptr. The function can be run once, as serving moves the descriptor out.
    // Nothing is served here, so the mutex is not held while a script runs.
    return [this, c = std::make_shared<UniqueFd>(std::move(conn)), s = std::move(script)] {
        serve(std::move(*c), s);
    };
}

bool TestHttpServer::Impl::readRequest(int fd, std::string& data) {
    char buf[16384];
    for (;;) {
        const size_t headEnd = data.find("\r\n\r\n");
        // The part passed on keeps the line break of the last header. With the blank line found at
        // 40 and a Content-Length of 5, the request is complete at 40 + 4 + 5 = 49 bytes.
        if (headEnd != std::string::npos &&
            data.size() >= headEnd + 4 + RequestBodyLength(data.substr(0, headEnd + 2)))
            return true;
        if (WaitFor(fd, POLLIN, stopFd, -1) != Wait::Ready)
            return false;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        if (n <= 0)
            return false;
        data.append(buf, static_cast<size_t>(n));
    }
}

bool TestHttpServer::Impl::sendAll(int fd, const std::string& bytes) {
    return SendAll(fd, bytes.data(), bytes.size(), stopFd);
}

bool TestHttpServer::Impl::answer(int fd, const std::string& request, const Resource& r) {
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    // The last byte is set before parsing, because an open range leaves it alone: for 100 bytes,
    // "bytes=90-" gives 90 to 99.
    uint64_t first = 0, last = r.size == 0 ? 0 : r.size - 1;
    bool partial = r.ranges && ParseRange(RequestHeader(head, "Range"), first, last);
    if (partial) {
        const std::string ifRange = RequestHeader(head, "If-Range");
        // The range holds if If-Range equals either the ETag or the Last-Modified text exactly;
        // one the resource does not have cannot match.
        if (!ifRange.empty() && (r.etag.empty() || ifRange != r.etag) &&
            (r.lastModified.empty() || ifRange != r.lastModified))
            partial = false; // the file has changed: the whole of it
    }
    std::string text;
    // Also the answer to any range of an empty resource, as even byte 0 is past its end. The
    // connection stays open for the script's next action.
    if (partial && first >= r.size) {
        text = "HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(r.size) +
               "\r\nContent-Length: 0\r\n\r\n";
        return sendAll(fd, text);
    }
    // A range refused halfway, or dropped for If-Range, may have changed both bounds already, so
    // they are set back to the whole.
    if (!partial) {
        first = 0;
        last = r.size == 0 ? 0 : r.size - 1;
    }
    // A range reaching past the end is cut: "bytes=90-500" of 100 bytes gives 90 to 99, a length
    // of 10.
    last = std::min(last, r.size == 0 ? 0 : r.size - 1);
    const uint64_t length = r.size == 0 ? 0 : last - first + 1;
    text = partial ? "HTTP/1.0 206 Partial Content\r\n" : "HTTP/1.0 200 OK\r\n";
    if (partial)
        text += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                std::to_string(r.size) + "\r\n";
    if (r.ranges)
        text += "Accept-Ranges: bytes\r\n";
    if (!r.etag.empty())
        text += "ETag: " + r.etag + "\r\n";
    if (!r.lastModified.empty())
        text += "Last-Modified: " + r.lastModified + "\r\n";
    text += "Content-Length: " + std::to_string(length) + "\r\n\r\n";
    if (!sendAll(fd, text))
        return false;
    std::string block;
    // The head has already announced the full length, so a smaller closeAfter breaks the transfer
    // off: of 1000 bytes with closeAfter 300, the client gets 300 and then the close.
    const uint64_t toSend = std::min(length, r.closeAfter);
    for (uint64_t sent = 0; sent < toSend;) {
        // Blocks of at most 1 MiB keep memory small whatever the size of the resource.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(toSend - sent, 1 << 20));
        block.resize(n);
        if (r.fill) {
            // The offset is that in the whole resource, not in the range, so a resumed download
            // joins up with its first part. The built-in pattern keeps to this too: byte 27 is 'b'
            // whether or not the range starts there.
            r.fill(first + sent, block.data(), n);
        } else {
            for (size_t i = 0; i < n; ++i)
                block[i] = static_cast<char>('a' + (first + sent + i) % 26);
        }
        if (!sendAll(fd, block))
            return false;
        sent += n;
    }
    return toSend == length;
}

void TestHttpServer::Impl::stall(int fd) {
    // Reads and drops whatever comes, so a client that gives up is noticed and the thread ends.
    char buf[4096];
    for (;;) {
        if (WaitFor(fd, POLLIN, stopFd, -1) != Wait::Ready)
            return;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

void TestHttpServer::Impl::closeGracefully(UniqueFd& conn) {
    // Closing with unread bytes pending makes the kernel send RST, which may destroy the response
    // still on its way to the client; so send FIN first and wait (bounded) for the client's close.
    ::shutdown(conn.get(), SHUT_WR);
    char buf[4096];
    // Bounded in rounds as well as in time, so a client that goes on sending cannot hold the
    // thread for good.
    for (int rounds = 0; rounds < 1000; ++rounds) {
        if (WaitFor(conn.get(), POLLIN, stopFd, 2000) != Wait::Ready)
            break;
        const ssize_t n = ::recv(conn.get(), buf, sizeof buf, 0);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            break;
    }
    conn.reset();
}

void TestHttpServer::Impl::serve(UniqueFd conn, const Script& script) {
    std::string request; // for an answer by the request's range
    if (script.readRequest) {
        std::string data;
        const bool complete = readRequest(conn.get(), data);
        request = data;
        // A request cut short is recorded as well, if anything of it came, but gets no answer.
        // Recording comes before the actions, so a test can see the request while the answer is
        // still stalled or asleep.
        if (complete || !data.empty()) {
            std::lock_guard lock(mutex);
            received.push_back(std::move(data));
            changed.notify_all();
        }
        if (!complete)
            return;
    }
    for (const Action& a : script.actions) {
        switch (a.kind) {
        case Action::Kind::Send:
            if (!sendAll(conn.get(), a.bytes))
                return;
            break;
        case Action::Kind::Sleep: {
            pollfd stop{stopFd, POLLIN, 0};
            // Sleeps by polling the stop descriptor: 0 means the time has passed, anything else
            // ends the script early.
            if (::poll(&stop, 1, a.ms) != 0)
                return;
            break;
        }
        case Action::Kind::Stall:
            stall(conn.get());
            return;
        case Action::Kind::Close:
            closeGracefully(conn);
            return;
        case Action::Kind::Serve:
            if (!answer(conn.get(), request, *a.resource)) {
                closeGracefully(conn);
                return;
            }
            break;
        case Action::Kind::Reset: {
            // Lingering on with a time of zero makes the close drop unsent data and send RST
            // instead of FIN, so the client sees a reset connection.
            linger l{1, 0};
            ::setsockopt(conn.get(), SOL_SOCKET, SO_LINGER, &l, sizeof l);
            conn.reset();
            return;
        }
        }
    }
    // A script that runs out of actions ends like one with a close.
    closeGracefully(conn);
}

TestHttpServer::TestHttpServer(uint16_t port, const std::string& address) : impl_(std::make_unique<Impl>()) {
    impl_->defaultScript = Response("404 Not Found", {{"Content-Length", "9"}}, "not found");
    // The default script and stopFd are in place before start(), since a connection may be
    // accepted and served from that moment on.
    impl_->listener = std::make_unique<TestListener>("TestHttpServer", address, port);
    impl_->stopFd = impl_->listener->stopFd();
    impl_->listener->start([this](UniqueFd conn) { return impl_->accept(std::move(conn)); });
}

TestHttpServer::~TestHttpServer() {
    // Stopped while the rest of Impl still exists, because the listener's threads use its queue,
    // mutex and records.
    impl_->listener->stop();
}

uint16_t TestHttpServer::port() const {
    return impl_->listener->port();
}

void TestHttpServer::enqueue(Script s) {
    std::lock_guard lock(impl_->mutex);
    impl_->queue.push_back(std::move(s));
}

void TestHttpServer::setDefault(Script s) {
    std::lock_guard lock(impl_->mutex);
    impl_->defaultScript = std::move(s);
}

std::vector<std::string> TestHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received;
}

size_t TestHttpServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

bool TestHttpServer::waitForRequests(size_t n, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(impl_->mutex);
    // Counts all requests recorded since the server started, not those since the call, so one that
    // came earlier is not missed; false if there are still fewer than n at the timeout.
    return impl_->changed.wait_for(lock, timeout, [&] { return impl_->received.size() >= n; });
}

} // namespace tvtest
