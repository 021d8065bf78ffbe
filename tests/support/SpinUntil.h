#pragma once
// A bounded wait that serves no events: for a worker thread, and for the UI thread while what it would
// serve must not run yet.

#include <chrono>
#include <functional>
#include <thread>

namespace tvtest {

// Spins (yielding the processor) until Done() holds or Timeout passes; returns Done().
inline bool SpinUntil(const std::function<bool()>& Done,
                      std::chrono::milliseconds Timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + Timeout;
    while (!Done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return Done();
        std::this_thread::yield();
    }
    return true;
}

} // namespace tvtest
