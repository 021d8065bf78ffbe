// A body past 2 GiB without a length header: the count must neither overflow nor wrap round to the
// "no length, no body" success, and progress reports stay within 32 bits. A 3 GiB file end to end,
// broken past 2^31 bytes and resumed.

#include "download/HTTPGet.h"
#include "tests/support/NetNamespace.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QFile>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Two downloads through THTTPGet over loopback check byte counts past what int32_t can hold. Each
// test sets the URL, the file and the event handlers, starts the transfer and pumps events until
// it ends; the handlers only record into Outcome or Large, which the test then inspects. The first
// body has to end in an error; the second is cut once and then continued from what the first run
// left on disk. Both tests listen on port 80, so one server has to be gone before the next is
// made.
constexpr int64_t BodySize = (int64_t{1} << 31) + 4096; // just past the signed 32-bit range

// Where a test's gigabytes go: a folder in memory of this process's own, so that the downloads wait
// neither for a disk that is slow to take them (a fresh machine's, still writing out an install) nor
// for the syncs of whole gigabytes, and nothing is left behind however the test ends; a temporary
// folder on disk where there is no such folder.
class LargeFolder {
public:
    explicit LargeFolder(uint64_t Size) : FMemory(std::make_unique<tvtest::MemoryFolder>(Size)) {
        if (FMemory->isValid())
            return;
        std::printf("files on disk: no folder in memory (%s)\n", FMemory->why().c_str());
        FMemory.reset();
        FDisk = std::make_unique<QTemporaryDir>();
    }
    bool isValid() const { return FMemory || FDisk->isValid(); }
    std::string path() const { return FMemory ? FMemory->path() : FDisk->path().toStdString(); }
    std::string filePath(const char* Name) const { return path() + "/" + Name; }

private:
    std::unique_ptr<tvtest::MemoryFolder> FMemory;
    std::unique_ptr<QTemporaryDir> FDisk;
};

// Answers one request on 127.0.0.1:80 with a 200 and BodySize bytes, no length header.
class StreamingServer {
public:
    // The URL names no port, so this has to be port 80. Listening starts before the thread does,
    // so a client may connect as soon as the constructor returns.
    StreamingServer() {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(80);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 4) != 0)
            throw std::runtime_error("cannot listen on 127.0.0.1:80");
        thread = std::thread([this] { Serve(); });
    }
    // Also ends a send that waits for a client that no longer reads (a test that failed), so that the
    // join cannot hang; the connection is closed only after the join, so its number is not reused.
    ~StreamingServer() {
        // Wakes an accept that is still waiting because no client came; Serve then returns with
        // connection still at -1.
        shutdown(listener, SHUT_RDWR);
        if (const int c = connection.load(); c >= 0)
            shutdown(c, SHUT_RDWR);
        thread.join();
        if (const int c = connection.load(); c >= 0)
            close(c);
        close(listener);
    }

private:
    // Runs on the thread. It publishes the accepted socket in connection before it receives or
    // sends, so the destructor can interrupt it, and leaves the closing to the destructor.
    void Serve() {
        const int c = accept(listener, nullptr, nullptr);
        if (c < 0)
            return;
        connection = c;
        char request[4096];
        (void)!recv(c, request, sizeof request, 0);
        const char head[] = "HTTP/1.0 200 OK\r\n\r\n";
        bool ok = send(c, head, sizeof head - 1, MSG_NOSIGNAL) > 0;
        std::vector<char> block(1 << 20, 'z');
        // BodySize is 2147487744. Sends may be short, so left falls by what was taken: 2048
        // blocks' worth, then 4096 bytes. A failed send clears ok, which ends the loop before the
        // -1 taken from left matters.
        for (int64_t left = BodySize; ok && left > 0;) {
            const size_t n = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
            const ssize_t sent = send(c, block.data(), n, MSG_NOSIGNAL);
            ok = sent > 0;
            left -= sent;
        }
        // With no length header, the end of the stream is the only sign that the body is over.
        shutdown(c, SHUT_WR);
    }

    int listener = -1;
    std::atomic<int> connection{-1};
    std::thread thread;
};

struct Outcome : TObject {
    int done = 0, errors = 0;
    int32_t lastReaded = 0;
    bool negativeSeen = false;
    void Progress(TObject*, int32_t, int32_t Readed) {
        // Sticky, because a later report could hide a wrapped one: 2147483648 cut to 32 bits reads
        // as -2147483648.
        negativeSeen = negativeSeen || Readed < 0;
        lastReaded = Readed;
    }
    void DoneFile(TObject*, std::string, int32_t) { ++done; }
    void Error(TObject*) { ++errors; }
};

} // namespace

TEST(LargeBody, PastTwoGibibytesWithoutLengthFails) {
#ifdef TV_SANITIZED
    GTEST_SKIP() << "2 GiB through a sanitized build takes too long";
#endif
    const LargeFolder dir(BodySize + (int64_t{1} << 30));
    ASSERT_TRUE(dir.isValid());
    StreamingServer server;
    Outcome outcome;
    THTTPGet get(nullptr);
    get.URL = "http://127.0.0.1/big";
    get.FileName = dir.filePath("big.bin");
    get.OnProgress = TOnProgressEvent(&outcome, &Outcome::Progress);
    get.OnDoneFile = TOnDoneFileEvent(&outcome, &Outcome::DoneFile);
    get.OnError = TNotifyEvent(&outcome, &Outcome::Error);
    get.DownloadToFile();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return outcome.done + outcome.errors > 0; }, 300s));
    EXPECT_EQ(outcome.errors, 1);
    EXPECT_FALSE(outcome.negativeSeen);
    EXPECT_EQ(outcome.lastReaded, std::numeric_limits<int32_t>::max());
    std::remove(THTTPGetThread::PartFileName(get.FileName).c_str());
}

namespace {

// The 3 GiB file: zeros, as a sparse file reads, with its offset written at the start of every MiB,
// so that a byte in the wrong place shows. Made as it is sent and checked as it is read back.
void FillLarge(uint64_t Offset, char* Bytes, size_t Count) {
    std::memset(Bytes, 0, Count);
    constexpr uint64_t mark = 1 << 20;
    // Rounds Offset up to the next MiB border, or keeps it when it is on one: 0 gives 0, 1 gives
    // 1048576.
    for (uint64_t at = (Offset + mark - 1) / mark * mark; at < Offset + Count; at += mark) {
        char text[24];
        const int n = std::snprintf(text, sizeof text, "%llu;", static_cast<unsigned long long>(at));
        // A mark close to the end of the piece is cut so that the copy stays within Bytes: with
        // two bytes left, "1048576;" becomes "10".
        const size_t fit = std::min<size_t>(static_cast<size_t>(n), Offset + Count - at);
        std::memcpy(Bytes + (at - Offset), text, fit);
    }
}

struct Large : TObject {
    int done = 0, errors = 0;
    int64_t doneSize64 = -1;
    int32_t doneSize = -1;
    std::vector<std::pair<int64_t, int64_t>> progress64; // the first and the last report
    std::pair<int32_t, int32_t> last32{-1, -1};
    void Progress(TObject*, int32_t Total, int32_t Readed) { last32 = {Total, Readed}; }
    void Progress64(TObject*, int64_t Total, int64_t Readed) {
        if (progress64.size() < 2)
            progress64.emplace_back(Total, Readed);
        else
            progress64.back() = {Total, Readed};
    }
    // Leaves done alone: both completion events are bound, and counting in DoneFile64 only makes
    // one finished download count once.
    void DoneFile(TObject*, std::string, int32_t Size) { doneSize = Size; }
    void DoneFile64(TObject*, std::string, int64_t Size) {
        ++done;
        doneSize64 = Size;
    }
    void Error(TObject*) { ++errors; }
};

} // namespace

TEST(LargeBody, ThreeGibibytesBrokenPastTwoGibibytesAndResumed) {
#ifdef TV_SANITIZED
    GTEST_SKIP() << "3 GiB through a sanitized build takes too long";
#endif
    constexpr uint64_t size = uint64_t{3} << 30;
    constexpr uint64_t breakAt = (uint64_t{1} << 31) + 12345; // past the signed 32-bit range
    const LargeFolder dir(size + (uint64_t{1} << 30) + (uint64_t{16} << 20));
    ASSERT_TRUE(dir.isValid());
    struct statvfs fs {};
    if (statvfs(dir.path().c_str(), &fs) != 0 ||
        static_cast<uint64_t>(fs.f_bavail) * fs.f_frsize < size + (uint64_t{1} << 30)) {
        std::printf("[ SKIPPED  ] less than 4 GiB free in %s\n", dir.path().c_str());
        GTEST_SKIP();
    }
    tvtest::TestHttpServer server(80);
    tvtest::Resource file;
    file.size = size;
    file.fill = FillLarge;
    file.etag = "\"large\"";
    tvtest::Resource broken = file;
    broken.closeAfter = breakAt;
    server.enqueue(tvtest::Serve(broken));
    server.enqueue(tvtest::Serve(file));

    const std::string name = dir.filePath("large.bin");
    struct Removed {
        std::string name;
        ~Removed() {
            std::remove(name.c_str());
            std::remove(THTTPGetThread::PartFileName(name).c_str());
            std::remove(TOutputFile::RecordName(name).c_str());
        }
    } removed{name};
    const auto run = [&](Large& outcome) {
        THTTPGet get(nullptr);
        get.URL = "http://127.0.0.1/large";
        get.FileName = name;
        get.Resume = true;
        get.OnProgress = TOnProgressEvent(&outcome, &Large::Progress);
        get.OnProgress64 = TOnProgress64Event(&outcome, &Large::Progress64);
        get.OnDoneFile = TOnDoneFileEvent(&outcome, &Large::DoneFile);
        get.OnDoneFile64 = TOnDoneFile64Event(&outcome, &Large::DoneFile64);
        get.OnError = TNotifyEvent(&outcome, &Large::Error);
        get.DownloadToFile();
        EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }, 600s));
        return get.ErrorText();
    };

    Large first;
    EXPECT_EQ(run(first), "received 2147495993 of 3221225472 bytes");
    EXPECT_EQ(first.errors, 1);
    ASSERT_FALSE(first.progress64.empty());
    EXPECT_EQ(first.progress64.back(), std::make_pair(int64_t(size), int64_t(breakAt)));
    EXPECT_EQ(first.last32,
              std::make_pair(std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()));

    Large second;
    EXPECT_EQ(run(second), "");
    EXPECT_EQ(second.done, 1);
    EXPECT_EQ(second.doneSize64, int64_t(size));
    EXPECT_EQ(second.doneSize, std::numeric_limits<int32_t>::max());
    ASSERT_EQ(second.progress64.size(), 2u);
    EXPECT_GT(second.progress64.front().second, int64_t(breakAt));
    EXPECT_EQ(second.progress64.back(), std::make_pair(int64_t(size), int64_t(size)));
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_NE(server.requests()[1].find("\r\nRange: bytes=2147495993-\r\n"), std::string::npos);

    // The whole file, read back against what was sent.
    const int handle = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(handle, 0);
    std::vector<char> got(1 << 20), expected(1 << 20);
    uint64_t at = 0, wrong = UINT64_MAX;
    for (ssize_t n; (n = read(handle, got.data(), got.size())) > 0; at += static_cast<uint64_t>(n)) {
        FillLarge(at, expected.data(), static_cast<size_t>(n));
        if (wrong == UINT64_MAX && std::memcmp(got.data(), expected.data(), static_cast<size_t>(n)) != 0)
            wrong = at;
    }
    close(handle);
    EXPECT_EQ(at, size);
    EXPECT_EQ(wrong, UINT64_MAX) << "the MiB from " << wrong << " differs";
    EXPECT_FALSE(QFile::exists(QString::fromStdString(THTTPGetThread::PartFileName(name))));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(TOutputFile::RecordName(name))));
}
