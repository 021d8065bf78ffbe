/*
 * Detaches the calling process from the host's network and brings up loopback in the new one. The
 * namespace comes first, then the ID maps if the caller is not root, then the interface, since
 * each step needs the one before. A failure is reported as false with the reason in Why, but steps
 * already taken are not undone.
 */
#include "tests/support/NetNamespace.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvtest {

namespace {

// Sole owner of a descriptor; a copy would close it twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Reads errno, so it must directly follow the failed call.
bool Fail(std::string& Why, const std::string& What) {
    Why = What + ": " + std::strerror(errno);
    return false;
}

// The text goes out in a single write, because the kernel takes an ID map only once; a short write
// counts as failure.
bool WriteFile(const char* Path, const std::string& Text, std::string& Why) {
    Fd fd(::open(Path, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return Fail(Why, std::string("open ") + Path);
    if (::write(fd.get(), Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
        return Fail(Why, std::string("write ") + Path);
    return true;
}

} // namespace

bool EnterPrivateNetwork(std::string& Why) {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            return Fail(Why, "unshare(CLONE_NEWNET)");
    } else {
        // Read before unshare: in the new user namespace the IDs are unmapped until the maps are
        // written. For user 1000 the map is "0 1000 1", one ID, 0 inside and 1000 outside.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return Fail(Why, "unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        // setgroups must be denied before an unprivileged process may write its gid_map.
        if (!WriteFile("/proc/self/setgroups", "deny", Why) ||
            !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", Why) ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", Why))
            return false;
    }

    // A socket belongs to the namespace it is created in, so it has to be opened after unshare.
    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return Fail(Why, "socket");
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0)
        return Fail(Why, "ioctl(SIOCGIFFLAGS, lo)");
    // The flags were read first so that only IFF_UP changes.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (::ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0)
        return Fail(Why, "ioctl(SIOCSIFFLAGS, lo)");
    return true;
}

} // namespace tvtest
