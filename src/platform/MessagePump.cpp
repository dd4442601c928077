/*
 * Runs the Qt event loop by hand while a caller waits. processPending handles the queued events
 * once, waitFor loops until its predicate holds or a deadline passes, and pause is waitFor with
 * its own deadline and an optional stop test. Without a QCoreApplication, no events are handled.
 */
#include "platform/MessagePump.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace pump {

void processPending()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    if (done())
        return true;
    if (!QCoreApplication::instance())
        return false;
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    QTimer tick;
    // The running timer posts an event every 10 ms, so the blocking processEvents call returns and
    // done() is checked even when nothing else happens.
    tick.start(10);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

bool pause(int ms, const std::function<bool()>& stop)
{
    const QDeadlineTimer deadline(ms);
    // Wakes the wait at the deadline itself rather than at the next tick.
    QTimer end;
    end.setTimerType(Qt::PreciseTimer);
    end.setSingleShot(true);
    end.start(ms);
    waitFor([&] { return deadline.hasExpired() || (stop && stop()); }, -1);
    return deadline.hasExpired() && !(stop && stop());
}

} // namespace pump
