#include "platform/core/HandOver.h"

#include "platform/core/CpuRelax.h"
#include "platform/core/ProcessorSearch.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Tuning of the hand-over to the UI thread. A blocking round trip (post a wake-up, the UI thread wakes,
// the caller sleeps and is woken again) costs 50-110 us; a download hands over after every 1025-byte
// chunk, so that alone would cap it near 16 MB/s. Both sides therefore watch for each other for a short
// while before they sleep, which brings a round trip down to 0.1-0.5 us (by where the two threads
// run) while both are free to run.
// - kUiWatch: the longest the UI thread, having run the queue dry, keeps watching for the next request
//   before it goes back to its event loop. It has to outlast the wake-up of a caller that fell asleep
//   (tens of us on a virtual machine), or a stream that stalled once never gets going again.
// - kUiSlice: the longest one wake-up may keep the UI thread serving requests; after that it goes back
//   to its event loop, so painting and input still get their turn during a fast download. A timer is
//   late by up to a slice and a repaint (which can take a few ms beside the web view).
// - kCallerWatch: the longest a caller watches for its request to be done before it sleeps; covers the
//   routines that finish quickly, which is nearly all of them, but not a repaint.
// Watching only pays while the other side answers within the watch. Each side therefore keeps score of
// how long the other side actually took (measured whether it watched or slept, so the score also
// recovers while it sleeps) and shortens its watch as misses pile up, down to none: on a loaded
// machine, or while the UI thread is busy painting, both sides sleep instead of burning a core.
// With a single usable CPU nobody watches: the other side cannot run while one side spins.
constexpr auto kUiWatch = std::chrono::microseconds(100);
constexpr auto kUiSlice = std::chrono::milliseconds(3);
constexpr auto kCallerWatch = std::chrono::microseconds(50);
// Pause instructions between two looks at the clock while watching.
constexpr int kPausesPerClockRead = 16;
// How long a watch spins before it makes way for the other side, when that shares its processor.
constexpr auto kSpinBeforeYield = std::chrono::microseconds(2);
// How often at most a caller moves off the UI thread's processor (see MoveOffProcessor).
constexpr auto kMoveInterval = std::chrono::milliseconds(2);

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

// Spins for at most Longest until Ready() holds; returns Ready(). The clock is first read only after a
// few looks, so a wait that ends at once costs no clock read; Since is then when the clock was read,
// or left as it was if Ready() came before that. A wait that goes on lets other threads run between
// looks when the other side last ran on this very processor (OtherCpu): it may be waiting for it.
template <typename Predicate, typename CpuOfOther>
bool WatchFor(Clock::duration Longest, Predicate Ready, CpuOfOther OtherCpu,
              std::optional<Clock::time_point>& Since) {
    const auto look = [&Ready] {
        for (int i = 0; i < kPausesPerClockRead; ++i) {
            if (Ready())
                return true;
            CpuRelax();
        }
        return false;
    };
    if (look())
        return true;
    Since = Clock::now();
    const auto until = *Since + Longest;
    const auto yieldFrom = *Since + kSpinBeforeYield;
    while (!look()) {
        const auto now = Clock::now();
        if (now >= until)
            return Ready();
        if (now >= yieldFrom && sched_getcpu() == OtherCpu())
            sched_yield();
    }
    return true;
}

// How many times callers have moved off the UI thread's processor, for the tests.
std::atomic<std::size_t> gMoves{0};

// Moves this thread onto one of the processors in To by leaving the others out of its set for a
// moment, which moves it at once; then takes its whole set Allowed back, so that it stays where it
// went without being tied there.
bool MoveWithin(const cpu_set_t& To, const cpu_set_t& Allowed) noexcept {
    if (sched_setaffinity(0, sizeof To, &To) != 0)
        return false;
    sched_setaffinity(0, sizeof Allowed, &Allowed);
    return true;
}

// Two threads that hand over to each other in a steady stream, and wake each other whenever one has
// slept, are put on one processor by the system's scheduler, which takes them for a pair that shares
// its data, and there they stay: neither keeps its processor busy, so nothing moves them apart. Each
// then waits for the other to give the processor up, and a download crawls at a few MB/s while the
// other processors idle. A caller that finds itself on the UI thread's processor therefore moves off
// it (MoveWithin). At most once per kMoveInterval, in case the system keeps bringing it back (every
// other processor busy).
void MoveOffProcessor(int Cpu) noexcept {
    thread_local Clock::time_point lastMove{};
    const auto now = Clock::now();
    if (now - lastMove < kMoveInterval)
        return;
    lastMove = now;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (Cpu < 0 || Cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
        !CPU_ISSET(Cpu, &allowed) || CPU_COUNT(&allowed) < 2)
        return;
    cpu_set_t others = allowed;
    CPU_CLR(Cpu, &others);
    if (MoveWithin(others, allowed))
        gMoves.fetch_add(1, std::memory_order_relaxed);
}

// The processors this thread may run on.
std::vector<int> AllowedProcessors() {
    std::vector<int> cpus;
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed))
                cpus.push_back(c);
    return cpus;
}

// Moves this thread onto processor Cpu, where its processor search wants it, the same way.
void MoveTo(int Cpu) noexcept {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (Cpu < 0 || Cpu >= CPU_SETSIZE || sched_getaffinity(0, sizeof allowed, &allowed) != 0 ||
        !CPU_ISSET(Cpu, &allowed))
        return;
    cpu_set_t only;
    CPU_ZERO(&only);
    CPU_SET(Cpu, &only);
    MoveWithin(only, allowed);
}

// How long to watch for the other side next time, from how long it took recently. A wait that ended
// within the longest watch is a hit (watching would have caught it), anything longer a miss. A hit
// earns one point, a miss costs four, so the watch drops to nothing once more than one wait in five
// misses and comes back once the other side answers promptly again. Used by one thread only.
//
// Once both sides have stopped watching, each waits for the other to wake up, so neither ever sees a
// prompt answer again, however free the machine has become since. So after kRetryAfter waits without
// watching, the watch is tried in full again: a few short watches lost on a machine that is still
// busy, against a download that would otherwise go on at a hundredth of its speed.
class WatchScore {
public:
    explicit WatchScore(Clock::duration Longest) : FLongest(Longest) {}

    Clock::duration Watch() const noexcept { return FLongest * FScore / kFull; }

    void Took(Clock::duration Waited) noexcept {
        if (FScore == 0 && ++FUnwatched >= kRetryAfter) {
            FUnwatched = 0;
            FScore = kFull;
            return;
        }
        if (Waited <= FLongest)
            Hit();
        else
            FScore = std::max(0, FScore - 4);
    }
    void Hit() noexcept { FScore = std::min(kFull, FScore + 1); }

private:
    static constexpr int kFull = 16;
    static constexpr int kRetryAfter = 256;
    Clock::duration FLongest;
    int FScore = kFull;
    int FUnwatched = 0; // waits without watching since the last retry
};

// A calling thread's request line: one per thread that calls, used for all of its calls, so that the
// caller and the UI thread hand one cache line back and forth. The routine is copied in, so the UI
// thread finds everything it needs on this line. Lines are never freed: a thread that ends gives its
// line back for the next, and the UI thread may still be watching it then (see Queue).
struct alignas(64) Request {
    // Finished and nobody watches; finished and the UI thread watches this line for the next request;
    // queued in the word; placed straight into this watched line.
    enum : int { Idle, Watched, Queued, Posted };

    std::function<void()> Method; // the routine's copy, emptied by the UI thread once it has run
    std::exception_ptr Error;     // what the routine raised; the caller takes it out, so empty between calls
    Request* Next = nullptr;
    std::atomic<int> State{Idle};
    std::atomic<int> Cpu{-1}; // where the caller last ran
};

// The routines waiting to run on the UI thread. Qt carries only the wake-up; the requests and their
// completion go through the atomics here.
//
// FWord holds the list of queued requests (the newest first) and, in its lowest bit, the claim "the UI
// thread will look at this word again": held by a posted wake-up that has not run yet, or by the UI
// thread while it watches for requests. A caller pushes its request and takes the claim in one step,
// and posts a wake-up only when the claim was free. The UI thread takes the whole list and drops the
// claim in one step, so the claim is never held while a routine runs: a nested event loop inside a
// routine is woken for the requests of other threads.
//
// While the UI thread watches after a routine, it also watches the request line of the caller it has just
// served (FWatched), and that caller's next request goes straight into its line (Watched to Posted, one
// step), without the word: a steady stream from one worker moves one cache line to and fro. The UI
// thread stops watching the line (Watched to Idle) before it runs any other routine and before it
// leaves; whichever of the two steps comes first wins, and a request that came first is served.
class Queue {
public:
    static Queue& Instance() {
        // Never destroyed: threads still running at exit may be blocked in it.
        static Queue* const instance = new Queue;
        return *instance;
    }

    // From a thread other than the UI thread: runs Method on the UI thread and waits for it.
    void Call(const std::function<void()>& Method) {
        Request& request = ThreadsRequest();
        request.Method = Method;
        int cpu = sched_getcpu();
        if (cpu == FUiCpu.load(std::memory_order_relaxed) && WatchingPays()) {
            MoveOffProcessor(cpu);
            cpu = sched_getcpu();
        }
        request.Cpu.store(cpu, std::memory_order_relaxed);
        WatchScore& score = CallerScore();
        const auto watch = WatchingPays() ? score.Watch() : Clock::duration::zero();
        // Where the caller runs counts only while both sides watch: a wake-up costs far more.
        ProcessorSearch& search = CallerSearch();
        const bool timed = watch > Clock::duration::zero() && search.TimeThisCall();
        const auto posted = timed ? Clock::now() : Clock::time_point{};
        FPushed.fetch_add(1, std::memory_order_relaxed);
        int watched = Request::Watched;
        if (request.State.load(std::memory_order_relaxed) != Request::Watched ||
            !request.State.compare_exchange_strong(watched, Request::Posted)) {
            request.State.store(Request::Queued, std::memory_order_relaxed);
            if (!Push(request))
                PostWake();
        }
        std::optional<Clock::time_point> since;
        const auto uiCpu = [this] { return FUiCpu.load(std::memory_order_relaxed); };
        if (watch > Clock::duration::zero() &&
            WatchFor(
                watch, [&request] { return Finished(request); }, uiCpu, since)) {
            score.Hit();
        } else {
            if (!since)
                since = Clock::now();
            Sleep(request);
            score.Took(Clock::now() - *since);
        }
        if (timed) {
            try {
                const auto now = Clock::now();
                const int to = search.Took(now - posted, cpu, uiCpu(), now, AllowedProcessors);
                if (to >= 0)
                    MoveTo(to);
            } catch (const std::bad_alloc&) {
                // No room to keep its times: the caller stays where it is.
            }
        }
        if (request.Error)
            std::rethrow_exception(std::exchange(request.Error, nullptr));
    }

    // On the UI thread: runs the queued requests, for at most one slice. MayWatch: keep watching for
    // more requests for a while once there are none.
    void Serve(bool MayWatch) {
        auto now = Clock::now();
        const auto sliceEnd = now + kUiSlice;
        const bool mayWatch = MayWatch && WatchingPays();
        NoteUiCpu();
        bool caught = false; // the requests now in the word came while the UI thread watched
        bool owner = false;  // the UI thread holds the claim
        for (;;) {
            if (Take(caught ? std::nullopt : std::optional(now)))
                owner = false;
            while (FPending) {
                // Nothing is watched while a routine runs: it may open an event loop of its own.
                Unwatch();
                Request* request = FPending;
                FPending = request->Next;
                // A routine that opens an event loop of its own must not hold up the ones after it.
                if (FPending)
                    PostWake();
                now = Run(*request, mayWatch && !FPending, owner);
                if (now >= sliceEnd) {
                    // Requests still taken got their wake-up before this routine; one that came into
                    // the watched line gets its own.
                    if (Unwatch())
                        PostWake();
                    Release(owner);
                    return;
                }
                if (!FPending && Take(now))
                    owner = false;
            }
            caught = false;
            const auto watch = mayWatch ? std::min<Clock::duration>(FUiScore.Watch(), sliceEnd - now)
                                        : Clock::duration::zero();
            if (!owner) {
                if (watch <= Clock::duration::zero()) {
                    if (Unwatch())
                        continue;
                    return; // whoever queues next posts a wake-up
                }
                std::uintptr_t expected = 0;
                if (!FWord.compare_exchange_strong(expected, kClaim))
                    continue; // requests came in just now
                owner = true;
            }
            std::optional<Clock::time_point> since;
            const auto arrived = [this] {
                return FWord.load(std::memory_order_relaxed) != kClaim ||
                       (FWatched && FWatched->State.load(std::memory_order_relaxed) != Request::Watched);
            };
            const auto partnerCpu = [this] { return FPartnerCpu; };
            if (watch > Clock::duration::zero() && WatchFor(watch, arrived, partnerCpu, since)) {
                caught = true;
                TakeWatched();
                continue;
            }
            if (Unwatch()) {
                caught = true;
                continue;
            }
            std::uintptr_t expected = kClaim;
            if (FWord.compare_exchange_strong(expected, 0))
                return;
            caught = true; // came at the last moment, and found the claim held: no wake-up was posted
        }
    }

    std::size_t Pending() const noexcept {
        const std::size_t served = FServed.load(); // first: both only grow
        return FPushed.load() - served;
    }

    // Each calling thread keeps its own score: a download's worker learns from its own waits.
    static WatchScore& CallerScore() noexcept {
        thread_local WatchScore score(kCallerWatch);
        return score;
    }
    // And looks for its own processor.
    static ProcessorSearch& CallerSearch() noexcept {
        thread_local ProcessorSearch search;
        return search;
    }
    // On the UI thread only.
    const WatchScore& UiScore() const noexcept { return FUiScore; }

private:
    static constexpr std::uintptr_t kClaim = 1;

    Queue() = default;

    static bool Finished(const Request& request) noexcept {
        return request.State.load(std::memory_order_acquire) <= Request::Watched;
    }

    // This thread's request line, taken from the lines given back by threads that ended, or new.
    Request& ThreadsRequest() {
        struct Lease {
            Request* Line = nullptr;
            ~Lease() {
                if (Line)
                    Queue::Instance().GiveBack(Line);
            }
        };
        thread_local Lease lease;
        if (!lease.Line) {
            std::lock_guard lock(FSpareLock);
            if (FSpare.empty()) {
                lease.Line = new Request;
            } else {
                lease.Line = FSpare.back();
                FSpare.pop_back();
            }
        }
        return *lease.Line;
    }

    // The line stays as it is, watched or not: the next thread to take it may post into it.
    void GiveBack(Request* Line) noexcept {
        try {
            std::lock_guard lock(FSpareLock);
            FSpare.push_back(Line);
        } catch (...) {
            // Out of memory: the line stays unused.
        }
    }

    // On the UI thread: publishes where it runs, for callers to look at on every call; written only
    // when it changes, so that the line stays in their caches.
    void NoteUiCpu() noexcept {
        const int cpu = sched_getcpu();
        if (FUiCpu.load(std::memory_order_relaxed) != cpu)
            FUiCpu.store(cpu, std::memory_order_relaxed);
    }

    // On the UI thread: stops watching the caller's line. Returns whether a request came into it first;
    // it then waits in FPending, behind the ones there.
    bool Unwatch() noexcept {
        Request* line = std::exchange(FWatched, nullptr);
        if (!line)
            return false;
        int watched = Request::Watched;
        if (line->State.compare_exchange_strong(watched, Request::Idle))
            return false;
        Append(line);
        return true;
    }

    // On the UI thread, after watching: a request that came into the watched line joins FPending.
    void TakeWatched() noexcept {
        if (FWatched && FWatched->State.load(std::memory_order_acquire) == Request::Posted) {
            Append(std::exchange(FWatched, nullptr));
            FUiScore.Hit();
        }
    }

    void Append(Request* request) noexcept {
        request->Next = nullptr;
        AppendList(request);
    }

    // Puts the list that starts at First behind the requests in FPending.
    void AppendList(Request* First) noexcept {
        Request** tail = &FPending;
        while (*tail)
            tail = &(*tail)->Next;
        *tail = First;
    }

    static Request* ListOf(std::uintptr_t Word) noexcept {
        return reinterpret_cast<Request*>(Word & ~kClaim);
    }

    // Queues the request and takes the claim; returns whether the claim was held already.
    bool Push(Request& request) noexcept {
        std::uintptr_t word = FWord.load(std::memory_order_relaxed);
        do
            request.Next = ListOf(word);
        while (!FWord.compare_exchange_weak(word, reinterpret_cast<std::uintptr_t>(&request) | kClaim,
                                            std::memory_order_seq_cst, std::memory_order_relaxed));
        return (word & kClaim) != 0;
    }

    // On the UI thread: moves the queued requests, oldest first, behind the ones taken earlier, and
    // drops the claim. Looked: when the UI thread looked, if the requests did not come while it
    // watched; the score learns from how long it had been since the last routine finished.
    // Returns whether it took any, and with them the claim.
    bool Take(std::optional<Clock::time_point> Looked) {
        // Sequentially consistent, against a caller's push and its look at FWakePosted.
        if (ListOf(FWord.load()) == nullptr)
            return false;
        Request* newest = ListOf(FWord.exchange(0, std::memory_order_acquire));
        Request* oldest = nullptr;
        while (newest) {
            Request* next = newest->Next;
            newest->Next = oldest;
            oldest = newest;
            newest = next;
        }
        AppendList(oldest);
        if (!Looked)
            FUiScore.Hit();
        else if (FLastFinished)
            FUiScore.Took(std::max(Clock::duration::zero(), *Looked - *FLastFinished));
        return true;
    }

    // Returns when the routine finished. Reclaim: the UI thread goes on watching; it takes the claim
    // before the caller learns that its routine is done, so that the caller's next request finds the
    // claim held and posts no wake-up (Owner is set when the claim was free), and it watches the
    // caller's line for that request.
    Clock::time_point Run(Request& request, bool Reclaim, bool& Owner) noexcept {
        FServed.store(FServed.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        FPartnerCpu = request.Cpu.load(std::memory_order_relaxed);
        try {
            request.Method();
        } catch (...) {
            request.Error = std::current_exception();
        }
        // The copy goes here, before the caller learns that it is done: what it holds must not outlive
        // the call, and the caller then writes nothing more into the line the UI thread goes on
        // watching. A store into that line would have to win it back from the UI thread first, and the
        // caller's next atomic step would wait for that.
        request.Method = nullptr;
        if (Reclaim && !Owner)
            Owner = (FWord.fetch_or(kClaim) & kClaim) == 0;
        if (Reclaim)
            FWatched = &request;
        // Sequentially consistent, against the sleeper's count in Sleep.
        request.State.store(Reclaim ? Request::Watched : Request::Idle);
        // From here on the caller may go on and post its next request.
        if (FSleepers.load() > 0) {
            FWakeEpoch.fetch_add(1);
            FWakeEpoch.notify_all();
        }
        const auto finished = Clock::now();
        FLastFinished = finished;
        return finished;
    }

    // The caller's side of the completion once watching is over: either the caller sees it finished, or the
    // UI thread sees the caller counted and moves the epoch on.
    void Sleep(const Request& request) {
        FSleepers.fetch_add(1);
        for (;;) {
            const std::uint32_t epoch = FWakeEpoch.load();
            if (request.State.load() <= Request::Watched)
                break;
            FWakeEpoch.wait(epoch);
        }
        FSleepers.fetch_sub(1);
    }

    // On the UI thread, leaving: gives up the claim it holds, or passes it to a posted wake-up when
    // requests came in under it.
    void Release(bool Owner) {
        std::uintptr_t expected = kClaim;
        if (Owner && !FWord.compare_exchange_strong(expected, 0))
            PostWake();
    }

    // A caller found the claim free and took it (or the UI thread passes its own on, or leaves taken
    // requests behind): the wake-up it posts carries the claim. One wake-up at a time is enough, as
    // each serves whatever is queued when it runs; more would each hold the event loop up for a slice.
    void PostWake() {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) {
            // Nobody to wake: the request stays queued and the next caller tries again.
            FWord.fetch_and(~kClaim);
            return;
        }
        // Sequentially consistent, against the wake-up's own clearing before it looks at the word.
        if (FWakePosted.exchange(true))
            return;
        // The flag is cleared when the wake-up starts, or when Qt drops it unrun (its application
        // destroyed first), so that a later application still gets wake-ups. The ticket lives in the
        // functor Qt keeps for the call, so only the thread that runs or drops the call touches it
        // once it is posted; the copies it was moved out of on the way are disarmed.
        struct Ticket {
            bool Armed = true;
            Ticket() = default;
            Ticket(Ticket&& Other) noexcept : Armed(std::exchange(Other.Armed, false)) {}
            Ticket& operator=(Ticket&&) = delete;
            ~Ticket() {
                if (Armed)
                    Queue::Instance().FWakePosted.store(false);
            }
        };
        QMetaObject::invokeMethod(
            app,
            [ticket = Ticket{}]() mutable {
                ticket.Armed = false;
                Queue& handOver = Queue::Instance();
                handOver.FWakePosted.store(false);
                handOver.Serve(true);
            },
            Qt::QueuedConnection);
    }

    alignas(64) std::atomic<std::uintptr_t> FWord{0};
    // Callers only: a line that stays with them.
    alignas(64) std::atomic<std::size_t> FPushed{0};
    alignas(64) std::atomic<int> FSleepers{0};
    std::atomic<std::uint32_t> FWakeEpoch{0};
    std::atomic<bool> FWakePosted{false}; // a wake-up is queued in Qt and has not started yet
    std::mutex FSpareLock;
    std::vector<Request*> FSpare; // lines of threads that ended

    // Where the UI thread serves: written by it, read by callers on every call.
    alignas(64) std::atomic<int> FUiCpu{-1};
    // The UI thread's own.
    alignas(64) std::atomic<std::size_t> FServed{0};
    int FPartnerCpu = -1;        // where the caller of the last routine ran
    Request* FPending = nullptr; // taken from the word, not yet run, oldest first
    Request* FWatched = nullptr; // the caller's line watched for its next request
    std::optional<Clock::time_point> FLastFinished;
    WatchScore FUiScore{kUiWatch};
};

} // namespace

namespace HandOver {

void Call(const std::function<void()>& Method) {
    Queue::Instance().Call(Method);
}

void Serve(bool MayWatch) {
    Queue::Instance().Serve(MayWatch);
}

std::size_t Pending() noexcept {
    return Queue::Instance().Pending();
}

bool Watches() noexcept {
    return WatchingPays();
}

std::chrono::nanoseconds CallerWatch() noexcept {
    return Queue::CallerScore().Watch();
}

std::chrono::nanoseconds UiWatch() noexcept {
    return Queue::Instance().UiScore().Watch();
}

std::size_t Moves() noexcept {
    return gMoves.load(std::memory_order_relaxed);
}

} // namespace HandOver
