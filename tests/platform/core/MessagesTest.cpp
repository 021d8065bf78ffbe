/*
 * Drives the main thread's message pump with queued calls that post their own successors and with
 * a hand-over from a worker thread, checking that each pump call both gets the work done and
 * returns.
 */
#include "platform/core/Messages.h"

#include "platform/core/Thread.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Queued even when called on the application's own thread, so the code runs from the event loop
// and never inside this call.
void Post(std::function<void()> code) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(code), Qt::QueuedConnection);
}

TEST(Messages, ProcessMessagesDispatchesWhatPendingEventsPostInTurn) {
    int ran = 0;
    std::function<void()> step = [&] {
        // Runs 1 to 4 each post a successor and the fifth does not, so one pump call must take ran
        // to 5.
        if (++ran < 5)
            Post(step);
    };
    Post(step);
    Messages::ProcessMessages();
    EXPECT_EQ(ran, 5);
}

TEST(Messages, ProcessMessagesReturnsDuringAnEndlessStreamOfEvents) {
    bool stop = false;
    long ran = 0;
    std::function<void()> again = [&] {
        ++ran;
        if (!stop)
            Post(again);
    };
    Post(again);
    Messages::ProcessMessages();
    EXPECT_GT(ran, 1);
    // The call still queued refers to this test's locals, so it has to run before they go; with
    // stop set it posts no successor.
    stop = true;
    Messages::ProcessMessages();
}

TEST(Messages, WaitAndProcessMessagesReturnsOnceAHandOverRan) {
    // Wakes a wait that nothing else would end, so a fault fails the test instead of hanging it.
    QTimer safety;
    safety.setSingleShot(true);
    safety.start(10s);
    static std::atomic<bool> ran{false}; // outlives a worker left blocked when the test fails
    std::thread worker([] { TThread::Synchronize([] { ran = true; }); });
    const auto deadline = Clock::now() + 10s;
    // A wait may end for some other event, hence the loop.
    while (!ran.load() && Clock::now() < deadline)
        Messages::WaitAndProcessMessages();
    EXPECT_TRUE(safety.isActive()) << "only the safety timer ended the wait";
    // Joining a worker still blocked in Synchronize would hang the test.
    if (!ran.load()) {
        ADD_FAILURE() << "the hand-over did not run";
        worker.detach();
        return;
    }
    worker.join();
}

} // namespace
