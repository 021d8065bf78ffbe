/*
 * Alternates short event-processing passes with brief sleeps, rechecking the caller's condition
 * between them.
 */
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>

namespace tvtest {

bool ProcessEventsUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout) {
    QDeadlineTimer deadline(Timeout);
    while (!Done()) {
        if (deadline.hasExpired())
            return Done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents returns at once when nothing is pending; without this sleep the loop would
        // spin.
        if (!Done())
            QThread::usleep(200);
    }
    return true;
}

} // namespace tvtest
