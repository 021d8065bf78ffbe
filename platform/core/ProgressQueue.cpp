#include "platform/core/ProgressQueue.h"

#include "platform/core/HandOver.h"
#include "platform/core/testing/ThreadTesting.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The longest one wake-up replays; then the UI thread goes back to its event loop for a turn.
constexpr auto kSlice = std::chrono::milliseconds(2);
// While records keep coming, the UI thread looks again this often instead of being woken for each few
// of them (a wake-up costs both threads a few microseconds; a fast body brings a record every one).
constexpr auto kLookAgain = std::chrono::milliseconds(1);
constexpr std::size_t kRecordsPerClockRead = 64;

// Closed: by the worker, which asks nothing more.
enum Ending : int { Running, EndedByStop, EndedByError, Closed };

// For the tests' hooks (testing/ThreadTesting.h).
std::atomic<std::size_t> gLiveQueues{0};
std::function<void()>& ReplayIdleHook() {
    static std::function<void()> hook; // the UI thread's only
    return hook;
}

} // namespace

// A ring with one writer (the worker) and one reader (the UI thread). Tail and Head count records
// pushed and replayed; each is written by one side only, on a line of its own.
struct TProgressQueue::State {
    State(std::function<void(const TProgressRecord&)> D, std::function<bool()> S, std::function<void()> E,
          std::size_t Capacity)
        : Deliver(std::move(D)), StopRequested(std::move(S)), OnEnded(std::move(E)), Ring(Capacity),
          Mask(Capacity - 1) {
        ++gLiveQueues;
    }
    ~State() { --gLiveQueues; }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::function<void(const TProgressRecord&)> Deliver;
    std::function<bool()> StopRequested;
    std::function<void()> OnEnded;
    std::vector<TProgressRecord> Ring;
    std::size_t Mask;
    std::size_t CachedHead = 0; // the worker's last look at Head
    std::exception_ptr Error;   // written before the replay ends by it

    alignas(64) std::atomic<std::size_t> Tail{0};
    alignas(64) std::atomic<std::size_t> Head{0};
    alignas(64) std::atomic<bool> Scheduled{false}; // a replay is posted, running or due to look again
    std::atomic<int> Ending{Running};
    std::atomic<bool> WorkerWaits{false};
    std::atomic<std::size_t> WakeAtOrBelow{0}; // records left waiting at which the worker is woken
    std::mutex Lock;
    std::condition_variable Changed;
    bool Replaying = false; // under Lock: the UI thread is in a replay and may call the routines
    bool LookArmed = false; // the UI thread's own: a look again is due

    void Wake() {
        std::lock_guard lock(Lock);
        Changed.notify_all();
    }

    // On the UI thread, into a replay (false once the replay has ended or the worker has closed the
    // queue) and out of it.
    bool Enter(bool In = true) {
        std::lock_guard lock(Lock);
        // Also refused to a replay from an event loop that a handler opened: the outer one goes on.
        if (In && (Ending.load() != Running || Replaying))
            return false;
        Replaying = In;
        Changed.notify_all();
        return true;
    }

    // On the UI thread; true when this call ended the replay.
    bool End(int How) {
        int running = Running;
        if (!Ending.compare_exchange_strong(running, How))
            return false;
        Wake();
        OnEnded();
        return true;
    }

    static void Replay(const std::shared_ptr<State>& Self) {
        State& s = *Self;
        if (!s.Enter())
            return;
        struct Leave {
            State& s;
            ~Leave() { s.Enter(false); }
        } leave{s};
        const auto sliceEnd = Clock::now() + kSlice;
        std::size_t head = s.Head.load(std::memory_order_relaxed);
        for (std::size_t n = 1;; ++n) {
            if (head == s.Tail.load(std::memory_order_acquire)) {
                if (n > 1 && QCoreApplication::instance()) {
                    // Still scheduled: the worker posts nothing meanwhile.
                    if (!std::exchange(s.LookArmed, true))
                        QTimer::singleShot(kLookAgain, [Self] {
                            Self->LookArmed = false;
                            Replay(Self);
                        });
                    return;
                }
                if (const auto& hook = ReplayIdleHook())
                    hook();
                // Sequentially consistent, against the worker's push and its look at Scheduled.
                s.Scheduled.store(false);
                if (s.Tail.load() == head || s.Scheduled.exchange(true))
                    return;
            }
            if (s.Ending.load() != Running || (s.StopRequested() && s.End(EndedByStop)))
                return;
            try {
                s.Deliver(s.Ring[head & s.Mask]);
            } catch (...) {
                s.Error = std::current_exception();
                s.End(EndedByError);
                return;
            }
            // Before the record counts as replayed: a worker that sees every record replayed must
            // also see a cancel made in the last one's handler.
            if (s.StopRequested() && s.End(EndedByStop))
                return;
            s.Head.store(++head);
            if (s.WorkerWaits.load() &&
                s.Tail.load(std::memory_order_relaxed) - head <= s.WakeAtOrBelow.load())
                s.Wake();
            if (n % kRecordsPerClockRead == 0 && Clock::now() >= sliceEnd) {
                HandOver::Post([Self] { Replay(Self); }); // still scheduled
                return;
            }
        }
    }

    // On the worker: sleeps until at most Left records wait to be replayed, or the replay has ended.
    static void WaitUntil(const std::shared_ptr<State>& Self, std::size_t Left) {
        State& s = *Self;
        const auto done = [&s, Left] {
            return s.Tail.load(std::memory_order_relaxed) - s.Head.load() <= Left ||
                   s.Ending.load() != Running;
        };
        if (done())
            return;
        HandOver::Post([Self] { Replay(Self); }); // now, not at its next look
        std::unique_lock lock(s.Lock);
        s.WakeAtOrBelow.store(Left);
        // Sequentially consistent, against the UI thread's step of Head and its look at WorkerWaits.
        s.WorkerWaits.store(true);
        s.Changed.wait(lock, done);
        s.WorkerWaits.store(false);
    }
};

TProgressQueue::TProgressQueue(std::function<void(const TProgressRecord&)> Deliver,
                               std::function<bool()> StopRequested, std::function<void()> OnEnded,
                               std::size_t Capacity)
    : FState(std::make_shared<State>(std::move(Deliver), std::move(StopRequested), std::move(OnEnded),
                                     Capacity)) {}

TProgressQueue::~TProgressQueue() {
    Close();
}

bool TProgressQueue::Push(const TProgressRecord& Record) {
    State& s = *FState;
    const std::size_t tail = s.Tail.load(std::memory_order_relaxed);
    if (tail - s.CachedHead > s.Mask) {
        State::WaitUntil(FState, s.Ring.size() / 2);
        s.CachedHead = s.Head.load(std::memory_order_acquire);
    }
    if (Ended())
        return false;
    s.Ring[tail & s.Mask] = Record;
    // Sequentially consistent, against the UI thread's clearing of Scheduled and its look at Tail.
    s.Tail.store(tail + 1);
    if (!s.Scheduled.load() && !s.Scheduled.exchange(true))
        HandOver::Post([self = FState] { State::Replay(self); });
    return true;
}

void TProgressQueue::Drain() {
    State::WaitUntil(FState, 0);
}

bool TProgressQueue::Ended() const noexcept {
    return FState->Ending.load(std::memory_order_acquire) != Running;
}

std::exception_ptr TProgressQueue::Error() const noexcept {
    return Ended() ? FState->Error : nullptr;
}

void TProgressQueue::Close() noexcept {
    State& s = *FState;
    std::unique_lock lock(s.Lock);
    s.Ending.store(Closed);
    s.Changed.wait(lock, [&s] { return !s.Replaying; });
    // The posted replay may hold the state a while longer; what the routines refer to may not last.
    s.Deliver = nullptr;
    s.StopRequested = nullptr;
    s.OnEnded = nullptr;
}

// Declared in testing/ThreadTesting.h, which only the tests' tv_thread_testing target offers.
void ThreadTesting::SetProgressReplayIdleHook(std::function<void()> Hook) {
    ReplayIdleHook() = std::move(Hook);
}

std::size_t ThreadTesting::LiveProgressQueues() noexcept {
    return gLiveQueues.load();
}
