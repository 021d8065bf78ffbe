// The progress queue between a worker and the UI thread: order, the bound, the end of the replay.

#include "platform/core/ProgressQueue.h"

#include "platform/core/Thread.h"
#include "platform/core/testing/ThreadTesting.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/Wait.h"

#include <QTimer>
#include <atomic>
#include <chrono>
#include <ctime>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <pthread.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <thread>
#include <unistd.h>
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

using Clock = std::chrono::steady_clock;

using tvtest::SpinUntil;

double ThreadCpuSeconds(pthread_t Thread) {
    clockid_t clock{};
    timespec ts{};
    if (pthread_getcpuclockid(Thread, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// What the system says of one of this process's threads: its scheduling state ('S': asleep until
// woken) and how often it has left the processor so far.
struct TaskSample {
    char state = '?';
    long switches = -1;
};

TaskSample SampleTask(pid_t Tid) {
    TaskSample sample;
    const std::string dir = "/proc/self/task/" + std::to_string(Tid);
    std::ifstream stat(dir + "/stat");
    std::string line;
    std::getline(stat, line);
    // The name in parentheses may hold spaces; the state follows its closing one.
    if (const auto close = line.rfind(')'); close != std::string::npos && close + 2 < line.size())
        sample.state = line[close + 2];
    std::ifstream status(dir + "/status");
    long total = 0;
    int found = 0;
    for (std::string key; status >> key;) {
        if (key == "voluntary_ctxt_switches:" || key == "nonvoluntary_ctxt_switches:") {
            long n = 0;
            status >> n;
            total += n;
            ++found;
        }
    }
    if (found == 2)
        sample.switches = total;
    return sample;
}

// Removes the replay's idle hook however the test ends.
struct IdleHook {
    explicit IdleHook(std::function<void()> Hook) {
        ThreadTesting::SetProgressReplayIdleHook(std::move(Hook));
    }
    ~IdleHook() { ThreadTesting::SetProgressReplayIdleHook({}); }
    IdleHook(const IdleHook&) = delete;
    IdleHook& operator=(const IdleHook&) = delete;
};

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
    std::atomic<pid_t> workerTid{0};
    TProgressQueue queue([&](const TProgressRecord& r) { seen.records.push_back(r); }, [] { return false; },
                         [] {}, kCapacity);
    FnThread t([&] {
        workerThread = pthread_self();
        workerTid = gettid();
        for (int i = 0; i < 3 * int{kCapacity}; ++i) {
            queue.Push(Nth(i));
            ++w.pushed;
        }
        queue.Drain();
        w.done = true;
    });
    t.Start();
    // The UI thread busy, serving nothing: the worker stops at the bound, and then sleeps in the
    // kernel: seen asleep, without leaving the processor even once, over a few looks in a row. A
    // worker that spins or polls never gets there; the look gives up once it has spent 50 ms of
    // processor time past the bound.
    ASSERT_TRUE(SpinUntil([&] { return w.pushed.load() >= int{kCapacity}; }));
    const double cpuAtBound = ThreadCpuSeconds(workerThread.load());
    ASSERT_GE(cpuAtBound, 0);
    int quietLooks = 0;
    TaskSample last = SampleTask(workerTid.load());
    ASSERT_GE(last.switches, 0) << "no scheduling figures for the worker in /proc";
    double spent = 0;
    const auto until = Clock::now() + 10s;
    while (quietLooks < 5 && spent < 0.05 && Clock::now() < until) {
        std::this_thread::sleep_for(1ms);
        const TaskSample now = SampleTask(workerTid.load());
        quietLooks = now.state == 'S' && now.switches == last.switches ? quietLooks + 1 : 0;
        last = now;
        spent = ThreadCpuSeconds(workerThread.load()) - cpuAtBound;
    }
    EXPECT_EQ(quietLooks, 5) << "the worker did not sleep while it waited for room; it spent " << spent * 1000
                             << " ms of processor time past the bound, state '" << last.state << "'";
    EXPECT_EQ(w.pushed.load(), int{kCapacity}) << "the worker went past the bound";
    EXPECT_TRUE(seen.records.empty());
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
            // Whatever was handed over for the queue runs while it is still open.
            ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::PendingHandOvers() == 0; }));
        }
        ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::LiveProgressQueues() == 0; }));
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
        ASSERT_TRUE(SpinUntil([&] { return closed.load(); }));
        queue.reset();
    }
    // Every replay posted for the queue has run, or it would still hold the queue's state.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::LiveProgressQueues() == 0; }));
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(ended, 0);
}

// A stop requested while records wait, before the UI thread has got to them (the user's cancel, or
// the worker's own stop): none of them is delivered, the end is reported once, and the worker's
// drain returns and its next push is refused.
TEST(ProgressQueue, StopRequestedBeforeTheReplayDeliversNothing) {
    struct Row {
        const char* name;
        bool byWorker; // the stop is set on the worker's thread, else on the UI thread
    };
    const Row rows[] = {
        {"stop set on the UI thread", false},
        {"stop set on the worker's thread", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int delivered = 0;
        int ended = 0;
        std::atomic<bool> stop{false};
        std::atomic<bool> queued{false};
        std::atomic<bool> stopSet{false};
        std::atomic<bool> refusedAfter{false};
        Worker w;
        {
            TProgressQueue queue([&](const TProgressRecord&) { ++delivered; }, [&] { return stop.load(); },
                                 [&] { ++ended; }, kCapacity);
            FnThread t([&] {
                for (int i = 0; i < 3; ++i)
                    queue.Push(Nth(i));
                if (row.byWorker)
                    stop = true;
                queued = true;
                SpinUntil([&] { return stopSet.load(); });
                queue.Drain();
                refusedAfter = !queue.Push(Nth(3));
                w.done = true;
            });
            t.Start();
            // Three records wait; the replay posted for them has not run.
            ASSERT_TRUE(SpinUntil([&] { return queued.load(); }));
            stop = true;
            stopSet = true;
            ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return w.done.load(); }));
            ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::PendingHandOvers() == 0; }));
            EXPECT_TRUE(queue.Ended());
            EXPECT_FALSE(queue.Error());
        }
        ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::LiveProgressQueues() == 0; }));
        EXPECT_EQ(delivered, 0) << "records delivered after the stop request";
        EXPECT_EQ(ended, 1);
        EXPECT_TRUE(refusedAfter.load());
    }
}

// A record the worker pushes just as the replay finds the queue empty and lets go of its wake-up:
// the worker sees a replay still scheduled and posts none, so the replay itself must look again and
// deliver it; nothing else would. The hook holds the replay at that point while the worker pushes.
TEST(ProgressQueue, RecordPushedWhileTheReplayLetsGoIsDelivered) {
    std::atomic<int> delivered{0};
    std::atomic<int> toPush{1};
    std::atomic<int> pushed{0};
    std::atomic<bool> finish{false};
    bool hookRan = false;
    bool pushedInHook = false;
    TProgressQueue queue([&](const TProgressRecord&) { ++delivered; }, [] { return false; }, [] {},
                         kCapacity);
    IdleHook hook([&] {
        if (hookRan || delivered.load() != 1)
            return;
        hookRan = true;
        toPush = 2;
        pushedInHook = SpinUntil([&] { return pushed.load() == 2; });
    });
    FnThread t([&] {
        const auto until = Clock::now() + 20s;
        while (!finish.load() && Clock::now() < until) {
            if (pushed.load() < toPush.load()) {
                queue.Push(Nth(pushed.load()));
                ++pushed;
            } else {
                std::this_thread::yield();
            }
        }
    });
    // Declared after the thread, so that the worker is told to end before the thread is waited for.
    struct Finish {
        std::atomic<bool>& flag;
        ~Finish() { flag = true; }
    } finishFirst{finish};
    t.Start();
    // The first record's replay looks again a millisecond later and finds the queue empty.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return hookRan; }, 2s))
        << "the replay never found its queue empty; " << delivered.load() << " delivered";
    EXPECT_TRUE(pushedInHook);
    // Nothing pushes again: the second record comes from the replay's own look, or never.
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return delivered.load() == 2; }, 2s))
        << "the record pushed while the replay let go was not delivered";
    finish = true;
    t.WaitFor();
    EXPECT_EQ(pushed.load(), 2);
    EXPECT_EQ(delivered.load(), 2);
}

// A slow server: one record, a pause, then the next, without a drain in between. The replay that
// looked again after the first and found nothing must leave the queue ready to be woken, so the next
// record arrives at once rather than never (the gauge would freeze).
TEST(ProgressQueue, RecordAfterAPauseIsDeliveredWithoutADrain) {
    std::atomic<int> delivered{0};
    std::atomic<Clock::rep> secondPushedAt{0};
    Clock::time_point secondDeliveredAt{};
    TProgressQueue queue(
        [&](const TProgressRecord&) {
            if (++delivered == 2)
                secondDeliveredAt = Clock::now();
        },
        [] { return false; }, [] {}, kCapacity);
    FnThread t([&] {
        queue.Push(Nth(0));
        if (!SpinUntil([&] { return delivered.load() == 1; }))
            return;
        // The server's pause: the replay has long looked again and found nothing.
        std::this_thread::sleep_for(20ms);
        secondPushedAt = Clock::now().time_since_epoch().count();
        queue.Push(Nth(1));
    });
    t.Start();
    // Usually there within a millisecond or two; a frozen gauge never gets it.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return delivered.load() == 2; }, 1s))
        << "the record pushed 20 ms after the first was not delivered";
    const auto latency = secondDeliveredAt - Clock::time_point(Clock::duration(secondPushedAt.load()));
    const auto latencyUs = std::chrono::duration_cast<std::chrono::microseconds>(latency).count();
    EXPECT_LE(latency, 100ms) << "the record pushed 20 ms after the first took " << latencyUs << " us";
    RecordProperty("second_record_latency_us", std::to_string(latencyUs));
}

// The worker closes the queue while the UI thread is inside a delivery: Close waits until that
// delivery has returned (the handler may still use what the worker is about to free), then returns.
TEST(ProgressQueue, CloseWaitsForADeliveryThatRuns) {
    struct Latch {
        std::atomic<int> delivered{0};
        std::atomic<bool> inDelivery{false};
        std::atomic<bool> closing{false};
        std::atomic<bool> closed{false};
        bool sawClosing = false;
    } latch;
    auto queue = std::make_unique<TProgressQueue>(
        [p = &latch](const TProgressRecord&) {
            Latch* const l = p; // the delivery reads nothing of its routine once it is held
            if (++l->delivered != 1)
                return;
            l->inDelivery = true;
            // Held until the worker has been in Close for 100 ms.
            l->sawClosing = SpinUntil([l] { return l->closing.load(); });
            // Said here: once Close has returned, the replay may not get far enough to report back.
            if (SpinUntil([l] { return l->closed.load(); }, 100ms))
                ADD_FAILURE() << "Close returned while a delivery still ran";
        },
        [] { return false; }, [] {}, kCapacity);
    FnThread t([&] {
        queue->Push(Nth(0));
        queue->Push(Nth(1));
        if (!SpinUntil([&] { return latch.inDelivery.load(); }))
            return;
        latch.closing = true;
        queue->Close();
        latch.closed = true;
    });
    t.Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return latch.closed.load(); }))
        << "Close did not return after the delivery had";
    EXPECT_TRUE(latch.sawClosing);
    queue.reset();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([] { return ThreadTesting::LiveProgressQueues() == 0; }));
    EXPECT_EQ(latch.delivered.load(), 1) << "a record was delivered after Close";
}

// A fast body keeps records coming without a pause, faster than the handler takes them: the replay
// still hands the UI thread back to its event loop every few milliseconds, so its timers (the
// window's, the web view's) keep firing.
// Of the 200 times a 5 ms timer could fire in that second; a replay that never lets go gives 0. A
// sanitized build runs the UI thread several times slower, and beside other tests it may not get a
// processor for much of the second.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int TimerFiresAtLeast = 20;
#else
constexpr int TimerFiresAtLeast = 50;
#endif

TEST(ProgressQueue, TimersFireWhileRecordsKeepComing) {
    std::atomic<bool> pushing{true};
    std::atomic<int> pushed{0};
    long delivered = 0;
    bool inOrder = true;
    TProgressQueue queue(
        [&](const TProgressRecord& r) {
            inOrder = inOrder && r.Readed == delivered + 1;
            ++delivered;
            // About what the window's gauge handler costs.
            const auto until = Clock::now() + 10us;
            while (Clock::now() < until) {
            }
        },
        [] { return false; }, [] {});
    Worker w;
    FnThread t([&] {
        const auto until = Clock::now() + 1s;
        for (int i = 0; Clock::now() < until; ++i) {
            queue.Push(Nth(i));
            ++pushed;
        }
        pushing = false;
        queue.Drain();
        w.done = true;
    });
    int fired = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (pushing.load())
            ++fired;
    });
    timer.start(5);
    t.Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return w.done.load(); }, 30s));
    timer.stop();
    EXPECT_GE(fired, TimerFiresAtLeast) << "a 5 ms timer fired " << fired << " times in the 1 s that "
                                        << pushed.load() << " records were pushed";
    EXPECT_EQ(delivered, pushed.load());
    EXPECT_TRUE(inOrder);
    RecordProperty("timer_fired", fired);
    RecordProperty("records", pushed.load());
}
