#include "platform/core/Messages.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

namespace Messages {

namespace {

// Enough for any real backlog; a stream of events that never dries up must not keep the caller here.
constexpr int kMaxRounds = 1000;

} // namespace

void ProcessMessages() {
    if (!QCoreApplication::instance())
        return;
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    for (int round = 0; round < kMaxRounds; ++round) {
        QCoreApplication::sendPostedEvents();
        // Same as QCoreApplication::processEvents, which does not say whether anything was done.
        if (!dispatcher || !dispatcher->processEvents(QEventLoop::AllEvents))
            break;
    }
}

void WaitAndProcessMessages() {
    if (!QCoreApplication::instance())
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

} // namespace Messages
