// Output files on a small ext4 of their own: a loop device made from a file, mounted in this thread's own
// mount namespace (so nothing of it is seen outside the test), as root. Wherever a stream ends (closed,
// failed on a full disk, destroyed unclosed, flushed for the exit), the file holds no more disk blocks
// than its size needs, and a file that fits leaves the rest of the disk free.

#include "platform/core/FileStream.h"
#include "tests/support/LoopDisk.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using tvtest::LoopDisk;

constexpr uint64_t MiB = 1024 * 1024;
constexpr uint64_t DiskBlock = 4096;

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
        const std::unique_ptr<LoopDisk> disk = LoopDisk::Make(r.disk, why, DiskBlock);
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
