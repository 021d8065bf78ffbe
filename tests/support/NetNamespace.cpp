/*
 * Moves the test process into a network namespace of its own with a working loopback, and offers
 * folders held in memory. EnterPrivateNetwork comes first: it also tries for a private mount
 * namespace and records success in OwnMounts, without which MemoryFolder refuses to mount. It has
 * to run before other threads start, since Linux does not let a process with several threads enter
 * a new user namespace.
 */
#include "tests/support/NetNamespace.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tvtest {

namespace {

// Closes its descriptor at the end of the scope, on early returns too; a negative one is left
// alone. Copying is barred because two owners would close the same number twice.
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

// Returns false so that callers can report and leave in one statement; errno is read before their
// Fd closes.
bool Fail(std::string& Why, const std::string& What) {
    Why = What + ": " + std::strerror(errno);
    return false;
}

bool WriteFile(const char* Path, const std::string& Text, std::string& Why) {
    Fd fd(::open(Path, O_WRONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return Fail(Why, std::string("open ") + Path);
    // The kernel takes an id map in a single write, so a short one counts as failure.
    if (::write(fd.get(), Text.data(), Text.size()) != static_cast<ssize_t>(Text.size()))
        return Fail(Why, std::string("write ") + Path);
    return true;
}

} // namespace

namespace {

std::atomic<bool> OwnMounts{false};

} // namespace

bool EnterPrivateNetwork(std::string& Why) {
    if (::geteuid() == 0) {
        if (::unshare(CLONE_NEWNET) != 0)
            return Fail(Why, "unshare(CLONE_NEWNET)");
        // As root the mounts are the machine's until they are made private to this process.
        if (::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0)
            OwnMounts.store(true);
    } else {
        // Read before unshare, after which the ids show as unmapped. For uid 1000 the map becomes
        // "0 1000 1": root inside is 1000 outside, for one id.
        const uid_t uid = ::geteuid();
        const gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return Fail(Why, "unshare(CLONE_NEWUSER | CLONE_NEWNET)");
        // The mounts of a new user namespace's mount namespace never reach the parent's.
        if (::unshare(CLONE_NEWNS) == 0)
            OwnMounts.store(true);
        // setgroups must be denied before an unprivileged process may write its gid_map.
        if (!WriteFile("/proc/self/setgroups", "deny", Why) ||
            !WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1", Why) ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1", Why))
            return false;
    }

    Fd sock(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (sock.get() < 0)
        return Fail(Why, "socket");
    ifreq req{};
    std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(sock.get(), SIOCGIFFLAGS, &req) != 0)
        return Fail(Why, "ioctl(SIOCGIFFLAGS, lo)");
    // A new namespace starts with its loopback down. Adding to the flags just read keeps the
    // others.
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    if (::ioctl(sock.get(), SIOCSIFFLAGS, &req) != 0)
        return Fail(Why, "ioctl(SIOCSIFFLAGS, lo)");
    return true;
}

bool HasOwnMounts() {
    return OwnMounts.load();
}

MemoryFolder::MemoryFolder(unsigned long long Size) {
    if (!OwnMounts.load()) {
        FWhy = "the process has no mount namespace of its own";
        return;
    }
    // What the system could still give without taking it from others: the files are memory.
    unsigned long long available = 0;
    {
        std::ifstream meminfo("/proc/meminfo");
        std::string key;
        unsigned long long kib = 0;
        std::string unit;
        // Reads name, number and unit in threes, which fits the lines up to MemAvailable. If that
        // is not found, available stays 0 and the folder is refused.
        while (meminfo >> key >> kib >> unit)
            if (key == "MemAvailable:") {
                available = kib * 1024;
                break;
            }
    }
    // Leaves 1 GiB spare: a Size of 2 GiB needs 3072 MiB available.
    if (available < Size + (1ull << 30)) {
        FWhy = "less memory available (" + std::to_string(available >> 20) + " MiB) than " +
               std::to_string((Size >> 20) + 1024) + " MiB";
        return;
    }
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/tv-memory-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        FWhy = std::string("mkdtemp: ") + std::strerror(errno);
        return;
    }
    FPath = pattern;
    const std::string options = "size=" + std::to_string(Size) + ",mode=0700";
    if (::mount("tmpfs", FPath.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        FWhy = std::string("mount tmpfs: ") + std::strerror(errno);
        ::rmdir(FPath.c_str());
        return;
    }
    FMounted = true;
}

MemoryFolder::~MemoryFolder() {
    // The unmount comes first, because rmdir fails on a folder that is still a mount point.
    if (FMounted)
        ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty())
        ::rmdir(FPath.c_str());
}

} // namespace tvtest
