/*
 * Gives tests a small ext4 disk of their own or a folder that refuses writes. Both Make functions
 * build their object step by step and note in it what has been done, so that an early return lets
 * the destructor undo just that much. On failure they return null and put the reason in Why.
 * Mounting is preceded by EnterPrivateMounts, which keeps the mounts away from the rest of the
 * machine.
 */
#include "tests/support/LoopDisk.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <linux/loop.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tvtest {

namespace {

namespace fs = std::filesystem;

// Call it straight after the failure, before another call can change errno.
std::string Errno(const char* What) {
    return std::string(What) + ": " + std::strerror(errno);
}

// Runs a program to its end; true when it exits with 0.
bool Run(std::vector<std::string> Args) {
    // The pointers lead into Args, which is a copy of the caller's list and lives until the
    // program has ended.
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

bool EnterPrivateMounts(std::string& Why) {
    static bool entered = false;
    if (entered)
        return true;
    if (geteuid() != 0) {
        Why = "not root";
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        Why = Errno("unshare(CLONE_NEWNS)");
        return false;
    }
    // Nothing mounted here reaches the namespace the test came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        Why = Errno("making / private");
        return false;
    }
    // Set after both steps have succeeded, so a failed attempt is tried again by the next call.
    entered = true;
    return true;
}

std::unique_ptr<LoopDisk> LoopDisk::Make(uint64_t Size, std::string& Why, uint64_t Block) {
    if (!EnterPrivateMounts(Why))
        return nullptr;
    // The constructor is private, which rules out make_unique.
    auto disk = std::unique_ptr<LoopDisk>(new LoopDisk);
    std::string pattern = (fs::temp_directory_path() / "tv-disk-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        Why = Errno("mkdtemp");
        return nullptr;
    }
    // Set once the folder exists; from here on the destructor removes it.
    disk->FRoot = pattern;
    const std::string image = disk->FRoot + "/disk.img";
    const std::string mountPoint = disk->FRoot + "/mnt";
    const int imageHandle = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (imageHandle < 0 || ::ftruncate(imageHandle, static_cast<off_t>(Size)) != 0 ||
        ::mkdir(mountPoint.c_str(), 0700) != 0) {
        // The reason is taken before close can change errno.
        Why = Errno("making the disk image");
        if (imageHandle >= 0)
            ::close(imageHandle);
        return nullptr;
    }
    // -F accepts a plain file in place of a device, -m 0 keeps no blocks back for root, and the
    // lazy options set to 0 finish the tables now instead of in the background after mounting.
    if (!Run({"mkfs.ext4", "-q", "-F", "-b", std::to_string(Block), "-m", "0", "-E",
              "lazy_itable_init=0,lazy_journal_init=0", image})) {
        ::close(imageHandle);
        Why = "mkfs.ext4 failed or is missing (e2fsprogs)";
        return nullptr;
    }
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) {
        ::close(imageHandle);
        Why = Errno("/dev/loop-control");
        return nullptr;
    }
    std::string device;
    int loop = -1;
    // Another program may take the free device between the question and the claim.
    for (int attempt = 0; attempt < 20 && loop < 0; ++attempt) {
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0)
            break;
        device = "/dev/loop" + std::to_string(number);
        loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0)
            break;
        loop_config config{};
        config.fd = static_cast<uint32_t>(imageHandle);
        // Autoclear frees the device at its last close, so the handle has to stay open until the
        // mount is made.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
            const int error = errno;
            ::close(loop);
            loop = -1;
            // EBUSY means that another program claimed the device first, and the next round asks
            // for a new number; other errors end the search.
            if (error != EBUSY) {
                errno = error;
                break;
            }
        }
    }
    const int loopError = errno;
    ::close(control);
    ::close(imageHandle);
    if (loop < 0) {
        errno = loopError;
        Why = Errno("no loop device to be had");
        return nullptr;
    }
    const bool mounted = ::mount(device.c_str(), mountPoint.c_str(), "ext4", 0, nullptr) == 0;
    const int mountError = errno;
    ::close(loop); // the mount holds it from here on
    if (!mounted) {
        errno = mountError;
        Why = Errno("mount");
        return nullptr;
    }
    disk->FMounted = mountPoint;
    return disk;
}

LoopDisk::~LoopDisk() {
    // Unmounted before the folder is deleted, as a mount point in use cannot be removed. Detaching
    // works even while files on it are open.
    if (!FMounted.empty())
        ::umount2(FMounted.c_str(), MNT_DETACH);
    std::error_code ignored;
    if (!FRoot.empty())
        fs::remove_all(FRoot, ignored);
}

uint64_t LoopDisk::Free() const {
    struct statvfs st {};
    // Free blocks times their size: 1000 blocks of 4096 bytes give 4096000. A failed query also
    // gives 0.
    return ::statvfs(FMounted.c_str(), &st) == 0 ? st.f_bavail * st.f_frsize : 0;
}

std::unique_ptr<ReadOnlyFolder> ReadOnlyFolder::Make(const std::string& Folder, std::string& Why) {
    auto folder = std::unique_ptr<ReadOnlyFolder>(new ReadOnlyFolder);
    folder->FFolder = Folder;
    if (geteuid() != 0) {
        if (::chmod(Folder.c_str(), 0555) != 0) {
            Why = Errno("chmod");
            return nullptr;
        }
        return folder;
    }
    if (!EnterPrivateMounts(Why))
        return nullptr;
    if (::mount(Folder.c_str(), Folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        Why = Errno("bind mount");
        return nullptr;
    }
    // Noted before the remount, so that a failure there still removes the bind mount.
    folder->FBound = true;
    // Linux ignores MS_RDONLY when a bind mount is first made, so a second call is needed. With
    // MS_BIND it changes this mount alone, not the file system beneath.
    if (::mount(nullptr, Folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        Why = Errno("read-only remount");
        return nullptr;
    }
    return folder;
}

ReadOnlyFolder::~ReadOnlyFolder() {
    if (FBound)
        ::umount2(FFolder.c_str(), MNT_DETACH);
    else
        ::chmod(FFolder.c_str(), 0755);
}

} // namespace tvtest
