#include "platform/core/FileWriteBehind.h"

#include "platform/core/SpareBuffers.h"
#include "platform/core/testing/FileStreamTesting.h"

#include <algorithm>
#include <atomic>
#include <pthread.h>

namespace {

// What a test has run on the writing thread at each stall, between letting go of the lock and the
// call-back (FileStreamTesting::SetBeforeStall); the flag spares the program the lock.
std::atomic<bool> BeforeStallSet{false};
std::mutex BeforeStallLock;
std::function<void()> BeforeStall;

void RunBeforeStall() {
    if (!BeforeStallSet.load(std::memory_order_relaxed))
        return;
    std::function<void()> hook;
    {
        std::lock_guard lock(BeforeStallLock);
        hook = BeforeStall;
    }
    if (hook)
        hook();
}

} // namespace

FileWriteBehind::FileWriteBehind(Output Out, std::size_t Depth, Stalled OnStall,
                                 std::chrono::milliseconds StallTime, Taken OnTaken)
    : FOut(std::move(Out)), FOnStall(std::move(OnStall)), FOnTaken(std::move(OnTaken)), FStallTime(StallTime),
      FDepth(std::max<std::size_t>(Depth, 1)), FWakeAt(std::max<std::size_t>(FDepth / 2, 1)) {
    if (FOnTaken)
        FTakeThread = std::thread([this] { RunTaken(); });
    try {
        FThread = std::thread([this] { Run(); });
    } catch (...) {
        StopTaken();
        throw;
    }
}

FileWriteBehind::~FileWriteBehind() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FQueued.notify_one();
    FThread.join();
    StopTaken(); // after the writing thread, which may still hand it pieces
    for (std::vector<char>& buffer : FSpare)
        SpareBuffers::Give(buffer);
}

// Under FLock: Bytes to the back of the queue, and an empty buffer of its capacity in its place.
void FileWriteBehind::Queue(std::vector<char>& Bytes, std::uint64_t At) {
    std::vector<char> empty;
    if (!FSpare.empty()) {
        empty = std::move(FSpare.back());
        FSpare.pop_back();
    } else {
        empty = SpareBuffers::Take(Bytes.capacity());
    }
    FQueue.push_back({std::move(Bytes), At});
    Bytes = std::move(empty);
}

bool FileWriteBehind::Submit(std::vector<char>& Full, std::uint64_t At) {
    std::unique_lock lock(FLock);
    FWritten.wait(lock, [this] { return FFailed || FQueue.size() < FDepth; });
    if (FFailed)
        return false;
    Queue(Full, At);
    const bool wake = !FWriting && FQueue.size() == FWakeAt;
    lock.unlock();
    if (wake)
        FQueued.notify_one();
    return true;
}

bool FileWriteBehind::SubmitFromStall(std::vector<char>& Part, std::uint64_t At) {
    std::lock_guard lock(FLock);
    if (FFailed)
        return false;
    Queue(Part, At);
    FDrainAsked = true;
    return true;
}

bool FileWriteBehind::Drain(std::chrono::milliseconds Limit) {
    std::unique_lock lock(FLock);
    if (!FQueue.empty() && !FDrainAsked) {
        FDrainAsked = true;
        FQueued.notify_one();
    }
    const auto drained = [this] { return FFailed || Idle(); };
    if (Limit == std::chrono::milliseconds::max())
        FWritten.wait(lock, drained);
    else if (!FWritten.wait_for(lock, Limit, drained))
        return false;
    return !FFailed;
}

void FileWriteBehind::Arm() {
    if (!FOnStall)
        return;
    std::unique_lock lock(FLock);
    if (FStop)
        return;
    // A thread in a timed wait finds the later time when that wait ends; only an untimed one is woken.
    const bool wake = !FArmed && !FWriting;
    FArmed = true;
    FArmedUntil = std::chrono::steady_clock::now() + FStallTime;
    lock.unlock();
    if (wake)
        FQueued.notify_one(); // from its untimed wait to a timed one
}

// Ends the digest thread, once it has taken every piece handed to it.
void FileWriteBehind::StopTaken() noexcept {
    if (!FTakeThread.joinable())
        return;
    {
        std::lock_guard lock(FLock);
        FTakeStop = true;
    }
    FStored.notify_one();
    FTakeThread.join();
}

void FileWriteBehind::RunTaken() {
    pthread_setname_np(pthread_self(), "file digest");
    std::unique_lock lock(FLock);
    for (;;) {
        FStored.wait(lock, [this] { return FTakeStop || !FToTake.empty(); });
        if (FToTake.empty())
            return; // stopped, with everything taken
        std::vector<char> bytes = std::move(FToTake.front());
        FToTake.pop_front();
        FTaking = true;
        lock.unlock();
        FOnTaken(bytes.data(), bytes.size());
        bytes.clear();
        lock.lock();
        FTaking = false;
        FSpare.push_back(std::move(bytes));
        FTakeRoom.notify_one();
        if (Idle())
            FWritten.notify_all();
    }
}

// Under Lock, on the writing thread: a stored piece goes to the digest thread, once fewer than Depth
// wait for it.
void FileWriteBehind::HandToTaken(std::unique_lock<std::mutex>& Lock, std::vector<char>&& Stored) {
    FTakeRoom.wait(Lock, [this] { return FToTake.size() < FDepth; });
    const bool wake = FToTake.empty();
    FToTake.push_back(std::move(Stored));
    if (wake)
        FStored.notify_one();
}

void FileWriteBehind::Run() {
    pthread_setname_np(pthread_self(), "file write");
    std::unique_lock lock(FLock);
    const auto ready = [this] {
        return FStop || (!FQueue.empty() && (FDrainAsked || FQueue.size() >= FWakeAt));
    };
    for (;;) {
        if (ready()) {
            if (FQueue.empty())
                return; // stopped, with everything written
            WriteQueued(lock);
        } else if (!FArmed) {
            FQueued.wait(lock, [&] { return ready() || FArmed; });
        } else if (const auto until = FArmedUntil; std::chrono::steady_clock::now() < until) {
            // Arm may move the time on meanwhile: looked at again when this wait ends.
            FQueued.wait_until(lock, until, ready);
        } else {
            CallStalled(lock);
        }
    }
}

// The time is up with nothing to write: the owner hands over what it holds back, to be written next.
void FileWriteBehind::CallStalled(std::unique_lock<std::mutex>& Lock) {
    // Unarmed first, so that the owner may arm it again from the call-back on.
    FArmed = false;
    if (FFailed)
        return; // nothing more is written
    Lock.unlock();
    RunBeforeStall();
    const StallResult result = FOnStall();
    Lock.lock();
    if (result == StallResult::Busy && !FArmed) {
        // The owner is in the middle of a write; look again shortly.
        FArmed = true;
        FArmedUntil =
            std::chrono::steady_clock::now() + std::max(FStallTime / 10, std::chrono::milliseconds(1));
    }
}

// Once awake, on until nothing waits, oldest first.
void FileWriteBehind::WriteQueued(std::unique_lock<std::mutex>& Lock) {
    while (!FQueue.empty()) {
        Piece piece = std::move(FQueue.front());
        FQueue.pop_front();
        FWriting = true;
        Lock.unlock();
        const bool stored = FOut(piece.bytes.data(), piece.bytes.size(), piece.at);
        Lock.lock();
        // Still writing until the piece is handed on: a Drain must not find the thread idle while it
        // waits for room among the stored pieces.
        if (stored && FOnTaken) {
            HandToTaken(Lock, std::move(piece.bytes));
        } else {
            piece.bytes.clear();
            FSpare.push_back(std::move(piece.bytes));
        }
        FWriting = false;
        if (!stored) {
            FFailed = true;
            FQueue.clear();
        }
        // A filling thread that waits for room is woken once half the queue is free, not for each
        // piece.
        if (FFailed || Idle() || FQueue.size() <= FDepth / 2)
            FWritten.notify_all();
    }
    FDrainAsked = false;
}

// The writing thread's hook for the tests, declared in testing/FileStreamTesting.h (included above, so
// that a definition that does not match its declaration does not compile); only tests call it.
namespace FileStreamTesting {

void SetBeforeStall(std::function<void()> Hook) {
    std::lock_guard lock(BeforeStallLock);
    BeforeStall = std::move(Hook);
    BeforeStallSet.store(static_cast<bool>(BeforeStall), std::memory_order_relaxed);
}

} // namespace FileStreamTesting
