#include "platform/Clock.h"

#include <limits>

QTime LocalTimeOfDayNow()
{
    constexpr qint64 kMinute = 60 * 1000;
    constexpr qint64 kDay = 24 * 60 * kMinute;
    thread_local qint64 minute = std::numeric_limits<qint64>::min();
    thread_local qint64 offsetMs = 0;
    const qint64 utc = QDateTime::currentMSecsSinceEpoch();
    const qint64 thisMinute = utc >= 0 ? utc / kMinute : (utc - kMinute + 1) / kMinute;
    if (thisMinute != minute) {
        offsetMs = qint64(QDateTime::fromMSecsSinceEpoch(thisMinute * kMinute, Qt::LocalTime).offsetFromUtc()) * 1000;
        minute = thisMinute;
    }
    const qint64 local = ((utc + offsetMs) % kDay + kDay) % kDay;
    return QTime::fromMSecsSinceStartOfDay(int(local));
}
