#include "platform/core/FileWriteBehind.h"

#include "platform/core/SpareBuffers.h"

#include <pthread.h>

FileWriteBehind::FileWriteBehind(Output Out, std::size_t Depth)
    : FOut(std::move(Out)), FDepth(Depth < 2 ? 2 : Depth), FWakeAt(FDepth / 2), FThread([this] { Run(); }) {}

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

void FileWriteBehind::Run() {
    pthread_setname_np(pthread_self(), "file write");
    std::unique_lock lock(FLock);
    for (;;) {
        FQueued.wait(
            lock, [this] { return FStop || (!FQueue.empty() && (FDrainAsked || FQueue.size() >= FWakeAt)); });
        if (FQueue.empty())
            return; // stopped, with everything written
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
