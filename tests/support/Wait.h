#pragma once
// Bounded waits for tests that run on the UI thread: events keep being processed while waiting, and a
// wait ends as soon as what it waits for holds, or can no longer come.

#include <chrono>
#include <functional>
#include <string>

namespace tvtest {

using namespace std::chrono_literals;

// Says why a wait can end at once: what it waits for can no longer come. Empty while waiting on makes
// sense.
using HopelessCheck = std::function<std::string()>;

// Processes the UI thread's events until Done() holds or Timeout passes; returns Done(). A check that
// a scope has installed (ScopedHopelessCheck) ends it early, as a test failure with its reason.
bool ProcessEventsUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout = 10s);
// As above; Hopeless() also ends the wait early, as Done() does, and what it says is no failure of its
// own: the caller looks at what it waited for. For a wait that some other state makes pointless (the
// text of a download's end, once the download has ended without it).
bool ProcessEventsUntil(const std::function<bool()>& Done, const std::function<bool()>& Hopeless,
                        std::chrono::milliseconds Timeout);

// While it lives, every wait above on this thread also asks Check after each turn of events, and ends
// with a test failure that gives its reason once it says something. For a fixture, whose tests all
// wait on the same machinery (the UI thread's hand-over).
class ScopedHopelessCheck {
public:
    explicit ScopedHopelessCheck(HopelessCheck Check);
    ~ScopedHopelessCheck();
    ScopedHopelessCheck(const ScopedHopelessCheck&) = delete;
    ScopedHopelessCheck& operator=(const ScopedHopelessCheck&) = delete;

private:
    HopelessCheck FSaved;
};

} // namespace tvtest
