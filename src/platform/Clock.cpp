#include "platform/Clock.h"

#include <limits>

WallClock LocalWallClockNow()
{
    constexpr qint64 kMinute = 60 * 1000;
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    const qint64 thisMinute = utc >= 0 ? utc / kMinute : (utc - kMinute + 1) / kMinute;
    if (thisMinute != minute) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(thisMinute * kMinute, Qt::LocalTime).offsetFromUtc()) * 1000;
        minute = thisMinute;
    }
    // The wall clock's reading as if it were UTC: no time zone is asked.
    const QDateTime wall = QDateTime::fromMSecsSinceEpoch(utc + offsetMs, Qt::UTC);
    return {wall.date(), wall.time()};
}
