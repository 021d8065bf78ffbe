/*
 * Exercises TThread against real threads, with the test's own thread as the UI thread. Most tests
 * build a suspended thread around a lambda, start it, then serve its hand-overs either through
 * ProcessEventsUntil or inside WaitFor, and check what was recorded. Workers reach the UI thread
 * by Synchronize or by the termination handler, and ThreadTesting shows how many such requests are
 * still queued. Values shared with a body are atomic where both sides may touch them at once;
 * plain ones rely on the hand-over or on WaitFor for their order. A body captures locals by
 * reference, so these are declared before the thread and outlive it.
 */
#include "platform/core/Thread.h"

#include "platform/core/testing/ThreadTesting.h"
#include "tests/support/SpinUntil.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A thread with a given body. Started ones are waited for before they are destroyed, since the body
// uses members of this class.
class FnThread : public TThread {
public:
    // The true handed to TThread leaves the thread suspended, so a test can set handlers and flags
    // before Start. Without an onDestroy the destructor has nothing to report.
    explicit FnThread(std::function<void(FnThread&)> body, std::function<void()> onDestroy = {})
        : TThread(true), FBody(std::move(body)), FOnDestroy(std::move(onDestroy)) {}
    ~FnThread() override {
        // Runs on whichever thread deletes the object and before the members go, so the callback
        // can record that thread.
        if (FOnDestroy)
            FOnDestroy();
    }
    using TThread::Terminated;

protected:
    // An exception from the body is not caught here but passes on to TThread; the "body throws"
    // row depends on that.
    void Execute() override {
        if (FBody)
            FBody(*this);
    }

private:
    std::function<void(FnThread&)> FBody;
    std::function<void()> FOnDestroy;
};

using tvtest::SpinUntil;

// Linux lists one directory per thread of the process under /proc/self/task, so the number of
// entries is the number of threads, including those not made by TThread.
size_t ThreadsInProcess() {
    size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// Wraps a lambda as the event type that SetOnTerminate takes; the lambda receives the sender.
TNotifyEvent Handler(std::function<void(TObject*)> code) {
    return TNotifyEvent::FromFunction(std::move(code));
}

class ThreadTest : public ::testing::Test {
protected:
    // Later tests compare the queue length with exact numbers such as 1 and 2, so a request left
    // in the queue would make them fail or go on too early.
    void SetUp() override {
        ASSERT_EQ(ThreadTesting::PendingHandOvers(), 0u) << "left over by an earlier test";
    }
};

TEST_F(ThreadTest, SuspendedThreadRunsOnlyAfterStart) {
    std::atomic<bool> startCalled{false};
    std::atomic<int> runs{0};
    // Plain, because the body writes it and the test reads it only after WaitFor has joined the
    // thread.
    bool sawStartCalled = false;
    FnThread t([&](FnThread&) {
        sawStartCalled = startCalled.load();
        ++runs;
    });
    EXPECT_EQ(runs.load(), 0);
    // Set before Start: a body that ran too early would find false here and fail the last check,
    // even if the check of runs just above came too soon to notice it.
    startCalled = true;
    t.Start();
    t.WaitFor();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_TRUE(sawStartCalled);
    t.WaitFor(); // a second wait returns at once
}

TEST_F(ThreadTest, TerminationNotificationRunsOnUiThreadAfterTheBody) {
    struct Row {
        const char* name;
        bool terminateFirst;
        bool bodyThrows;
        // How often the body is expected to run: 0 only for the row that calls Terminate before
        // Start, where the handler must be called all the same.
        int bodyRuns;
    };
    const Row rows[] = {
        {"normal body", false, false, 1},
        {"body throws", false, true, 1},
        {"terminated before start: no body", true, false, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::atomic<int> runs{0};
        std::atomic<bool> bodyDone{false};
        int calls = 0;
        TObject* sender = nullptr;
        bool onUiThread = false;
        bool afterBody = false;
        FnThread t([&](FnThread&) {
            ++runs;
            bodyDone = true;
            if (r.bodyThrows)
                throw std::runtime_error("body failed");
        });
        t.SetOnTerminate(Handler([&](TObject* s) {
            ++calls;
            sender = s;
            onUiThread = TThread::IsMainThread();
            // With no body to run, bodyDone stays false, so that row counts as being in order; in
            // the others the body must have set it by now.
            afterBody = r.bodyRuns == 0 || bodyDone.load();
        }));
        if (r.terminateFirst)
            t.Terminate();
        t.Start();
        // The handler runs from the event loop here, not from WaitFor. The WaitFor that follows
        // could still serve a second notification, which the check for exactly one call would
        // catch.
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return calls > 0; }));
        t.WaitFor();
        EXPECT_EQ(runs.load(), r.bodyRuns);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(sender, static_cast<TObject*>(&t));
        EXPECT_TRUE(onUiThread);
        EXPECT_TRUE(afterBody);
    }
}

// Holds the notification in the queue by not processing events, then changes the handler or lets
// it throw, and lets WaitFor serve the queue. A handler cleared in between must not be called,
// which shows that the handler is read when the notification is served and not when it is queued.
TEST_F(ThreadTest, TerminationHandlerIsLookedUpAgainOnUiThread) {
    struct Row {
        const char* name;
        bool clearWhileQueued;
        bool handlerThrows;
        int expectedCalls;
    };
    const Row rows[] = {
        {"kept", false, false, 1},
        {"cleared after the thread saw it", true, false, 0},
        {"handler throws: the thread still ends", false, true, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        int calls = 0;
        FnThread t([](FnThread&) {});
        t.SetOnTerminate(Handler([&](TObject*) {
            ++calls;
            if (r.handlerThrows)
                throw std::runtime_error("handler failed");
        }));
        t.Start();
        // The thread has seen the handler and queued its notification; nothing has served it yet.
        ASSERT_TRUE(SpinUntil([] { return ThreadTesting::PendingHandOvers() == 1; }));
        if (r.clearWhileQueued)
            t.SetOnTerminate({});
        // Serves the queued notification on this thread. In the throwing row the exception must
        // not come out of this call, or the test would end here with a failure.
        t.WaitFor();
        EXPECT_EQ(calls, r.expectedCalls);
        EXPECT_EQ(ThreadTesting::PendingHandOvers(), 0u);
    }
}

TEST_F(ThreadTest, FreeOnTerminateThreadDeletesItselfOnItsOwnThread) {
    for (bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "with a termination handler" : "without one");
        // Held by shared_ptr and captured by value, since the thread deletes itself at a moment
        // the test does not control and its callbacks need this state until then.
        struct Shared {
            std::atomic<bool> destroyed{false};
            // Starts as true, the wrong answer, so the check passes only if the destructor has
            // really stored false.
            std::atomic<bool> destroyedOnUiThread{true};
            int calls = 0;
            bool handlerSawItAlive = false;
        };
        auto shared = std::make_shared<Shared>();
        auto* t = new FnThread([](FnThread&) {},
                               [shared] {
                                   // Stored before destroyed, which is the flag the test waits
                                   // for. The other way round, the test could wake up and still
                                   // read the initial true.
                                   shared->destroyedOnUiThread = TThread::IsMainThread();
                                   shared->destroyed = true;
                               });
        t->FreeOnTerminate = true;
        if (withHandler)
            t->SetOnTerminate(Handler([shared](TObject*) {
                ++shared->calls;
                shared->handlerSawItAlive = !shared->destroyed.load();
            }));
        // From here on the object may be gone at any moment, so t is not used again; the test
        // looks only at shared.
        t->Start();
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return shared->destroyed.load(); }));
        EXPECT_FALSE(shared->destroyedOnUiThread.load());
        EXPECT_EQ(shared->calls, withHandler ? 1 : 0);
        // Without a handler nobody sets the flag, so it has to stay false; with one, the handler
        // must have run before the destructor.
        EXPECT_EQ(shared->handlerSawItAlive, withHandler);
    }
}

TEST_F(ThreadTest, CreationFailureRaisesWithTheSystemMessage) {
    for (int error : {EAGAIN, ENOMEM}) {
        SCOPED_TRACE(error);
        // Makes the next thread creation fail with this error code, so the constructor below has
        // to raise and the line after it is not reached.
        ThreadTesting::FailNextCreation(error);
        try {
            FnThread t([](FnThread&) {});
            ADD_FAILURE() << "no EThread";
        } catch (const EThread& e) {
            EXPECT_EQ(e.Message(), std::string("Thread creation error: ") + std::strerror(error));
        }
    }
    // Only the next creation fails.
    std::atomic<int> runs{0};
    // Built after both injected failures were used up; it has to start and run normally.
    FnThread t([&](FnThread&) { ++runs; });
    t.Start();
    t.WaitFor();
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(ThreadTest, StartTwiceAndWaitForUnstartedRaise) {
    // Both misuses give the same text: the system's message for EINVAL followed by its number, 22
    // on Linux.
    const std::string expected = std::string("Thread Error: ") + std::strerror(EINVAL) + " (22)";
    {
        FnThread t([](FnThread&) {});
        try {
            t.WaitFor();
            ADD_FAILURE() << "WaitFor on a thread never started returned";
        } catch (const EThread& e) {
            EXPECT_EQ(e.Message(), expected);
        }
    }
    // A fresh object, since the first one was never started and has ended with its block.
    FnThread t([](FnThread&) {});
    t.Start();
    try {
        t.Start();
        ADD_FAILURE() << "second Start did not raise";
    } catch (const EThread& e) {
        EXPECT_EQ(e.Message(), expected);
    }
    // The refused second Start must leave the first run intact, so the thread can still be waited
    // for.
    t.WaitFor();
}

TEST_F(ThreadTest, DestroyingANeverStartedThreadRunsNothingAndLeavesNoThread) {
    // Taken before any thread is made; the count has to come back to this number, whatever other
    // threads the process already has.
    const size_t before = ThreadsInProcess();
    std::atomic<int> runs{0};
    int calls = 0;
    for (int i = 0; i < 10; ++i) {
        auto t = std::make_unique<FnThread>([&](FnThread&) { ++runs; });
        t->SetOnTerminate(Handler([&](TObject*) { ++calls; }));
        // Odd rounds ask for termination first, so five of the ten objects are destroyed after
        // Terminate and five without it.
        if (i % 2 == 1)
            t->Terminate();
        t.reset();
    }
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(ThreadTesting::PendingHandOvers(), 0u);
    // The joined threads leave the process's list a moment after they wake their joiner.
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return ThreadsInProcess() == before; }))
        << ThreadsInProcess() << " threads, " << before << " before";
    // Checked after events were processed, so a notification that was posted late would have been
    // counted too.
    EXPECT_EQ(calls, 0);
}

// The body uses no member of its own, so the base destructor may stop it.
class PollingThread : public TThread {
public:
    PollingThread() : TThread(true) {}
    // The flags are static because the test reads them after the object has been destroyed. They
    // keep their values between rows, so the test resets them each time.
    static inline std::atomic<bool> Running{false};
    static inline std::atomic<bool> Exited{false};
    static inline std::atomic<bool> GaveUp{false};

protected:
    void Execute() override {
        Running = true;
        // Ends the loop even if nobody asks it to stop: the test then fails through GaveUp instead
        // of hanging in the destructor.
        const auto deadline = Clock::now() + 10s;
        while (!Terminated()) {
            if (Clock::now() >= deadline) {
                GaveUp = true;
                break;
            }
            std::this_thread::yield();
        }
        // Reached on both ways out of the loop, so Exited alone does not tell a requested stop
        // from a timeout; GaveUp does.
        Exited = true;
    }
};

TEST_F(ThreadTest, DestroyingARunningThreadStopsItAndWaits) {
    for (bool withHandler : {false, true}) {
        SCOPED_TRACE(withHandler ? "with a termination handler to serve" : "without a handler");
        PollingThread::Running = false;
        PollingThread::Exited = false;
        PollingThread::GaveUp = false;
        int calls = 0;
        auto t = std::make_unique<PollingThread>();
        if (withHandler)
            t->SetOnTerminate(Handler([&](TObject*) { ++calls; }));
        t->Start();
        // Makes sure the body has begun. A thread stopped before its body would never set Exited,
        // and the test would not cover a running one.
        ASSERT_TRUE(SpinUntil([] { return PollingThread::Running.load(); }));
        t.reset(); // on the UI thread: must serve the termination notification, not deadlock on it
        EXPECT_TRUE(PollingThread::Exited.load());
        EXPECT_FALSE(PollingThread::GaveUp.load()) << "the destructor did not ask it to stop";
        EXPECT_EQ(calls, withHandler ? 1 : 0);
    }
}

// Compares both sides of one Synchronize call: the routine records its thread and whether the
// caller has moved on, and the caller then records whether the routine had finished.
TEST_F(ThreadTest, SynchronizeRunsOnUiThreadWhileTheCallerWaits) {
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    bool routineDone = false; // plain: the hand-over has to order it
    bool callerSawDone = false;
    // Starts with the value the test rejects, so a body that did not run cannot pass.
    bool callerIsUi = true;
    std::atomic<bool> callerPastIt{false};
    bool callerWasWaiting = false;
    std::atomic<bool> finished{false};
    FnThread t([&](FnThread&) {
        callerIsUi = TThread::IsMainThread();
        TThread::Synchronize([&] {
            ranOn = std::this_thread::get_id();
            // The caller sets callerPastIt only after Synchronize returns, so false here means
            // that it is still waiting.
            callerWasWaiting = !callerPastIt.load();
            routineDone = true;
        });
        callerPastIt = true;
        // Reads a plain bool written on the other thread, which is sound only because Synchronize
        // returns after the routine has ended.
        callerSawDone = routineDone;
        finished = true;
    });
    t.Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.load(); }));
    t.WaitFor();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_TRUE(callerWasWaiting);
    EXPECT_TRUE(callerSawDone);
    EXPECT_FALSE(callerIsUi);
}

TEST_F(ThreadTest, SynchronizeOnUiThreadRunsDirectly) {
    EXPECT_TRUE(TThread::IsMainThread());
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    TThread::Synchronize([&] { ranOn = std::this_thread::get_id(); });
    EXPECT_EQ(ranOn, uiThread); // at once, with no event processed
    // With no thread in between, the exception reaches the caller directly, with its type kept.
    EXPECT_THROW(TThread::Synchronize([] { throw EConvertError("direct"); }), EConvertError);
    EXPECT_EQ(ThreadTesting::PendingHandOvers(), 0u);
}

// Throws a class type and then a plain int from routines on the UI thread and catches both in the
// worker by their own types. The catch-all branches would show an exception that arrived as
// something else.
TEST_F(ThreadTest, ExceptionOfTheRoutineIsRaisedAgainInTheCaller) {
    std::string message;
    int thrownInt = 0;
    bool other = false;
    int laterCalls = 0;
    FnThread t([&](FnThread&) {
        try {
            TThread::Synchronize([] { throw EConvertError("'x' is not a valid integer value"); });
        } catch (const EConvertError& e) {
            message = e.Message();
        } catch (...) {
            other = true;
        }
        try {
            TThread::Synchronize([] { throw 42; });
        } catch (int v) {
            thrownInt = v;
        } catch (...) {
            other = true;
        }
        // The hand-over still works afterwards.
        TThread::Synchronize([&] { ++laterCalls; });
    });
    t.Start();
    t.WaitFor(); // serves the hand-overs meanwhile
    EXPECT_EQ(message, "'x' is not a valid integer value");
    EXPECT_EQ(thrownInt, 42);
    EXPECT_FALSE(other);
    EXPECT_EQ(laterCalls, 1);
}

// The body cannot end before its 200 routines have run, and no event loop is running, so a WaitFor
// that only blocked would deadlock. It has to serve the routines and the termination notification
// itself.
TEST_F(ThreadTest, WaitForOnUiThreadServesTheThreadsHandOvers) {
    int routineCalls = 0;
    int terminationCalls = 0;
    FnThread t([&](FnThread&) {
        for (int i = 0; i < 200; ++i)
            TThread::Synchronize([&] { ++routineCalls; });
    });
    t.SetOnTerminate(Handler([&](TObject*) { ++terminationCalls; }));
    t.Start();
    t.WaitFor();
    EXPECT_EQ(routineCalls, 200);
    EXPECT_EQ(terminationCalls, 1);
}

TEST_F(ThreadTest, WaitForFromAnotherThreadJoins) {
    std::atomic<bool> release{false};
    std::atomic<bool> waited{false};
    FnThread t([&](FnThread&) {
        // Holds the body back until the test has created the waiter thread; the waiter may or may
        // not have entered WaitFor by then.
        SpinUntil([&] { return release.load(); });
        TThread::Synchronize([] {});
    });
    t.Start();
    std::thread waiter([&] {
        t.WaitFor();
        waited = true;
    });
    release = true;
    // The worker's Synchronize needs this thread, so events are processed until the waiter is
    // through. Joining the waiter first would leave nobody to serve the request.
    EXPECT_TRUE(tvtest::ProcessEventsUntil([&] { return waited.load(); }));
    waiter.join();
}

TEST_F(ThreadTest, ManyThreadsHammeringSynchronize) {
    constexpr int kThreads = 8;
    constexpr int kCalls = 3000;
    int counter = 0; // plain: only the UI thread touches it, the hand-over orders it
    int offUiThread = 0;
    std::atomic<int> returned{0};
    std::atomic<int> finished{0};
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(std::make_unique<FnThread>([&](FnThread&) {
            for (int n = 0; n < kCalls; ++n) {
                TThread::Synchronize([&] {
                    ++counter;
                    // Counted in the routine and checked at the end, because a gtest check per
                    // call would be made 24000 times (8 threads with 3000 calls).
                    if (!TThread::IsMainThread())
                        ++offUiThread;
                });
                ++returned;
            }
            ++finished;
        }));
    for (auto& t : threads)
        t->Start();
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return finished.load() == kThreads; }, 120s))
        << finished.load() << " of " << kThreads << " threads done, " << returned.load() << " calls returned";
    for (auto& t : threads)
        t->WaitFor();
    EXPECT_EQ(counter, kThreads * kCalls);
    EXPECT_EQ(returned.load(), kThreads * kCalls);
    EXPECT_EQ(offUiThread, 0);
}

// The UI thread waits for A's end in WaitFor, or in its event loop until A says it is done; then for both
// threads. False when A did not get done.
[[nodiscard]] bool AwaitBoth(bool InWaitFor, FnThread& A, const std::atomic<bool>& ADone, FnThread& B) {
    // In this mode A is waited for here and once more below; the second wait returns at once.
    if (InWaitFor)
        A.WaitFor();
    else if (!tvtest::ProcessEventsUntil([&] { return ADone.load(); }, 30s))
        return false;
    A.WaitFor();
    B.WaitFor();
    return true;
}

// The UI thread is inside a's routine when b asks for its own, so b can be served only by the
// event loop that this routine has opened. The flag bRan is plain, as it is written and polled on
// the UI thread.
TEST_F(ThreadTest, NestedEventLoopInARoutineStillServesOtherThreads) {
    for (bool outerIsWaitFor : {false, true}) {
        SCOPED_TRACE(outerIsWaitFor ? "UI thread in WaitFor" : "UI thread in its event loop");
        std::atomic<bool> aInside{false};
        std::atomic<bool> aDone{false};
        bool bRan = false;
        bool nestedServed = false;
        bool bSawA = false;
        FnThread b([&](FnThread&) {
            // Delays b's request until a's routine has begun; otherwise b could be served by the
            // outer loop and the test would prove nothing.
            bSawA = SpinUntil([&] { return aInside.load(); });
            TThread::Synchronize([&] { bRan = true; });
        });
        FnThread a([&](FnThread&) {
            TThread::Synchronize([&] {
                aInside = true;
                nestedServed = tvtest::ProcessEventsUntil([&] { return bRan; });
            });
            aDone = true;
        });
        a.Start();
        b.Start();
        ASSERT_TRUE(AwaitBoth(outerIsWaitFor, a, aDone, b)) << "the first thread did not end";
        EXPECT_TRUE(bSawA);
        EXPECT_TRUE(nestedServed) << "the second thread's request was not served inside the nested loop";
        EXPECT_TRUE(bRan);
    }
}

// Two routines handed over under one wake-up, before the UI thread has got to it: the first opens an
// event loop of its own, and the second runs inside that loop, not after the first has returned.
TEST_F(ThreadTest, RoutineQueuedBehindOneThatOpensAnEventLoopRunsInsideIt) {
    for (bool outerIsWaitFor : {false, true}) {
        SCOPED_TRACE(outerIsWaitFor ? "UI thread in WaitFor" : "UI thread in its event loop");
        bool bRan = false;
        bool nestedServed = false;
        std::atomic<bool> aDone{false};
        FnThread a([&](FnThread&) {
            TThread::Synchronize([&] {
                // The second routine is already queued; nothing else will come to wake the loop.
                nestedServed = tvtest::ProcessEventsUntil([&] { return bRan; }, 3s);
            });
            aDone = true;
        });
        FnThread b([&](FnThread&) { TThread::Synchronize([&] { bRan = true; }); });
        // Neither routine is served until both are queued: the UI thread serves nothing meanwhile.
        a.Start();
        // Waits for a's request before b is started, which fixes the order: a's routine is first
        // in the queue and b's is behind it.
        ASSERT_TRUE(SpinUntil([] { return ThreadTesting::PendingHandOvers() == 1; }));
        b.Start();
        ASSERT_TRUE(SpinUntil([] { return ThreadTesting::PendingHandOvers() == 2; }));
        ASSERT_TRUE(AwaitBoth(outerIsWaitFor, a, aDone, b)) << "the first thread did not end";
        EXPECT_TRUE(nestedServed)
            << "the routine queued behind did not run inside the first one's event loop";
        EXPECT_TRUE(bRan);
    }
}

// Each calling thread hands over through a line of its own, which a thread that ends gives back for the
// next one, also while the UI thread is still watching it.
TEST_F(ThreadTest, ThreadsOneAfterAnotherAreAllServed) {
    constexpr int kThreads = 20;
    constexpr int kCalls = 200;
    int counter = 0; // plain: only the UI thread touches it
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        std::atomic<bool> done{false};
        FnThread t([&](FnThread&) {
            for (int n = 0; n < kCalls; ++n)
                TThread::Synchronize([&] { ++counter; });
            done = true;
        });
        t.Start();
        // Each thread has finished its calls and is joined before the next is made, so the threads
        // follow one another and never overlap. In total 20 times 200, or 4000, routines must be
        // counted.
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return done.load(); }, 10s));
        t.WaitFor();
    }
    EXPECT_EQ(counter, kThreads * kCalls);
}

TEST_F(ThreadTest, UiThreadGetsBackToItsEventLoopDuringAStreamOfRequests) {
    // Several callers, so that the queue hardly ever runs dry by itself.
    constexpr int kThreads = 4;
    // Set by an event on the UI thread and read by the callers, hence atomic.
    std::atomic<bool> markerRan{false};
    std::atomic<int> stoppedByMarker{0};
    long served = 0;
    std::vector<std::unique_ptr<FnThread>> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.push_back(std::make_unique<FnThread>([&](FnThread&) {
            // Lets a caller give up after 10 s, so a UI thread that never gets back to its events
            // leads to a failed check and not to an endless stream.
            const auto deadline = Clock::now() + 10s;
            while (!markerRan.load() && Clock::now() < deadline) {
                TThread::Synchronize([&] {
                    // Once the stream is going: queued behind the wake-up being served, as a paint would be.
                    if (++served == 2000)
                        QMetaObject::invokeMethod(
                            QCoreApplication::instance(), [&] { markerRan = true; }, Qt::QueuedConnection);
                });
            }
            // Tells a caller stopped by the marker from one that ran into its deadline. If the
            // marker runs only after the stream has dried up, the count stays below 4.
            if (markerRan.load())
                ++stoppedByMarker;
        }));
    for (auto& t : threads)
        t->Start();
    // The limit of 30 s is longer than the callers' 10 s, so even a starved marker gets its turn
    // in the end and the count below reports the starvation.
    ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return markerRan.load(); }, 30s));
    for (auto& t : threads)
        t->WaitFor();
    EXPECT_EQ(stoppedByMarker.load(), kThreads)
        << "other events were starved for 10 s; " << served << " requests served";
}

// A download's worker hands over after every chunk, one caller at a time: the UI thread's timers (the
// window's own, and those of the web view) must still fire while it does, also after many callers at
// once have left wake-ups behind.
TEST_F(ThreadTest, TimersFireDuringOneCallersStreamOfRequests) {
    for (const bool crowdFirst : {false, true}) {
        SCOPED_TRACE(crowdFirst ? "after a crowd of callers" : "alone");
        if (crowdFirst) {
            std::vector<std::unique_ptr<FnThread>> crowd;
            for (int i = 0; i < 8; ++i)
                crowd.push_back(std::make_unique<FnThread>([](FnThread&) {
                    for (int n = 0; n < 2000; ++n)
                        TThread::Synchronize([] {});
                }));
            for (auto& c : crowd)
                c->Start();
            for (auto& c : crowd)
                c->WaitFor();
        }
        std::atomic<bool> stop{false};
        long served = 0;
        FnThread t([&](FnThread&) {
            // Bounds the stream in case the timer never gets a turn and stop is not set in time.
            const auto deadline = Clock::now() + 10s;
            while (!stop.load() && Clock::now() < deadline)
                TThread::Synchronize([&] { ++served; });
        });
        int fired = 0;
        QTimer timer;
        // Qt's default coarse timers may shift their timeouts to save wake-ups; a precise one
        // keeps to milliseconds, which matters with a period of 5 ms.
        timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++fired; });
        t.Start();
        // The timer is started only after more than 2000 requests, so that it is measured against
        // a stream already under way.
        ASSERT_TRUE(tvtest::ProcessEventsUntil([&] { return served > 2000; }, 30s));
        timer.start(5);
        const auto started = Clock::now();
        // A starved timer could still reach ten once the caller gives up after 10 s, within this
        // limit; the check on took catches that case.
        const bool fires = tvtest::ProcessEventsUntil([&] { return fired >= 10; }, 30s);
        const auto took = Clock::now() - started;
        // Must come before WaitFor, or the caller would go on until its deadline.
        stop = true;
        t.WaitFor();
        EXPECT_TRUE(fires) << "a 5 ms timer fired " << fired << " times; " << served << " requests served";
        // Ten periods of 5 ms; a stalled loop takes as long as the caller keeps going (10 s).
        EXPECT_LT(took, 2s) << "the timer was held up while the caller kept going";
    }
}

// The caller of a hand-over sleeps until its routine has run: a routine that takes a while costs the
// caller no processor time, on any number of processors.
TEST_F(ThreadTest, SynchronizeCallerSleepsWhileTheRoutineRuns) {
    // Stays at -1 unless the body reaches its end, which the check for at least 0 would show.
    double callerCpu = -1;
    FnThread t([&](FnThread&) {
        timespec before{}, after{};
        // This clock counts the processor time of the calling thread alone, so the sleeping
        // routines on the UI thread do not enter into it.
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
        for (int i = 0; i < 5; ++i)
            TThread::Synchronize([] { std::this_thread::sleep_for(60ms); });
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
        // The nanosecond part may be negative and still adds up: from 1.9 s to 2.1 s gives 1 - 0.8
        // = 0.2 s.
        callerCpu = static_cast<double>(after.tv_sec - before.tv_sec) +
                    static_cast<double>(after.tv_nsec - before.tv_nsec) / 1e9;
    });
    t.Start();
    t.WaitFor();
    EXPECT_GE(callerCpu, 0);
    // Five routines of 60 ms keep the caller waiting for 300 ms; the limit allows it a tenth of
    // that, which a caller spinning all the while would exceed.
    EXPECT_LT(callerCpu, 0.03) << "the caller spun for 300 ms of routines";
}

} // namespace
