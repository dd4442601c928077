#pragma once
// The engine's source of "now". The protocol's time stamps, the remaining-time
// estimator and the session clock read the time through it, so that tests can
// give them the moments they need.

#include <QDateTime>
#include <functional>

using NowSource = std::function<QDateTime()>;

// The local date and time of this moment.
inline QDateTime SystemNow()
{
    return QDateTime::currentDateTime();
}

// The local date and time of day of this moment as the wall clock shows
// them, for time stamps written many times a second. The offset from UTC is
// looked up once a minute instead of at every call (each look-up reads the
// time-zone file's state again); time zones change their offset on whole
// minutes only.
struct WallClock {
    QDate date;
    QTime time;
};
WallClock LocalWallClockNow();
inline QTime LocalTimeOfDayNow()
{
    return LocalWallClockNow().time;
}
