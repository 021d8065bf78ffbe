// A hand-over's wake-up that was still queued when its application object went must not keep a later
// application in the same process from being woken. A program of its own, as the test programs share
// one application object for all their tests. Exit status 0: served; 1: the second caller was never
// served through the event loop.

#include "platform/core/Thread.h"
#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class Caller : public TThread {
public:
    explicit Caller(std::atomic<bool>& Ran) : TThread(true), FRan(Ran) {}

protected:
    void Execute() override {
        Synchronize([this] { FRan = true; });
    }

private:
    std::atomic<bool>& FRan;
};

} // namespace

int main(int argc, char** argv) {
    auto* first = new QCoreApplication(argc, argv);
    std::atomic<bool> firstRan{false};
    Caller early(firstRan);
    early.Start();
    // Its request is queued and its wake-up posted to the first application, which never runs it.
    const auto queuedBy = Clock::now() + std::chrono::seconds(10);
    while (ThreadTesting::PendingHandOvers() == 0 && Clock::now() < queuedBy)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    delete first;

    QCoreApplication second(argc, argv);
    early.WaitFor(); // serves the queue itself

    std::atomic<bool> laterRan{false};
    Caller later(laterRan);
    later.Start();
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!laterRan.load() && Clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const bool servedByTheLoop = laterRan.load();
    later.WaitFor();
    if (!firstRan.load() || !servedByTheLoop) {
        std::fprintf(stderr, "first caller served: %d; later caller served through the event loop: %d\n",
                     firstRan.load(), servedByTheLoop);
        return 1;
    }
    return 0;
}
