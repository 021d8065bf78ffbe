#include "platform/core/FileWriteBehind.h"

#include "platform/core/SpareBuffers.h"

#include <algorithm>
#include <pthread.h>

FileWriteBehind::FileWriteBehind(Output Out, std::size_t Depth, Stalled OnStall,
                                 std::chrono::milliseconds StallTime)
    : FOut(std::move(Out)), FOnStall(std::move(OnStall)), FStallTime(StallTime),
      FDepth(std::max<std::size_t>(Depth, 1)), FWakeAt(std::max<std::size_t>(FDepth / 2, 1)),
      FThread([this] { Run(); }) {}

FileWriteBehind::~FileWriteBehind() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FQueued.notify_one();
    FThread.join();
    for (std::vector<char>& buffer : FSpare)
        SpareBuffers::Give(buffer);
}

bool FileWriteBehind::Submit(std::vector<char>& Full) {
    std::unique_lock lock(FLock);
    FWritten.wait(lock, [this] { return FFailed || FQueue.size() < FDepth; });
    if (FFailed)
        return false;
    std::vector<char> empty;
    if (!FSpare.empty()) {
        empty = std::move(FSpare.back());
        FSpare.pop_back();
    } else {
        empty = SpareBuffers::Take(Full.capacity());
    }
    FQueue.push_back(std::move(Full));
    Full = std::move(empty);
    const bool wake = !FWriting && FQueue.size() == FWakeAt;
    lock.unlock();
    if (wake)
        FQueued.notify_one();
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
    if (FArmed || FStop)
        return;
    FArmed = true;
    FArmedUntil = std::chrono::steady_clock::now() + FStallTime;
    const bool wake = !FWriting;
    lock.unlock();
    if (wake)
        FQueued.notify_one(); // from its untimed wait to a timed one
}

void FileWriteBehind::Run() {
    pthread_setname_np(pthread_self(), "file write");
    std::unique_lock lock(FLock);
    const auto ready = [this] {
        return FStop || (!FQueue.empty() && (FDrainAsked || FQueue.size() >= FWakeAt));
    };
    for (;;) {
        if (!FArmed) {
            FQueued.wait(lock, [&] { return ready() || FArmed; });
        } else if (!FQueued.wait_until(lock, FArmedUntil, ready)) {
            // The time is up with nothing to write: the owner writes out what it holds back. Unarmed
            // first, so that the owner may arm it again from the call-back on.
            FArmed = false;
            if (FFailed)
                continue; // nothing more is written
            lock.unlock();
            const StallResult result = FOnStall();
            lock.lock();
            if (result == StallResult::Busy && !FArmed) {
                // The owner is in the middle of a write; look again shortly.
                FArmed = true;
                FArmedUntil = std::chrono::steady_clock::now() +
                              std::max(FStallTime / 10, std::chrono::milliseconds(1));
            } else if (result == StallResult::Failed) {
                FFailed = true;
                FQueue.clear();
                FWritten.notify_all();
            }
            continue;
        }
        if (FQueue.empty()) {
            if (FStop)
                return; // stopped, with everything written
            continue;
        }
        // Once awake, on until nothing waits.
        while (!FQueue.empty()) {
            std::vector<char> buffer = std::move(FQueue.front());
            FQueue.pop_front();
            FWriting = true;
            lock.unlock();
            const bool stored = FOut(buffer.data(), buffer.size());
            buffer.clear();
            lock.lock();
            FWriting = false;
            FSpare.push_back(std::move(buffer));
            if (!stored) {
                FFailed = true;
                FQueue.clear();
            }
            // A filling thread that waits for room is woken once half the queue is free, not for each
            // buffer.
            if (FFailed || Idle() || FQueue.size() <= FDepth / 2)
                FWritten.notify_all();
        }
        FDrainAsked = false;
    }
}
