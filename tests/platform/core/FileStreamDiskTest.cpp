// Output files on a small ext4 of their own: a loop device made from a file, mounted in this thread's own
// mount namespace (so nothing of it is seen outside the test), as root. Wherever a stream ends (closed,
// failed on a full disk, destroyed unclosed, flushed for the exit), the file holds no more disk blocks
// than its size needs, and a file that fits leaves the rest of the disk free.

#include "platform/core/FileStream.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <linux/loop.h>
#include <memory>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t DiskBlock = 4096;

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Runs a program to its end; true when it exits with 0.
bool Run(std::vector<std::string> Args) {
    std::vector<char*> argv;
    for (std::string& a : Args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// An ext4 of Size bytes mounted at Folder() while it lives; unmounted (and its loop device let go, as
// it is set to clear itself) when it dies, or when the process ends.
class LoopDisk {
public:
    static std::unique_ptr<LoopDisk> Make(uint64_t Size, std::string& Why) {
        if (geteuid() != 0) {
            Why = "not root";
            return nullptr;
        }
        static bool entered = false;
        if (!entered) {
            if (unshare(CLONE_NEWNS) != 0) {
                Why = Errno("unshare(CLONE_NEWNS)");
                return nullptr;
            }
            // Nothing mounted here reaches the namespace the test came from.
            if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
                Why = Errno("making / private");
                return nullptr;
            }
            entered = true;
        }
        auto disk = std::unique_ptr<LoopDisk>(new LoopDisk);
        std::string pattern = (fs::temp_directory_path() / "tv-disk-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            Why = Errno("mkdtemp");
            return nullptr;
        }
        disk->FRoot = pattern;
        const std::string image = disk->FRoot + "/disk.img";
        const std::string mountPoint = disk->FRoot + "/mnt";
        const int imageHandle = ::open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (imageHandle < 0 || ::ftruncate(imageHandle, static_cast<off_t>(Size)) != 0 ||
            ::mkdir(mountPoint.c_str(), 0700) != 0) {
            Why = Errno("making the disk image");
            if (imageHandle >= 0)
                ::close(imageHandle);
            return nullptr;
        }
        if (!Run({"mkfs.ext4", "-q", "-F", "-b", std::to_string(DiskBlock), "-m", "0", "-E",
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
            config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
            if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
                const int error = errno;
                ::close(loop);
                loop = -1;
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
    ~LoopDisk() {
        if (!FMounted.empty())
            ::umount2(FMounted.c_str(), MNT_DETACH);
        std::error_code ignored;
        if (!FRoot.empty())
            fs::remove_all(FRoot, ignored);
    }
    LoopDisk(const LoopDisk&) = delete;
    LoopDisk& operator=(const LoopDisk&) = delete;

    std::string operator/(const std::string& Name) const { return FMounted + "/" + Name; }
    uint64_t Free() const {
        struct statvfs st {};
        return ::statvfs(FMounted.c_str(), &st) == 0 ? st.f_bavail * st.f_frsize : 0;
    }

private:
    LoopDisk() = default;
    std::string FRoot;
    std::string FMounted;
};

struct Held {
    uint64_t size = 0;
    uint64_t blocks = 0; // bytes of disk the file holds
};
Held HeldBy(const std::string& Name) {
    struct stat st {};
    EXPECT_EQ(::stat(Name.c_str(), &st), 0) << Name;
    return {static_cast<uint64_t>(st.st_size), static_cast<uint64_t>(st.st_blocks) * 512};
}

// What a file of Size bytes may hold: its blocks, and one more for an extent tree on a crowded disk.
uint64_t MayHold(uint64_t Size) {
    return (Size + DiskBlock - 1) / DiskBlock * DiskBlock + DiskBlock;
}

enum class End { Close, Destroy, ExitFlush };

TEST(FileStreamDisk, BlocksHeldMatchTheSizeWhereverTheStreamEnds) {
    // 36 MiB holds about 29 MiB: the space taken ahead of a 20,000,000-byte file (up to 32 MiB) does not
    // fit, and taking it fails part-way. On 96 MiB it fits, and is left over at the end.
    constexpr uint64_t Crowded = 36 * MiB;
    constexpr uint64_t Roomy = 96 * MiB;
    struct Row {
        const char* name;
        uint64_t disk;
        uint64_t bytes; // written, or tried until the disk is full
        End end;
    };
    const Row rows[] = {
        {"crowded, closed", Crowded, 20'000'000, End::Close},
        {"crowded, destroyed unclosed", Crowded, 20'000'000, End::Destroy},
        {"crowded, exit flush", Crowded, 20'000'000, End::ExitFlush},
        {"roomy, closed", Roomy, 20'000'000, End::Close},
        {"roomy, destroyed unclosed (failed or cancelled)", Roomy, 20'000'000, End::Destroy},
        {"roomy, exit flush", Roomy, 20'000'000, End::ExitFlush},
        {"disk full, closed", Crowded, 64 * MiB, End::Close},
        {"disk full, destroyed unclosed", Crowded, 64 * MiB, End::Destroy},
        {"disk full, exit flush", Crowded, 64 * MiB, End::ExitFlush},
        {"small, closed", Crowded, 3 * MiB + 5, End::Close},
    };
    constexpr int32_t Block = 1025;
    const std::string block(Block, 'd');
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string why;
        const std::unique_ptr<LoopDisk> disk = LoopDisk::Make(r.disk, why);
        if (!disk) {
            std::printf("FileStreamDisk: skipped, no loop-mounted ext4 to be had: %s\n", why.c_str());
            GTEST_SKIP() << why;
        }
        const std::string name = *disk / "game.zip.part";
        const uint64_t freeBefore = disk->Free();
        bool failed = false;
        uint64_t given = 0;
        Held held;
        {
            auto f = std::make_unique<TFileStream>(name, 256 * 1024);
            try {
                while (given < r.bytes) {
                    const auto count = static_cast<int32_t>(std::min<uint64_t>(Block, r.bytes - given));
                    f->WriteBuffer(block.data(), count);
                    given += static_cast<uint64_t>(count);
                }
            } catch (const EWriteError&) {
                failed = true;
            }
            switch (r.end) {
            case End::Close:
                try {
                    f->Close();
                } catch (const Exception&) {
                    failed = true;
                }
                break;
            case End::ExitFlush:
                FlushAllFileStreams();
                held = HeldBy(name); // what a process that ends here leaves
                break;
            case End::Destroy:
                break;
            }
            f.reset();
        }
        if (r.end != End::ExitFlush)
            held = HeldBy(name);
        const bool full = r.bytes > freeBefore;
        EXPECT_EQ(failed, full) << "a full disk went unreported";
        if (!full) {
            EXPECT_EQ(held.size, r.bytes);
        }
        EXPECT_LE(held.blocks, MayHold(held.size)) << "the file holds blocks past its end";
        const uint64_t freeAfter = disk->Free();
        std::printf("FileStreamDisk: %-48s size %10llu  holds %10llu  free before %10llu  after %10llu\n",
                    r.name, static_cast<unsigned long long>(held.size),
                    static_cast<unsigned long long>(held.blocks), static_cast<unsigned long long>(freeBefore),
                    static_cast<unsigned long long>(freeAfter));
        if (!full) {
            EXPECT_GE(freeAfter + MayHold(held.size), freeBefore) << "a file that fits took more of the disk";
            // Another program's 2 MiB still fits.
            const int other = ::open((*disk / "other.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(other, 0);
            const std::string two(2 * MiB, 'o');
            EXPECT_EQ(::write(other, two.data(), two.size()), static_cast<ssize_t>(two.size()))
                << "another program found no room: " << std::strerror(errno);
            ::close(other);
        }
    }
}

} // namespace
