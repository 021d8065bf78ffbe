#include "platform/core/HandOver.h"

#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <mutex>
#include <utility>

namespace {

// The longest one wake-up keeps the UI thread running routines while more keep coming; then it goes
// back to its event loop, so that painting, input and timers get their turn.
constexpr auto kSlice = std::chrono::milliseconds(2);

// The routines waiting for the UI thread. Qt carries only the wake-up: one is posted when a routine
// finds none pending, and each serves whatever is queued when it runs.
struct Queue {
    std::mutex Lock;
    std::deque<std::function<void()>> Routines; // under Lock
    std::atomic<bool> WakePosted{false};        // a wake-up is queued in Qt and has not started yet
    // Held around each post into Qt's event queue. Qt's own lock there is invisible to
    // ThreadSanitizer (Qt is not built with it), which would take two posts from two threads for a
    // race; posts are few (one per wake-up), so this costs nothing that counts.
    std::mutex PostLock;
};

Queue& Shared() {
    // Never destroyed: threads still running at exit may be waiting in it.
    static Queue* const queue = new Queue;
    return *queue;
}

// Posts a wake-up unless one is queued in Qt and has not started yet.
void Wake() {
    if (Shared().WakePosted.exchange(true))
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        // Nobody to wake: the routines stay queued for a waiting loop's Serve, or the next Post.
        Shared().WakePosted.store(false);
        return;
    }
    // The flag is cleared when the wake-up starts, or when Qt drops it unrun (its application
    // destroyed first), so that a later application still gets wake-ups. The ticket lives in the
    // functor Qt keeps and moves; Qt may destroy its last copy on either thread, after the run.
    struct Ticket {
        std::atomic<bool> Armed{true};
        Ticket() = default;
        Ticket(Ticket&& Other) noexcept : Armed(Other.Armed.exchange(false)) {}
        ~Ticket() {
            if (Armed.load())
                Shared().WakePosted.store(false);
        }
    };
    std::lock_guard post(Shared().PostLock);
    QMetaObject::invokeMethod(
        app,
        [ticket = Ticket{}]() mutable {
            ticket.Armed.store(false);
            // Before the look at the queue: a routine queued after that look posts its own wake-up.
            Shared().WakePosted.store(false);
            HandOver::Serve();
        },
        Qt::QueuedConnection);
}

} // namespace

namespace HandOver {

void Post(std::function<void()> Method) {
    {
        std::lock_guard lock(Shared().Lock);
        Shared().Routines.push_back(std::move(Method));
    }
    Wake();
}

void Serve() {
    Queue& queue = Shared();
    const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
    for (;;) {
        std::unique_lock lock(queue.Lock);
        if (queue.Routines.empty())
            return;
        const std::function<void()> routine = std::move(queue.Routines.front());
        queue.Routines.pop_front();
        const bool more = !queue.Routines.empty();
        lock.unlock();
        // A routine that opens an event loop of its own must not hold up the ones after it.
        if (more)
            Wake();
        routine();
        // Whatever is queued now has a wake-up of its own posted: the one above, or its own.
        if (std::chrono::steady_clock::now() >= sliceEnd)
            return;
    }
}

void Call(const std::function<void()>& Method) {
    // Lives on this thread's stack until the UI thread has reported under the lock, so the report
    // touches nothing of it once the lock is released.
    struct Completion {
        std::mutex Lock;
        std::condition_variable Done;
        bool Finished = false; // under Lock
        std::exception_ptr Error;
    } completion;
    Post([&Method, &completion] {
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

} // namespace HandOver

// Declared in testing/ThreadTesting.h, which only the tests' tv_thread_testing target offers.
std::size_t ThreadTesting::PendingHandOvers() noexcept {
    std::lock_guard lock(Shared().Lock);
    return Shared().Routines.size();
}
