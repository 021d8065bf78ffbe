/*
 * Waits by alternating short turns of the event loop with the caller's condition, and ends early
 * on the caller's own check or on the one the thread's innermost scope has put in Installed.
 */
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <gtest/gtest.h>
#include <utility>

namespace tvtest {

namespace {

thread_local HopelessCheck Installed;

} // namespace

bool ProcessEventsUntil(const std::function<bool()>& Done, const std::function<bool()>& Hopeless,
                        std::chrono::milliseconds Timeout) {
    QDeadlineTimer deadline(Timeout);
    while (!Done()) {
        // Done() is asked again because it may have come true since the loop's test. A zero
        // Timeout returns here before any events are processed.
        if (deadline.hasExpired() || (Hopeless && Hopeless()))
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Asked before Installed, so a wait fulfilled by this turn of events is not reported as a
        // failure.
        if (Done())
            return true;
        if (Installed) {
            if (const std::string why = Installed(); !why.empty()) {
                ADD_FAILURE() << "a wait ended early: " << why;
                return Done();
            }
        }
        QThread::usleep(200);
    }
    return true;
}

bool ProcessEventsUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
    return ProcessEventsUntil(Done, {}, Timeout);
}

// Keeps the outer scope's check for the destructor to put back, so nested scopes must end in
// reverse order, on the thread that made them.
ScopedHopelessCheck::ScopedHopelessCheck(HopelessCheck Check)
    : FSaved(std::exchange(Installed, std::move(Check))) {}

ScopedHopelessCheck::~ScopedHopelessCheck() {
    Installed = std::move(FSaved);
}

} // namespace tvtest
