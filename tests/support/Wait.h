#pragma once
// Bounded waits for tests that run on the UI thread: events keep being processed while waiting.

#include <chrono>
#include <functional>

namespace tvtest {

using namespace std::chrono_literals;

// Processes the UI thread's events until Done() holds or Timeout passes; returns Done().
bool ProcessEventsUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = 10s);

} // namespace tvtest
