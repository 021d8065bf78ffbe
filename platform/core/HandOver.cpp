#include "platform/core/HandOver.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace {

using Clock = std::chrono::steady_clock;

// The longest one wake-up keeps the UI thread running routines while more keep coming; then it goes
// back to its event loop, so that painting, input and timers get their turn.
constexpr auto kSlice = std::chrono::milliseconds(2);

// The routines waiting for the UI thread. Qt carries only the wake-up: one is posted when a routine
// finds none pending, and each serves whatever is queued when it runs.
class Queue {
public:
    static Queue& Instance() {
        // Never destroyed: threads still running at exit may be waiting in it.
        static Queue* const instance = new Queue;
        return *instance;
    }

    void Post(std::function<void()> Method) {
        {
            std::lock_guard lock(FLock);
            FRoutines.push_back(std::move(Method));
        }
        Wake();
    }

    void Serve() {
        const auto sliceEnd = Clock::now() + kSlice;
        for (;;) {
            std::function<void()> routine;
            bool more = false;
            {
                std::lock_guard lock(FLock);
                if (FRoutines.empty())
                    return;
                routine = std::move(FRoutines.front());
                FRoutines.pop_front();
                more = !FRoutines.empty();
            }
            // A routine that opens an event loop of its own must not hold up the ones after it.
            if (more)
                Wake();
            routine();
            // Whatever is queued now has a wake-up of its own posted: the one above, or its own.
            if (Clock::now() >= sliceEnd)
                return;
        }
    }

    std::size_t Pending() {
        std::lock_guard lock(FLock);
        return FRoutines.size();
    }

private:
    // Posts a wake-up unless one is queued in Qt and has not started yet.
    void Wake() {
        if (FWakePosted.exchange(true))
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            // Nobody to wake: the routines stay queued for a waiting loop's Serve, or the next Post.
            FWakePosted.store(false);
            return;
        }
        // The flag is cleared when the wake-up starts, or when Qt drops it unrun (its application
        // destroyed first), so that a later application still gets wake-ups.
        struct Ticket {
            std::atomic<bool> Started{false};
            ~Ticket() {
                if (!Started.load())
                    Queue::Instance().FWakePosted.store(false);
            }
        };
        QMetaObject::invokeMethod(
            app,
            [ticket = std::make_shared<Ticket>()] {
                ticket->Started.store(true);
                Queue& queue = Queue::Instance();
                // Before the look at the queue: a routine queued after that look posts its own wake-up.
                queue.FWakePosted.store(false);
                queue.Serve();
            },
            Qt::QueuedConnection);
    }

    std::mutex FLock;
    std::deque<std::function<void()>> FRoutines; // under FLock
    std::atomic<bool> FWakePosted{false};        // a wake-up is queued in Qt and has not started yet
};

} // namespace

namespace HandOver {

void Call(const std::function<void()>& Method) {
    // Lives on this thread's stack until the UI thread has reported under the lock, so the report
    // touches nothing of it once the lock is released.
    struct Completion {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false; // under Lock
        std::exception_ptr Error;
    } completion;
    Queue::Instance().Post([&Method, &completion] {
        try {
            Method();
        } catch (...) {
            completion.Error = std::current_exception();
        }
        std::lock_guard lock(completion.Lock);
        completion.Finished = true;
        completion.Done.notify_one();
    });
    std::unique_lock lock(completion.Lock);
    completion.Done.wait(lock, [&completion] { return completion.Finished; });
    if (completion.Error)
        std::rethrow_exception(completion.Error);
}

void Post(std::function<void()> Method) {
    Queue::Instance().Post(std::move(Method));
}

void Serve() {
    Queue::Instance().Serve();
}

} // namespace HandOver

// The hand-over's hook for the tests, declared only in testing/ThreadTesting.h (the tv_thread_testing
// target), which the program never includes; a mismatch with that declaration fails the tests' link.
namespace ThreadTesting {

std::size_t PendingHandOvers() noexcept {
    return Queue::Instance().Pending();
}

} // namespace ThreadTesting
