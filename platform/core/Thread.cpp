#include "platform/core/Thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <sched.h>

namespace {

using Clock = std::chrono::steady_clock;

// Tuning of the hand-over to the UI thread. A blocking round trip (post a wake-up, the UI thread wakes,
// the caller sleeps and is woken again) costs 50-110 us; a download hands over after every 1025-byte
// chunk, so that alone would cap it near 16 MB/s. Both sides therefore watch for each other for a short
// while before they sleep, which brings a round trip to about 1 us while both are free to run.
// - kUiWatch: the longest the UI thread, having run the queue dry, keeps watching for the next request
//   before it goes back to its event loop. It has to outlast the wake-up of a caller that fell asleep
//   (tens of us on a virtual machine), or a stream that stalled once never gets going again.
// - kUiSlice: the longest one wake-up may keep the UI thread serving requests; after that it goes back
//   to its event loop, so painting and input still get their turn during a fast download.
// - kCallerWatch: the longest a caller watches for its request to be done before it sleeps; covers the
//   routines that finish quickly, which is nearly all of them, but not a repaint.
// Watching only pays while the other side answers within the watch. Each side therefore keeps score of
// how long the other side actually took (measured whether it watched or slept, so the score also
// recovers while it sleeps) and shortens its watch as misses pile up, down to none: on a loaded
// machine, or while the UI thread is busy painting, both sides sleep instead of burning a core.
// With a single usable CPU nobody watches: the other side cannot run while one side spins.
constexpr auto kUiWatch = std::chrono::microseconds(100);
constexpr auto kUiSlice = std::chrono::milliseconds(5);
constexpr auto kCallerWatch = std::chrono::microseconds(50);
// Pause instructions between two looks at the clock while watching.
constexpr int kPausesPerClockRead = 16;

// The thread that ran static initialisation: the UI thread while no Qt application object exists.
const pthread_t gLoaderThread = pthread_self();

std::atomic<int> gFailNextCreation{0};

void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    asm volatile("yield");
#endif
}

bool WatchingPays() noexcept {
    static const bool pays = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return CPU_COUNT(&set) > 1;
        return QThread::idealThreadCount() > 1;
    }();
    return pays;
}

// Spins until Ready() holds or the clock passes Until; returns Ready().
template <typename Predicate> bool WatchUntil(Clock::time_point Until, Predicate Ready) {
    for (;;) {
        for (int i = 0; i < kPausesPerClockRead; ++i) {
            if (Ready())
                return true;
            CpuRelax();
        }
        if (Clock::now() >= Until)
            return Ready();
    }
}

// How long to watch for the other side next time, from how long it took recently. A wait that ended
// within the longest watch is a hit (watching would have caught it), anything longer a miss. A hit
// earns one point, a miss costs four, so the watch drops to nothing once more than one wait in five
// misses and comes back once the other side answers promptly again. Used by one thread only.
class WatchScore {
public:
    explicit WatchScore(Clock::duration Longest) : FLongest(Longest) {}

    Clock::duration Watch() const noexcept { return FLongest * FScore / kFull; }

    void Took(Clock::duration Waited) noexcept {
        if (Waited <= FLongest)
            FScore = std::min(kFull, FScore + 1);
        else
            FScore = std::max(0, FScore - 4);
    }

private:
    static constexpr int kFull = 16;
    Clock::duration FLongest;
    int FScore = kFull;
};

std::string ThreadErrorText(int Error) {
    return Format("Thread Error: %s (%d)", SysErrorMessage(Error).c_str(), Error);
}

// One pending Synchronize call; it lives on its caller's stack.
struct Request {
    const std::function<void()>* Method = nullptr;
    std::exception_ptr Error;
    Clock::time_point Queued;   // set by the caller before it queues the request
    Clock::time_point Finished; // set by the UI thread before Done
    std::atomic<bool> Done{false};
    Request* Next = nullptr;
};

// The queue of routines waiting to run on the UI thread. Qt carries only the wake-up; the requests and
// their completion go through the mutexes and atomics here.
//
// FAwake is the claim "the UI thread will look at the queue again": it is held by a posted wake-up that
// has not run yet, or by the UI thread while it serves and watches. A caller queues its request, then
// posts a wake-up only if it takes the claim itself. The UI thread gives the claim up before it leaves
// and then looks at the queue once more, taking the claim back if work came in between (Dekker style,
// sequentially consistent). It also gives the claim up while it runs a routine, so that a nested event
// loop inside that routine is woken for the requests of other threads.
class HandOver {
public:
    static HandOver& Instance() {
        // Never destroyed: threads still running at exit may be blocked in it.
        static HandOver* const instance = new HandOver;
        return *instance;
    }

    // From a thread other than the UI thread: runs Method on the UI thread and waits for it.
    void Call(const std::function<void()>& Method) {
        Request request;
        request.Method = &Method;
        request.Queued = Clock::now();
        Push(request);
        if (!FAwake.exchange(true))
            PostWake();
        const auto done = [&request] { return request.Done.load(std::memory_order_acquire); };
        WatchScore& score = CallerScore();
        const auto watch = WatchingPays() ? score.Watch() : Clock::duration::zero();
        if (!(watch > Clock::duration::zero() && WatchUntil(request.Queued + watch, done))) {
            std::unique_lock lock(FDoneLock);
            ++FSleepers;
            FDoneCv.wait(lock, done);
            --FSleepers;
        }
        score.Took(request.Finished - request.Queued);
        if (request.Error)
            std::rethrow_exception(request.Error);
    }

    // On the UI thread: runs the queued requests. Owner: the caller holds the claim and must give it up
    // (or pass it on to a posted wake-up) before it returns. MayWatch: keep watching for more requests
    // for a while once the queue is empty.
    void Serve(bool Owner, bool MayWatch) {
        const auto sliceEnd = Clock::now() + kUiSlice;
        const bool mayWatch = MayWatch && WatchingPays();
        const auto queued = [this] { return FQueued.load(std::memory_order_relaxed) > 0; };
        for (;;) {
            while (Request* request = Pop()) {
                if (Owner)
                    FAwake.store(false);
                // How long the queue stood empty before this request came: what watching had to cover.
                if (FLastFinished)
                    FUiScore.Took(std::max(Clock::duration::zero(), request->Queued - *FLastFinished));
                const auto finished = Run(*request);
                FLastFinished = finished;
                Owner = !FAwake.exchange(true);
                if (finished >= sliceEnd) {
                    EndSlice(Owner);
                    return;
                }
            }
            const auto watch = mayWatch ? FUiScore.Watch() : Clock::duration::zero();
            if (watch > Clock::duration::zero() &&
                WatchUntil(std::min(Clock::now() + watch, sliceEnd), queued))
                continue;
            if (!Owner)
                return;
            FAwake.store(false);
            if (FQueued.load() == 0 || FAwake.exchange(true))
                return;
            if (Clock::now() >= sliceEnd) {
                PostWake();
                return;
            }
        }
    }

    std::size_t Pending() const noexcept { return FQueued.load(); }

    // Each calling thread keeps its own score: a download's worker learns from its own waits.
    static WatchScore& CallerScore() noexcept {
        thread_local WatchScore score(kCallerWatch);
        return score;
    }
    // On the UI thread only.
    const WatchScore& UiScore() const noexcept { return FUiScore; }

private:
    HandOver() = default;

    void Push(Request& request) {
        std::lock_guard lock(FQueueLock);
        if (FTail)
            FTail->Next = &request;
        else
            FHead = &request;
        FTail = &request;
        FQueued.fetch_add(1);
    }

    Request* Pop() {
        std::lock_guard lock(FQueueLock);
        Request* request = FHead;
        if (!request)
            return nullptr;
        FHead = request->Next;
        if (!FHead)
            FTail = nullptr;
        FQueued.fetch_sub(1);
        return request;
    }

    // Returns when the routine finished.
    Clock::time_point Run(Request& request) noexcept {
        try {
            (*request.Method)();
        } catch (...) {
            request.Error = std::current_exception();
        }
        const auto finished = Clock::now();
        request.Finished = finished;
        bool sleeping = false;
        {
            std::lock_guard lock(FDoneLock);
            request.Done.store(true, std::memory_order_release);
            sleeping = FSleepers > 0;
        }
        // From here on the request may be gone with its caller's stack.
        if (sleeping)
            FDoneCv.notify_all();
        return finished;
    }

    // The slice is used up: go back to the event loop, and have it come back if work is left.
    void EndSlice(bool Owner) {
        if (!Owner)
            return; // a posted wake-up holds the claim and will come back
        if (FQueued.load() > 0) {
            PostWake(); // the claim goes with it
            return;
        }
        FAwake.store(false);
        if (FQueued.load() > 0 && !FAwake.exchange(true))
            PostWake();
    }

    void PostWake() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            // Nobody to wake: the request stays queued and the next caller tries again.
            FAwake.store(false);
            return;
        }
        QMetaObject::invokeMethod(
            app, [] { HandOver::Instance().Serve(true, true); }, Qt::QueuedConnection);
    }

    std::mutex FQueueLock;
    Request* FHead = nullptr;
    Request* FTail = nullptr;
    std::atomic<std::size_t> FQueued{0};
    std::atomic<bool> FAwake{false};

    std::mutex FDoneLock;
    std::condition_variable FDoneCv;
    int FSleepers = 0; // callers blocked on FDoneCv; under FDoneLock

    // The UI thread's own: when it last finished a routine, and how that served its watching.
    std::optional<Clock::time_point> FLastFinished;
    WatchScore FUiScore{kUiWatch};
};

void WakeUiThread() {
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [] {}, Qt::QueuedConnection);
}

} // namespace

struct TThread::Impl {
    pthread_t Handle{};

    std::mutex GateLock;
    std::condition_variable Gate;
    bool Open = false; // started, or released to end; under GateLock
    bool Skip = false; // released by the destructor without a start: run nothing; under GateLock

    std::atomic<bool> Finished{false};
    std::atomic<bool> UiWaiting{false};
    std::mutex FinishLock;
    std::condition_variable FinishCv;

    std::mutex JoinLock;
    bool Joined = false; // under JoinLock

    static void* Entry(void* Self) {
        static_cast<TThread*>(Self)->Run();
        return nullptr;
    }

    bool IsOwnThread() const noexcept { return pthread_equal(pthread_self(), Handle) != 0; }

    void Join() noexcept {
        std::lock_guard lock(JoinLock);
        if (!Joined) {
            pthread_join(Handle, nullptr);
            Joined = true;
        }
    }

    // On the UI thread: waits for the end of the thread while serving its hand-overs and the other
    // events, so a thread that needs the UI thread on its way out can still finish.
    void WaitServing() {
        UiWaiting.store(true);
        while (!Finished.load()) {
            HandOver::Instance().Serve(false, false);
            if (QCoreApplication::instance()) {
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
            } else {
                std::unique_lock lock(FinishLock);
                FinishCv.wait_for(lock, std::chrono::milliseconds(1), [this] { return Finished.load(); });
            }
        }
        UiWaiting.store(false);
    }
};

TThread::TThread(bool CreateSuspended) : FImpl(std::make_unique<Impl>()) {
    int error = gFailNextCreation.exchange(0);
    if (error == 0)
        error = pthread_create(&FImpl->Handle, nullptr, &Impl::Entry, this);
    if (error != 0)
        throw EThread(Format("Thread creation error: %s", SysErrorMessage(error).c_str()));
    // The body may then start before a derived class's constructor has finished: classes with a body
    // that uses their own members create the thread suspended and start it themselves.
    if (!CreateSuspended)
        Start();
}

TThread::~TThread() {
    Impl& d = *FImpl;
    if (d.IsOwnThread())
        return; // deleting itself at its end (free-on-terminate); it is detached
    bool neverStarted = false;
    {
        std::lock_guard lock(d.GateLock);
        neverStarted = !d.Open;
        if (neverStarted) {
            // The derived parts are gone already: let the thread end without touching them.
            d.Skip = true;
            d.Open = true;
            d.Gate.notify_one();
        }
    }
    if (!neverStarted) {
        Terminate();
        if (IsMainThread())
            d.WaitServing();
    }
    d.Join();
}

void TThread::Start() {
    Impl& d = *FImpl;
    std::lock_guard lock(d.GateLock);
    if (d.Open)
        throw EThread(ThreadErrorText(EINVAL));
    d.Open = true;
    // Notified under the lock: once it is released, a free-on-terminate thread may be gone.
    d.Gate.notify_one();
}

void TThread::WaitFor() {
    Impl& d = *FImpl;
    if (d.IsOwnThread())
        throw EThread(ThreadErrorText(EDEADLK));
    {
        std::lock_guard lock(d.GateLock);
        if (!d.Open || d.Skip)
            throw EThread(ThreadErrorText(EINVAL)); // it would never end
    }
    if (IsMainThread())
        d.WaitServing();
    d.Join();
}

void TThread::SetOnTerminate(TNotifyEvent Handler) {
    FOnTerminate = std::move(Handler);
    FOnTerminateAssigned.store(FOnTerminate.Assigned());
}

bool TThread::IsMainThread() noexcept {
    if (QCoreApplication* app = QCoreApplication::instance())
        return app->thread() == QThread::currentThread();
    return pthread_equal(pthread_self(), gLoaderThread) != 0;
}

void TThread::Synchronize(const std::function<void()>& Method) {
    if (IsMainThread())
        Method();
    else
        HandOver::Instance().Call(Method);
}

void TThread::DoTerminate() {
    if (!FOnTerminateAssigned.load())
        return;
    try {
        Synchronize([this] {
            // Looked up again: the owner may have cleared it since the flag was read.
            if (FOnTerminate.Assigned())
                FOnTerminate(this);
        });
    } catch (...) {
        // The handler's exception, handed back by Synchronize; the thread still has to finish.
    }
}

void TThread::Run() noexcept {
    Impl& d = *FImpl;
    {
        std::unique_lock lock(d.GateLock);
        d.Gate.wait(lock, [&d] { return d.Open; });
        if (d.Skip)
            return;
    }
    if (!Terminated()) {
        try {
            Execute();
        } catch (...) {
            // A body that throws just ends; the termination step still follows.
        }
    }
    try {
        DoTerminate();
    } catch (...) {
    }
    if (FreeOnTerminate) {
        pthread_detach(pthread_self());
        delete this;
        return;
    }
    // A waiter may join as soon as this is seen; joining waits for this function to return, so d stays.
    d.Finished.store(true);
    { std::lock_guard lock(d.FinishLock); }
    d.FinishCv.notify_all();
    if (d.UiWaiting.load())
        WakeUiThread();
}

// Hooks for the tests, declared only in testing/ThreadTesting.h (the tv_thread_testing target), which
// the program never includes; a mismatch with those declarations fails the tests' link.
namespace ThreadTesting {

void FailNextCreation(int Error) noexcept {
    gFailNextCreation.store(Error);
}

std::size_t PendingHandOvers() noexcept {
    return HandOver::Instance().Pending();
}

bool HandOverSpins() noexcept {
    return WatchingPays();
}

std::chrono::nanoseconds CallerWatch() noexcept {
    return HandOver::CallerScore().Watch();
}

std::chrono::nanoseconds UiWatch() noexcept {
    return HandOver::Instance().UiScore().Watch();
}

} // namespace ThreadTesting
