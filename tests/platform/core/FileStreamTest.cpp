#include "platform/core/FileStream.h"

#include "platform/core/FileWriteBehind.h"
#include "platform/core/SpareBuffers.h"
#include "platform/core/testing/FileStreamTesting.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Every fsync of a folder, as seen by the fsync below: which folder, and what the file the test
// watches held at that moment.
struct FolderSync {
    ino_t folder;
    std::string watchedContent;
};
// Every fsync of a regular file: which file, and how long it was.
struct FileSync {
    ino_t file;
    off_t size;
};
std::mutex SyncsLock;
std::vector<FolderSync> Syncs;
std::vector<FileSync> FileSyncs;
std::string Watched;
// A descriptor whose writes store nothing and report no error, as a full device's may; -1 for none.
// After a thousand such writes a write fails (EIO), so that a writer that takes 0 for "again" fails
// at once instead of spinning.
std::atomic<int> StoresNothing{-1};
std::atomic<int> NothingStored{0};
} // namespace

// Stands in for the C library's fsync in this program, to see what is synced and when.
extern "C" int fsync(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        std::lock_guard lock(SyncsLock);
        std::ifstream in(Watched, std::ios::binary);
        Syncs.push_back({st.st_ino, {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()}});
    } else if (S_ISREG(st.st_mode)) {
        std::lock_guard lock(SyncsLock);
        FileSyncs.push_back({st.st_ino, st.st_size});
    }
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

// Stands in for the C library's write in this program, for a descriptor that stores nothing.
extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    if (count > 0 && fd == StoresNothing.load()) {
        if (NothingStored.fetch_add(1) >= 1000) {
            errno = EIO;
            return -1;
        }
        return 0;
    }
    return ::syscall(SYS_write, fd, buf, count);
}

namespace {

namespace fs = std::filesystem;

// Each test's folder of its own.
class TempDir : public tvtest::TempDir {
public:
    TempDir() : tvtest::TempDir("tv-filestream") {}
};
using tvtest::Difference;
using tvtest::ReadAll;

void WriteAll(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

TEST(FileStream, CreatesANewFileWithWhatWasWritten) {
    TempDir dir;
    const std::string name = dir / "new.bin";
    const std::string data("a\0b", 3);
    TFileStream f(name);
    EXPECT_EQ(f.FileName(), name);
    EXPECT_EQ(f.Write(data.data(), 3), 3);
    f.WriteBuffer("cd", 2);
    f.WriteBuffer(nullptr, 0);
    EXPECT_EQ(f.Write("x", 0), 0);
    f.Close();
    f.Close(); // idempotent
    EXPECT_EQ(ReadAll(name), data + "cd");
}

TEST(FileStream, EmptiesAnExistingFile) {
    TempDir dir;
    const std::string name = dir / "old.bin";
    WriteAll(name, std::string(100, 'o'));
    {
        TFileStream f(name);
        f.WriteBuffer("new", 3);
    } // closed by the destructor
    EXPECT_EQ(ReadAll(name), "new");
}

TEST(FileStream, CreateErrorNamesTheFileAndTheReason) {
    TempDir dir;
    struct Row {
        const char* name;
        std::string path;
        int error;
    };
    const Row rows[] = {
        {"missing folder", dir / "no-such-dir/file.bin", ENOENT},
        {"a folder", dir / "", EISDIR},
    };
    for (const Row& r : rows) {
        try {
            TFileStream f(r.path);
            ADD_FAILURE() << "row: " << r.name << ": no EFCreateError";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Cannot create file \"" + r.path + "\". " + std::strerror(r.error))
                << "row: " << r.name;
        }
    }
}

// A limit on the size of the files this process writes, with the signal it raises ignored, while it
// lives: the kernel then stores only part of a write, as a nearly full disk does.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t Bytes) {
        FOk = getrlimit(RLIMIT_FSIZE, &FSaved) == 0;
        FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = FSaved;
        limited.rlim_cur = Bytes;
        FOk = FOk && setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &FSaved);
        std::signal(SIGXFSZ, FSavedHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool Ok() const { return FOk; }

private:
    rlimit FSaved{};
    void (*FSavedHandler)(int) = nullptr;
    bool FOk = false;
};

TEST(FileStream, FullDeviceStoresNothingAndWriteBufferRaises) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    TFileStream f("/dev/full");
    EXPECT_EQ(f.Write("abc", 3), 0);
    try {
        f.WriteBuffer("abc", 3);
        ADD_FAILURE() << "no EWriteError";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message(), "Stream write error");
    }
    EXPECT_NO_THROW(f.Close()); // a device cannot be synced; that is not a failure
}

// Makes the writes to Handle store nothing and report no error while it lives.
class WritesStoreNothing {
public:
    explicit WritesStoreNothing(int Handle) {
        NothingStored = 0;
        StoresNothing = Handle;
    }
    ~WritesStoreNothing() { StoresNothing = -1; }
    WritesStoreNothing(const WritesStoreNothing&) = delete;
    WritesStoreNothing& operator=(const WritesStoreNothing&) = delete;
};

// A write(2) that stores nothing and reports no error is a full disk: the write fails, and the
// stream's LastError is ENOSPC, whichever thread made that write.
struct StoresNothingCase {
    const char* name;
    size_t piece;  // the stream's BufferSize
    int32_t given; // bytes given to WriteBuffer, or to Write when direct
    int32_t block; // in blocks of this many
    bool direct;
};

void PrintTo(const StoresNothingCase& Case, std::ostream* Out) {
    *Out << Case.name;
}

class FullDiskThatReportsNothing : public ::testing::TestWithParam<StoresNothingCase> {};

TEST_P(FullDiskThatReportsNothing, FailsTheWriteWithENOSPC) {
    const StoresNothingCase& c = GetParam();
    TempDir dir;
    const std::string name = dir / "full.bin";
    const int handle = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    ASSERT_GE(handle, 0) << std::strerror(errno);
    const std::string bytes(static_cast<size_t>(c.given), 'x');
    TFileStream f(handle, name, c.piece);
    WritesStoreNothing full(handle);
    bool failed = false;
    if (c.direct) {
        EXPECT_EQ(f.Write(bytes.data(), c.given), 0);
        failed = true;
    } else {
        try {
            for (int32_t at = 0; at < c.given; at += c.block)
                f.WriteBuffer(bytes.data() + at, std::min(c.block, c.given - at));
        } catch (const EWriteError&) {
            failed = true; // written at once, or a piece the writing thread could not store
        }
    }
    try {
        f.Close();
        EXPECT_TRUE(failed) << "neither the write nor Close failed";
    } catch (const EWriteError&) {
        failed = true;
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(f.LastError(), ENOSPC) << std::strerror(f.LastError());
    EXPECT_LT(NothingStored.load(), 1000) << "a write that stored nothing was tried again and again";
}

INSTANTIATE_TEST_SUITE_P(
    FileStream, FullDiskThatReportsNothing,
    ::testing::Values(StoresNothingCase{"DirectWrite", 0, 3, 3, true},
                      StoresNothingCase{"UnbufferedWriteBuffer", 0, 3, 3, false},
                      StoresNothingCase{"WholePiecesWrittenAtOnce", 4096, 8192, 8192, false},
                      StoresNothingCase{"PiecesOnTheWritingThread", 4096, 3 * 4096 + 100, 1025, false},
                      StoresNothingCase{"GatheredBytesWrittenByClose", 4096, 100, 100, false}),
    [](const ::testing::TestParamInfo<StoresNothingCase>& Info) { return std::string(Info.param.name); });

// Gathered blocks reach the file in order, also when the stream goes without Close (a cancelled
// download keeps what it had), and a failure to store them is raised when they are written out.
TEST(FileStream, GatheredBlocks) {
    TempDir dir;
    const std::string name = dir / "gathered.bin";
    {
        TFileStream f(name, 8);
        f.WriteBuffer("abc", 3);
        f.WriteBuffer("defg", 4);
        EXPECT_EQ(ReadAll(name), "") << "still gathered";
        f.WriteBuffer("hijklmnopqrst", 13); // fills the piece, makes one more and leaves four gathered
        f.WriteBuffer("uv", 2);
    }
    EXPECT_EQ(ReadAll(name), "abcdefghijklmnopqrstuv");
    {
        TFileStream f(name, 8);
        f.WriteBuffer("0123456789abcdefghij", 20); // nothing gathered: two whole pieces straight through
        EXPECT_EQ(ReadAll(name), "0123456789abcdef");
        f.WriteBuffer("k", 1);
    }
    EXPECT_EQ(ReadAll(name), "0123456789abcdefghijk");

    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    TFileStream full("/dev/full", 8);
    full.WriteBuffer("abc", 3);
    EXPECT_THROW(full.Close(), EWriteError);
    TFileStream full2("/dev/full", 8);
    full2.WriteBuffer("abcdef", 6);
    EXPECT_THROW(full2.WriteBuffer("ghi", 3), EWriteError);
}

// Blocks that do not divide the piece size are split between pieces, so that every write but the last
// is one whole piece: the file is written on the pieces' boundaries. Each write is one message here.
TEST(FileStream, PiecesAreFilledToTheByte) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair), 0) << std::strerror(errno);
    const int reader = pair[0];
    std::string written;
    {
        TFileStream f(pair[1], "seqpacket", 4096);
        for (int i = 0; i < 10; ++i) {
            const std::string block(1025, static_cast<char>('a' + i));
            f.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
            written += block;
        }
        f.Close();
    }
    std::vector<size_t> sizes;
    std::string received;
    char message[8192];
    for (ssize_t n; (n = recv(reader, message, sizeof message, MSG_DONTWAIT)) > 0;) {
        sizes.push_back(static_cast<size_t>(n));
        received.append(message, static_cast<size_t>(n));
    }
    close(reader);
    EXPECT_EQ(sizes, (std::vector<size_t>{4096, 4096, 10 * 1025 - 2 * 4096}));
    EXPECT_EQ(received, written);
}

// Into a regular file, full pieces are written behind the writer's back: still in order, and a failure
// to store one is raised by a later WriteBuffer or by Close, with the system's reason.
TEST(FileStream, PiecesWrittenBehindKeepTheirOrderAndTheirFailure) {
    TempDir dir;
    const std::string name = dir / "behind.bin";
    std::string expected;
    {
        TFileStream f(name, 64);
        for (int i = 0; i < 20000; ++i) {
            const std::string block(static_cast<size_t>(1 + i % 23), static_cast<char>('a' + i % 26));
            f.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
            expected += block;
        }
        f.Close();
    }
    EXPECT_EQ(ReadAll(name), expected);

    const std::string limitedName = dir / "limited.bin";
    bool raised = false;
    int error = 0;
    {
        FileSizeLimit limit(1000);
        ASSERT_TRUE(limit.Ok());
        TFileStream f(limitedName, 64);
        try {
            for (int i = 0; i < 1000; ++i)
                f.WriteBuffer("0123456789", 10);
            f.Close();
        } catch (const Exception&) {
            raised = true;
            error = f.LastError();
        }
    }
    EXPECT_TRUE(raised) << "a piece that could not be stored went unreported";
    EXPECT_EQ(error, EFBIG) << std::strerror(error);
    EXPECT_EQ(ReadAll(limitedName).size(), 1000u);
}

// A large file takes disk space ahead of its writes; once closed, or destroyed unclosed as after a
// failed download, it holds none beyond its end, and everything written is there.
TEST(FileStream, SpaceTakenAheadIsGivenBackAtTheEnd) {
    TempDir dir;
    constexpr int32_t Block = 1025;
    constexpr int Blocks = 20 * 1024; // 20 MiB and a bit
    std::string expected;
    expected.reserve(static_cast<size_t>(Block) * Blocks);
    for (int i = 0; i < Blocks; ++i)
        expected.append(static_cast<size_t>(Block), static_cast<char>('a' + i % 26));
    const auto blocksOf = [](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::stat(name.c_str(), &st), 0) << name;
        return std::pair(st.st_size, st.st_blocks * 512);
    };
    bool tookAhead = false;
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "destroyed unclosed");
        const std::string name = dir / (closed ? "closed.bin" : "unclosed.bin");
        {
            TFileStream f(name, 256 * 1024);
            for (int i = 0; i < Blocks; ++i)
                f.WriteBuffer(expected.data() + static_cast<size_t>(i) * Block, Block);
            const auto [size, held] = blocksOf(name);
            tookAhead = tookAhead || held > size + 1024 * 1024;
            if (closed)
                f.Close();
        }
        const auto [size, held] = blocksOf(name);
        EXPECT_EQ(size, static_cast<off_t>(expected.size()));
        EXPECT_LE(held, size + 64 * 1024) << "space is still held beyond the end of the file";
        EXPECT_TRUE(ReadAll(name) == expected);
    }
    if (!tookAhead)
        GTEST_SKIP() << "the file system here takes no space ahead (checked only that nothing is lost)";
}

// Close stores the whole file on the disk before it returns (a download is moved into place right
// after): the file itself is synced, holding every byte, gathered or not.
TEST(FileStream, CloseSyncsTheFileWithEveryByte) {
    TempDir dir;
    struct Row {
        const char* name;
        size_t bufferSize;
    };
    const Row rows[] = {{"unbuffered", 0}, {"gathered and written behind", 128 * 1024}};
    const std::string block(1000, 's');
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = dir / (std::string(r.name) + ".bin");
        {
            std::lock_guard lock(SyncsLock);
            FileSyncs.clear();
        }
        TFileStream f(name, r.bufferSize);
        for (int i = 0; i < 300; ++i)
            f.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
        f.Close();
        struct stat st {};
        ASSERT_EQ(::stat(name.c_str(), &st), 0);
        std::lock_guard lock(SyncsLock);
        bool synced = false;
        for (const FileSync& s : FileSyncs)
            synced = synced || (s.file == st.st_ino && s.size == 300 * 1000);
        EXPECT_TRUE(synced) << "the file was not synced with all its bytes";
    }
}

// A direct Write lands after what WriteBuffer gathered before it, in a file written behind (with a
// piece still waiting, or none) and in a socket.
TEST(FileStream, DirectWriteComesAfterWhatIsGathered) {
    TempDir dir;
    constexpr size_t Piece = 4096;
    struct Row {
        const char* name;
        bool socket;
        size_t before; // bytes given to WriteBuffer before the Write
    };
    const Row rows[] = {
        {"file, a few gathered", false, 3},
        {"file, a piece and a few gathered", false, Piece + 3},
        {"file, pieces waiting and a few gathered", false, 3 * Piece + 3},
        {"socket, a few gathered", true, 3},
        {"socket, a piece and a few gathered", true, Piece + 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string gathered;
        for (size_t i = 0; i < r.before; ++i)
            gathered += static_cast<char>('a' + i % 26);
        const std::string direct = "0123456789";
        const std::string name = dir / "order.bin";
        int pair[2] = {-1, -1};
        std::unique_ptr<TFileStream> f;
        if (r.socket) {
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0) << std::strerror(errno);
            f = std::make_unique<TFileStream>(pair[1], "socket", Piece);
        } else {
            f = std::make_unique<TFileStream>(name, Piece);
        }
        for (size_t at = 0; at < gathered.size(); at += 7)
            f->WriteBuffer(gathered.data() + at,
                           static_cast<int32_t>(std::min<size_t>(7, gathered.size() - at)));
        EXPECT_EQ(f->Write(direct.data(), static_cast<int32_t>(direct.size())),
                  static_cast<int32_t>(direct.size()));
        f->WriteBuffer("!", 1);
        f->Close();
        std::string received;
        if (r.socket) {
            char bytes[65536];
            for (ssize_t n; (n = recv(pair[0], bytes, sizeof bytes, MSG_DONTWAIT)) > 0;)
                received.append(bytes, static_cast<size_t>(n));
            close(pair[0]);
        } else {
            received = ReadAll(name);
        }
        EXPECT_TRUE(received == gathered + direct + "!") << "the bytes came out of order";
    }
}

// What is gathered reaches the file (read through another descriptor) soon after it was given,
// without a Close, once nothing more comes: 200 ms, waited for here up to a generous bound.
TEST(FileStream, GatheredBytesReachTheFileWhenTheStreamStalls) {
    TempDir dir;
    constexpr size_t Piece = 32 * 1024;
    struct Row {
        const char* name;
        size_t count;
    };
    const Row rows[] = {
        {"a few bytes", 3},
        {"a piece and a few", Piece + 5},
        {"pieces waiting and a few", 3 * Piece + 5},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = dir / "stall.bin";
        std::string given;
        for (size_t i = 0; i < r.count; ++i)
            given += static_cast<char>('a' + i % 26);
        TFileStream f(name, Piece);
        for (size_t at = 0; at < given.size(); at += 1025)
            f.WriteBuffer(given.data() + at, static_cast<int32_t>(std::min<size_t>(1025, given.size() - at)));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::string seen = ReadAll(name);
        while (seen.size() < given.size() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            seen = ReadAll(name);
        }
        EXPECT_TRUE(seen == given) << "the file holds " << seen.size() << " of " << given.size() << " bytes";
        // More after the stall goes on from there.
        f.WriteBuffer("xyz", 3);
        f.Close();
        EXPECT_TRUE(ReadAll(name) == given + "xyz");
    }
}

// A short time before gathered bytes are written out, for the streams made while it lives.
class ShortStallTime {
public:
    explicit ShortStallTime(std::chrono::milliseconds Time) { FileStreamTesting::SetStallTime(Time); }
    ~ShortStallTime() { FileStreamTesting::SetStallTime(std::chrono::milliseconds(200)); }
    ShortStallTime(const ShortStallTime&) = delete;
    ShortStallTime& operator=(const ShortStallTime&) = delete;
};

// Holds a writing thread at the first stall it comes to, after it has let go of its own lock and before
// it calls its stream back, until released; later stalls pass.
class StallGate {
public:
    StallGate() : FState(std::make_shared<State>()) {
        FileStreamTesting::SetBeforeStall([state = FState] {
            std::unique_lock lock(state->lock);
            if (state->arrived)
                return;
            state->arrived = true;
            state->changed.notify_all();
            state->changed.wait(lock, [&] { return state->released; });
        });
    }
    ~StallGate() {
        Release();
        FileStreamTesting::SetBeforeStall({});
    }
    StallGate(const StallGate&) = delete;
    StallGate& operator=(const StallGate&) = delete;

    bool WaitHeld(std::chrono::milliseconds Limit) {
        std::unique_lock lock(FState->lock);
        return FState->changed.wait_for(lock, Limit, [&] { return FState->arrived; });
    }
    void Release() {
        std::lock_guard lock(FState->lock);
        FState->released = true;
        FState->changed.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable changed;
        bool arrived = false;
        bool released = false;
    };
    std::shared_ptr<State> FState;
};

// Waits up to Limit for the file to hold all of Given; ends sooner once it holds anything else, which
// more bytes cannot put right. Returns what it holds then.
std::string ReadOnceItHolds(const std::string& Name, const std::string& Given,
                            std::chrono::milliseconds Limit) {
    const auto deadline = std::chrono::steady_clock::now() + Limit;
    std::string seen = ReadAll(Name);
    while (seen.size() < Given.size() && Given.compare(0, seen.size(), seen) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        seen = ReadAll(Name);
    }
    return seen;
}

// The bytes that a stall writes out land after every piece handed to the writing thread before them,
// also when pieces are handed over while the writing thread is on its way to the stall: held there,
// between letting go of its own lock and calling the stream back, it meets pieces queued meanwhile and
// the next piece begun.
TEST(FileStream, BytesWrittenOutByAStallComeAfterThePiecesBeforeThem) {
    TempDir dir;
    constexpr size_t Piece = 4096;
    struct Row {
        const char* name;
        size_t whileHeld; // bytes given while the writing thread is held, after the first 100
    };
    const Row rows[] = {
        {"more of the same piece", 200},
        {"the piece completed", Piece - 100},
        {"the piece completed and the next begun", Piece - 100 + 50},
        {"two pieces completed and the next begun", 2 * Piece - 100 + 50},
    };
    ShortStallTime stallTime(std::chrono::milliseconds(5));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string name = dir / "held.bin";
        std::string given;
        for (size_t i = 0; i < 100 + r.whileHeld; ++i)
            given += static_cast<char>('a' + (i / Piece * 7 + i) % 26);
        StallGate gate;
        TFileStream f(name, Piece);
        f.WriteBuffer(given.data(), 100);
        ASSERT_TRUE(gate.WaitHeld(std::chrono::seconds(2))) << "the gathered bytes' timer never ran out";
        for (size_t at = 100; at < given.size(); at += 1025)
            f.WriteBuffer(given.data() + at, static_cast<int32_t>(std::min<size_t>(1025, given.size() - at)));
        gate.Release();
        // The stall time is 5 ms: two seconds are for a machine under load, not for the stream.
        const std::string seen = ReadOnceItHolds(name, given, std::chrono::seconds(2));
        EXPECT_TRUE(seen == given) << "while open: " << Difference(seen, given);
        EXPECT_NO_THROW(f.Close());
        const std::string closed = ReadAll(name);
        EXPECT_TRUE(closed == given) << "closed: " << Difference(closed, given);
    }
}

// However large the pieces asked for, the file never trails what WriteBuffer was given by more than
// FileStream.h says: 512 KiB.
TEST(FileStream, TheFileTrailsWhatWasGivenBy512KiBAtMost) {
    TempDir dir;
    const std::string name = dir / "trail.bin";
    constexpr int32_t Block = 1025;
    constexpr uint64_t Total = 16 * 1024 * 1024;
    const std::string block(Block, 't');
    TFileStream f(name, 4 * 1024 * 1024);
    const int reader = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    uint64_t given = 0;
    uint64_t worst = 0;
    while (given < Total) {
        f.WriteBuffer(block.data(), Block);
        given += Block;
        struct stat st {};
        ASSERT_EQ(::fstat(reader, &st), 0);
        worst = std::max(worst, given - static_cast<uint64_t>(st.st_size));
    }
    ::close(reader);
    f.Close();
    EXPECT_LE(worst, 512u * 1024) << "the file trailed by " << worst << " bytes";
}

// The writing thread is woken only once a few buffers wait; fewer than that are still written, in
// order, by a Drain and by the end of the writer, and none is written twice.
TEST(FileWriteBehind, FewBuffersAreWrittenByDrainAndByTheEnd) {
    for (const size_t count : {size_t{1}, size_t{2}, size_t{3}, size_t{7}}) {
        SCOPED_TRACE(count);
        for (const bool drained : {true, false}) {
            std::mutex lock;
            std::string written;
            {
                FileWriteBehind behind(
                    [&](const char* Bytes, size_t Count, uint64_t At) {
                        std::lock_guard guard(lock);
                        EXPECT_EQ(At, written.size()) << "a buffer out of its place";
                        written.append(Bytes, Count);
                        return true;
                    },
                    4);
                for (size_t i = 0; i < count; ++i) {
                    std::vector<char> full(3, static_cast<char>('a' + i));
                    ASSERT_TRUE(behind.Submit(full, 3 * i));
                }
                if (drained) {
                    ASSERT_TRUE(behind.Drain(std::chrono::milliseconds(5000))) << "a waiting buffer was left";
                    std::lock_guard guard(lock);
                    EXPECT_EQ(written.size(), 3 * count);
                }
            }
            std::string expected;
            for (size_t i = 0; i < count; ++i)
                expected.append(3, static_cast<char>('a' + i));
            EXPECT_EQ(written, expected);
        }
    }
}

// The pieces of a stream written behind go back to be kept when it ends, and the next stream works in
// the same ones: a program that writes file after file holds no more pieces than one stream may have
// at a time (the one it gathers in, two waiting and one being written), however many files it writes.
// The piece is of a size no other test here keeps.
TEST(FileStream, StreamsOneAfterAnotherShareTheirPieces) {
    TempDir dir;
    constexpr size_t Piece = 64 * 1024;
    const std::string block(1000, 'p');
    const size_t before = SpareBuffers::Kept();
    size_t afterFirst = 0;
    for (int file = 0; file < 8; ++file) {
        const std::string name = dir / ("piece" + std::to_string(file) + ".bin");
        {
            TFileStream f(name, Piece);
            for (int i = 0; i < 2000; ++i)
                f.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
            f.Close();
        }
        EXPECT_EQ(ReadAll(name).size(), 2000 * block.size());
        if (file == 0)
            afterFirst = SpareBuffers::Kept();
    }
    EXPECT_GE(afterFirst, before + 2 * Piece) << "the stream's own piece and a written one come back";
    EXPECT_LE(SpareBuffers::Kept(), before + 4 * Piece);
}

TEST(FileStream, ShortWriteReturnsWhatWasStored) {
    TempDir dir;
    const std::string name = dir / "limited.bin";
    int32_t first = -1;
    bool raised = false;
    {
        FileSizeLimit limit(10);
        ASSERT_TRUE(limit.Ok());
        TFileStream f(name);
        const std::string data(25, 'z');
        first = f.Write(data.data(), 25);
        try {
            f.WriteBuffer(data.data(), 1);
        } catch (const EWriteError&) {
            raised = true;
        }
    }
    EXPECT_EQ(first, 10);
    EXPECT_TRUE(raised);
    EXPECT_EQ(ReadAll(name), std::string(10, 'z'));
}

TEST(FileStream, WritesAfterCloseAndNegativeCountsStoreNothing) {
    TempDir dir;
    const std::string name = dir / "closed.bin";
    TFileStream f(name);
    EXPECT_EQ(f.Write("abc", -1), 0);
    EXPECT_THROW(f.WriteBuffer("abc", -1), EWriteError);
    f.Close();
    EXPECT_EQ(f.Write("abc", 3), 0);
    EXPECT_THROW(f.WriteBuffer("abc", 3), EWriteError);
    EXPECT_EQ(ReadAll(name), "");
}

TEST(FileStream, RenameReplacesAnExistingFile) {
    TempDir dir;
    const std::string part = dir / "game.zip.part";
    const std::string final = dir / "game.zip";
    WriteAll(part, "new body");
    WriteAll(final, "old body, longer");
    RenameFileReplacing(part, final);
    EXPECT_EQ(ReadAll(final), "new body");
    EXPECT_FALSE(fs::exists(part));

    try {
        RenameFileReplacing(part, final);
        ADD_FAILURE() << "renaming a missing file did not raise";
    } catch (const EInOutError& e) {
        EXPECT_EQ(e.Message(), std::strerror(ENOENT));
    }
    EXPECT_EQ(ReadAll(final), "new body");
}

// A move that a power cut cannot undo: the folder is synced after the move, when it holds the new name.
TEST(FileStream, RenameSyncsTheFolderAfterTheMove) {
    TempDir dir;
    const std::string part = dir / "game.zip.part";
    const std::string final = dir / "game.zip";
    WriteAll(part, "new body");
    WriteAll(final, "old body");
    struct stat folder {};
    ASSERT_EQ(stat((dir / "").c_str(), &folder), 0);
    {
        std::lock_guard lock(SyncsLock);
        Syncs.clear();
        Watched = final;
    }
    RenameFileReplacing(part, final);
    std::lock_guard lock(SyncsLock);
    bool syncedAfter = false;
    for (const FolderSync& s : Syncs)
        syncedAfter = syncedAfter || (s.folder == folder.st_ino && s.watchedContent == "new body");
    EXPECT_TRUE(syncedAfter) << "the folder was not synced after the move";
    Watched.clear();
}

// What is gathered reaches the file when the process is about to end without destructors, also
// while another thread goes on writing.
TEST(FileStream, FlushAllFileStreamsWritesWhatIsGathered) {
    TempDir dir;
    const std::string name = dir / "gathered.bin";
    TFileStream f(name, 1 << 20);
    f.WriteBuffer("abc", 3);
    FlushAllFileStreams();
    EXPECT_EQ(ReadAll(name), "abc");

    // A writer that goes on; bounded, so that no fault here can fill the disk.
    const std::string other = dir / "busy.bin";
    constexpr size_t Limit = 40000 * 100;
    std::atomic<size_t> written{0};
    std::atomic<bool> flushed{false};
    std::thread writer([&] {
        TFileStream busy(other, 64 * 1024);
        const std::string block(100, 'w');
        while (written.load() < Limit) {
            busy.WriteBuffer(block.data(), static_cast<int32_t>(block.size()));
            written += block.size();
            if (written.load() >= Limit / 2)
                while (!flushed.load()) // hold still until the flush has been looked at
                    std::this_thread::yield();
        }
        EXPECT_EQ(ReadAll(other).size(), Limit) << "after the flush, every block goes straight through";
    });
    while (written.load() < Limit / 2)
        std::this_thread::yield();
    FlushAllFileStreams();
    const size_t before = written.load();
    const std::string seen = ReadAll(other);
    flushed = true;
    writer.join();
    EXPECT_EQ(seen.size(), before) << "fewer bytes in the file than had been written";
    EXPECT_EQ(seen, std::string(seen.size(), 'w'));
}

} // namespace

namespace {

// Gathered bytes that an exit flush could not store are not forgotten: the Close after it fails, and
// nothing more is written behind the gap.
TEST(FileStream, AnExitFlushThatCannotStoreFailsTheClose) {
    if (access("/dev/full", W_OK) != 0)
        GTEST_SKIP() << "no writable /dev/full here";
    TFileStream f("/dev/full", 64);
    f.WriteBuffer("abc", 3);
    FlushAllFileStreams();
    EXPECT_EQ(f.Write("d", 1), 0);
    EXPECT_THROW(f.Close(), EWriteError);
}

} // namespace
