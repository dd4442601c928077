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
