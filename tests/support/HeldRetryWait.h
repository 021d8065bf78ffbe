#pragma once
// The download worker's waits before another attempt, held while this lives until the test lets them
// go (and at most 20 s, so that a row that fails still ends).

#include "download/Retry.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tvtest {

class HeldRetryWait {
public:
    HeldRetryWait() {
        RetryTesting::SetWaitHook([this](std::chrono::milliseconds) {
            std::unique_lock lock(FMutex);
            return FWake.wait_for(lock, std::chrono::seconds(20), [this] { return FReleased; });
        });
    }
    ~HeldRetryWait() {
        Release();
        RetryTesting::SetWaitHook(nullptr);
    }
    HeldRetryWait(const HeldRetryWait&) = delete;
    HeldRetryWait& operator=(const HeldRetryWait&) = delete;
    void Release() {
        std::lock_guard lock(FMutex);
        FReleased = true;
        FWake.notify_all();
    }

private:
    std::mutex FMutex;
    std::condition_variable FWake;
    bool FReleased = false;
};

} // namespace tvtest
