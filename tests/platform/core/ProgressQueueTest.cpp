// The progress queue between a worker and the UI thread: order, the bound, the end of the replay.

#include "platform/core/ProgressQueue.h"

#include "platform/core/Thread.h"
#include "platform/core/testing/ThreadTesting.h"
#include "tests/support/Wait.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kCapacity = 64;

class FnThread : public TThread {
public:
    explicit FnThread(std::function<void()> Body) : TThread(true), FBody(std::move(Body)) {}
    ~FnThread() override {
        Terminate();
        WaitFor();
    }

protected:
    void Execute() override { FBody(); }

private:
    std::function<void()> FBody;
};

double ThreadCpuSeconds(pthread_t Thread) {
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(Thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the UI thread saw, and how the worker's pushes went.
struct Replayed {
    std::vector<TProgressRecord> records;
    bool allOnUiThread = true;
    int ended = 0;
    bool endedOnUiThread = false;
};

struct Worker {
    std::atomic<int> pushed{0};
    std::atomic<int> refused{0};
    std::atomic<bool> done{false};
};

TObject gSender;

TProgressRecord Nth(int n) {
    return {&gSender, 1000000, n + 1};
}

} // namespace

// Every record once, in order, with its exact figures, on the UI thread; far more records than fit at
// once still all arrive, the worker waiting for room in between.
TEST(ProgressQueue, ReplaysEveryRecordInOrderOnTheUiThread) {
    for (int count : {0, 1, int{kCapacity} - 1, int{kCapacity}, int{kCapacity} + 1, 100 * int{kCapacity}}) {
        SCOPED_TRACE(count);
        Replayed seen;
        Worker w;
        {
            TProgressQueue queue(
                [&](const TProgressRecord& r) {
                    seen.records.push_back(r);
                    seen.allOnUiThread = seen.allOnUiThread && TThread::IsMainThread();
                },
                [] { return false; }, [&] { ++seen.ended; }, kCapacity);
            FnThread t([&] {
                for (int i = 0; i < count; ++i)
                    w.pushed += queue.Push(Nth(i)) ? 1 : 0;
                queue.Drain();
                w.done = true;
            });
            t.Start();
            ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return w.done.load(); }));
            EXPECT_FALSE(queue.Ended());
        }
        EXPECT_EQ(w.pushed.load(), count);
        ASSERT_EQ(seen.records.size(), static_cast<size_t>(count));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(seen.records[i].Sender, &gSender);
            EXPECT_EQ(seen.records[i].TotalSize, 1000000);
            ASSERT_EQ(seen.records[i].Readed, i + 1) << "record " << i;
        }
        EXPECT_TRUE(seen.allOnUiThread);
        EXPECT_EQ(seen.ended, 0);
        EXPECT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::PendingHandOvers() == 0; }))
            << "wake-ups left behind";
    }
}

// While the UI thread is busy elsewhere, the worker queues no more than the bound and then sleeps:
// memory stays bounded and the wait costs no processor time.
TEST(ProgressQueue, WorkerSleepsOnceTheBoundIsReachedWhileTheUiThreadIsBusy) {
    Replayed seen;
    Worker w;
    std::atomic<pthread_t> workerThread{};
    TProgressQueue queue([&](const TProgressRecord& r) { seen.records.push_back(r); }, [] { return false; },
                         [] {}, kCapacity);
    FnThread t([&] {
        workerThread = pthread_self();
        for (int i = 0; i < 3 * int{kCapacity}; ++i) {
            queue.Push(Nth(i));
            ++w.pushed;
        }
        queue.Drain();
        w.done = true;
    });
    t.Start();
    // The UI thread busy, serving nothing: the worker stops at the bound.
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (w.pushed.load() < int{kCapacity} && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(50ms);
    const double cpuBefore = ThreadCpuSeconds(workerThread.load());
    std::this_thread::sleep_for(300ms);
    const double cpuAfter = ThreadCpuSeconds(workerThread.load());
    EXPECT_EQ(w.pushed.load(), int{kCapacity}) << "the worker went past the bound";
    EXPECT_TRUE(seen.records.empty());
    EXPECT_GE(cpuBefore, 0);
    EXPECT_LT(cpuAfter - cpuBefore, 0.03) << "the worker spun while it waited for room";
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return w.done.load(); }));
    EXPECT_EQ(seen.records.size(), 3 * kCapacity);
}

// The replay ends at a stop request or an exception of the handler: nothing more is delivered, the
// worker's pushes are refused and its drain returns, and the end is reported once on the UI thread.
TEST(ProgressQueue, ReplayEndsAtAStopOrAnExceptionOfTheHandler) {
    struct Row {
        const char* name;
        int stopAfter; // records delivered before the stop request is set in the handler; -1: none
        int raiseAt;   // the record whose delivery raises; -1: none
        int delivered; // records the handler sees
    };
    const Row rows[] = {
        {"stop in the first record's handler", 1, -1, 1},
        {"stop in the last record's handler", 10, -1, 10},
        {"the first record's handler raises", -1, 0, 1},
        {"a later handler raises", -1, 5, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Replayed seen;
        Worker w;
        std::atomic<bool> stop{false};
        bool stopped = false;
        std::string error;
        {
            TProgressQueue queue(
                [&](const TProgressRecord& r) {
                    seen.records.push_back(r);
                    if (static_cast<int>(seen.records.size()) == row.stopAfter)
                        stop = true;
                    if (r.Readed == row.raiseAt + 1)
                        throw std::runtime_error("handler failed");
                },
                [&] { return stop.load(); },
                [&] {
                    ++seen.ended;
                    seen.endedOnUiThread = TThread::IsMainThread();
                },
                kCapacity);
            FnThread t([&] {
                // Ten records, then more once the first ones are sure to have been replayed.
                for (int i = 0; i < 10; ++i)
                    w.refused += queue.Push(Nth(i)) ? 0 : 1;
                queue.Drain();
                for (int i = 10; i < 20; ++i)
                    w.refused += queue.Push(Nth(i)) ? 0 : 1;
                stopped = queue.Ended() && !queue.Error();
                try {
                    if (queue.Error())
                        std::rethrow_exception(queue.Error());
                } catch (const std::exception& e) {
                    error = e.what();
                }
                w.done = true;
            });
            t.Start();
            ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return w.done.load(); }));
            tvtest::ProcessEventsUntil([] { return false; }, 50ms);
        }
        EXPECT_EQ(static_cast<int>(seen.records.size()), row.delivered);
        EXPECT_GE(w.refused.load(), 10) << "pushes after the end were taken";
        EXPECT_EQ(seen.ended, 1);
        EXPECT_TRUE(seen.endedOnUiThread);
        EXPECT_EQ(stopped, row.stopAfter >= 0);
        EXPECT_EQ(error, row.raiseAt >= 0 ? "handler failed" : "");
    }
}

// A queue closed with records still waiting delivers none of them, also when the UI thread gets to
// its wake-up later.
TEST(ProgressQueue, NothingIsDeliveredAfterClose) {
    int delivered = 0;
    int ended = 0;
    std::atomic<bool> closed{false};
    {
        auto queue = std::make_unique<TProgressQueue>([&](const TProgressRecord&) { ++delivered; },
                                                      [] { return false; }, [&] { ++ended; }, kCapacity);
        FnThread t([&] {
            for (int i = 0; i < 10; ++i)
                queue->Push(Nth(i));
            queue->Close();
            closed = true;
        });
        t.Start();
        const auto until = std::chrono::steady_clock::now() + 10s;
        while (!closed.load() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(closed.load());
        queue.reset();
    }
    tvtest::ProcessEventsUntil([] { return ThreadTesting::PendingHandOvers() == 0; });
    tvtest::ProcessEventsUntil([] { return false; }, 50ms);
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(ended, 0);
}
