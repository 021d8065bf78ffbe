// Many large downloads at full speed from the scripted server, beside threads that keep every other
// processor busy, each file compared with what the server sent, byte for byte. A write path that can
// put a piece of the body in the wrong place shows itself here within a few downloads.

#include "download/HTTPGet.h"
#include "tests/support/TestHttpServer.h"
#include "tests/support/Wait.h"

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <random>
#include <sched.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

#ifdef TV_SANITIZED
// A sanitized build moves bytes many times slower: fewer and smaller files, the same path.
constexpr int Downloads = 3;
constexpr uint64_t FileSize = uint64_t{32} << 20;
#else
constexpr int Downloads = 20;
constexpr uint64_t FileSize = uint64_t{256} << 20;
#endif
// The whole soak stops starting downloads after this; what was done is still reported and checked.
constexpr auto TimeBudget = 55s;

// The file's content: random bytes repeated with a period that no power of two divides, so that a
// piece moved by any multiple of a buffer's size lands on bytes that differ from its own.
class Content {
public:
    Content() : FPool(PoolSize) {
        std::mt19937_64 random(20270104);
        for (size_t i = 0; i < FPool.size(); i += 8) {
            const uint64_t word = random();
            std::memcpy(FPool.data() + i, &word, std::min<size_t>(8, FPool.size() - i));
        }
    }
    void Fill(uint64_t Offset, char* Bytes, size_t Count) const {
        while (Count > 0) {
            const size_t at = static_cast<size_t>(Offset % PoolSize);
            const size_t take = std::min(Count, PoolSize - at);
            std::memcpy(Bytes, FPool.data() + at, take);
            Bytes += take;
            Offset += take;
            Count -= take;
        }
    }

private:
    static constexpr size_t PoolSize = (size_t{8} << 20) + 13;
    std::vector<char> FPool;
};

// How many processors this process may run on (what taskset allows, not what the machine has).
int ProcessorsAllowed() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&allowed));
}

// Threads that spin until destroyed.
class BusyThreads {
public:
    explicit BusyThreads(int Count) {
        for (int i = 0; i < Count; ++i)
            FThreads.emplace_back([this] {
                while (!FStop.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~BusyThreads() {
        FStop.store(true);
        for (std::thread& t : FThreads)
            t.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> FStop{false};
    std::vector<std::thread> FThreads;
};

// Where the file at Path first differs from the content, FileSize when nowhere; -1 when it cannot be read.
// A file of another size differs at the end of the shorter.
int64_t FirstDifference(const std::string& Path, const Content& Expected, uint64_t& Compared) {
    const int handle = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        return -1;
    constexpr size_t Block = 1 << 20;
    std::vector<char> got(Block), want(Block);
    uint64_t at = 0;
    int64_t difference = static_cast<int64_t>(FileSize);
    for (;;) {
        const ssize_t n = read(handle, got.data(), Block);
        if (n < 0) {
            difference = -1;
            break;
        }
        if (n == 0) {
            if (at != FileSize)
                difference = static_cast<int64_t>(at);
            break;
        }
        const size_t count = static_cast<size_t>(n);
        if (at + count > FileSize) {
            difference = static_cast<int64_t>(FileSize);
            break;
        }
        Expected.Fill(at, want.data(), count);
        if (std::memcmp(got.data(), want.data(), count) != 0) {
            size_t i = 0;
            while (got[i] == want[i])
                ++i;
            difference = static_cast<int64_t>(at + i);
            break;
        }
        at += count;
        Compared += count;
    }
    close(handle);
    return difference;
}

struct Outcome : TObject {
    int done = 0, errors = 0;
    int64_t size = -1;
    void HandleDone(TObject*, std::string, int64_t Size) {
        ++done;
        size = Size;
    }
    void HandleError(TObject*) { ++errors; }
};

} // namespace

TEST(DownloadSoak, LargeFilesAtFullSpeedBesideBusyProcessorsArriveWhole) {
    static const Content content;
    tvtest::Resource resource;
    resource.size = FileSize;
    resource.fill = [](uint64_t Offset, char* Bytes, size_t Count) { content.Fill(Offset, Bytes, Count); };
    tvtest::TestHttpServer server(80);
    server.setDefault(tvtest::Serve(resource));
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string target = dir.filePath("soak.bin").toStdString();

    const int processors = ProcessorsAllowed();
    const BusyThreads busy(processors - 1);
    const auto start = std::chrono::steady_clock::now();
    int downloads = 0, mismatches = 0, failures = 0;
    uint64_t compared = 0;
    std::vector<std::string> problems;
    for (int i = 0; i < Downloads && std::chrono::steady_clock::now() - start < TimeBudget; ++i) {
        Outcome outcome;
        THTTPGet get(nullptr);
        get.URL = "http://127.0.0.1/soak.bin";
        get.FileName = target;
        get.OnDoneFile64 = TOnDoneFile64Event(&outcome, &Outcome::HandleDone);
        get.OnError = TNotifyEvent(&outcome, &Outcome::HandleError);
        get.DownloadToFile();
        const bool ended = tvtest::ProcessEventsUntil([&] { return get.Worker == nullptr; }, 60s);
        ASSERT_TRUE(ended) << "download " << i + 1 << " did not end";
        ++downloads;
        if (outcome.done != 1 || outcome.size != static_cast<int64_t>(FileSize)) {
            ++failures;
            problems.push_back("download " + std::to_string(i + 1) + " failed: " + get.ErrorText());
            continue;
        }
        const int64_t difference = FirstDifference(target, content, compared);
        if (difference != static_cast<int64_t>(FileSize)) {
            ++mismatches;
            problems.push_back(
                "download " + std::to_string(i + 1) + " reported done, but the file differs " +
                (difference < 0 ? std::string("(unreadable)") : "from byte " + std::to_string(difference)));
        }
        unlink(target.c_str());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %d downloads of %llu MiB beside %d busy threads, %llu bytes compared, %d mismatches, "
                "%d failures, %.1f s\n",
                downloads, static_cast<unsigned long long>(FileSize >> 20), processors - 1,
                static_cast<unsigned long long>(compared), mismatches, failures, seconds);
    for (const std::string& p : problems)
        std::printf("soak: %s\n", p.c_str());
    EXPECT_GT(downloads, 0);
    EXPECT_EQ(mismatches, 0) << "files that were reported done differ from what the server sent";
    EXPECT_EQ(failures, 0);
}
