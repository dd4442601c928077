/*
 * Keeps a Qt timer running only while the estimator is enabled and has a positive interval, and on
 * each tick turns the Total and Current byte counters and the time since enabling into a
 * remaining-time text for the display event. SetInterval and SetEnabled both rebuild the timer
 * through updateTimer, and SetEnabled also restarts the start time. The session clock is a plain
 * struct read through free functions, with a now source that can be replaced.
 */
#include "transfer/EstTimer.h"

#include <QTimerEvent>
#include <QtDebug>

#include <cmath>
#include <exception>

namespace {

constexpr qint64 kMsPerDay = 24LL * 60 * 60 * 1000;

} // namespace

QString SpanToClockText(qint64 ms)
{
    if (ms < 0)
        return QStringLiteral("00:00:00");
    // Whole days are dropped before splitting into hours, minutes and seconds: 90061000 ms (1 day,
    // 1 h, 1 min, 1 s) leaves 3661 s and shows 01:01:01.
    const qint64 seconds = (ms % kMsPerDay) / 1000;
    return QString::asprintf("%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

TmsEstTimer::TmsEstTimer(QObject* owner, NowSource now)
    : QObject(owner), now_(now ? std::move(now) : NowSource(SystemNow))
{
    setObjectName(QStringLiteral("msEstTimer1"));
    start_ = now_();
}

TmsEstTimer::~TmsEstTimer()
{
    enabled_ = false;
    updateTimer();
}

void TmsEstTimer::SetInterval(int ms)
{
    if (ms == interval_)
        return;
    interval_ = ms;
    updateTimer();
}

void TmsEstTimer::SetEnabled(bool enabled)
{
    if (enabled == enabled_)
        return;
    enabled_ = enabled;
    // The elapsed time counts from the latest switch, and disabling also clears both counters, so
    // a new run starts from zero.
    start_ = now_();
    if (!enabled) {
        Total = 0;
        Current = 0;
    }
    updateTimer();
}

void TmsEstTimer::updateTimer()
{
    // Any running timer is killed first, so a change of interval or enabling never leaves two
    // timers firing.
    if (timerId_ != 0) {
        killTimer(timerId_);
        timerId_ = 0;
    }
    if (interval_ > 0 && enabled_) {
        timerId_ = startTimer(interval_);
        if (timerId_ == 0)
            qWarning().noquote() << QStringLiteral("Nicht genügend Timer verfügbar (%1)").arg(objectName());
    }
}

void TmsEstTimer::timerEvent(QTimerEvent* event)
{
    // Events from other timers started on this object go on to the base class.
    if (event->timerId() != timerId_) {
        QObject::timerEvent(event);
        return;
    }
    // Errors from the display event are only logged, so they never leave the Qt event handler.
    try {
        Tick();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Fehler in der Restzeit-Anzeige: %1").arg(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        qWarning().noquote() << QStringLiteral("Fehler in der Restzeit-Anzeige");
    }
}

void TmsEstTimer::ResetCounter()
{
    Total = 0;
    Current = 0;
}

int TmsEstTimer::GetPercent() const
{
    if (Total <= 0 || Current <= 0)
        return 0;
    // Current 333 of Total 1000 gives 33.3, rounded to 33; a Current above Total is capped at 100.
    const double percent = std::round(static_cast<double>(Current) * 100.0 / static_cast<double>(Total));
    if (!std::isfinite(percent))
        return 0;
    return percent >= 100.0 ? 100 : static_cast<int>(percent);
}

QString TmsEstTimer::RemainingText(qint64 total, qint64 current, qint64 elapsedMs)
{
    // Scales the elapsed time by total/current and subtracts what has passed: total 1000, current
    // 250 and 10000 ms elapsed give an estimate of 40000 and 30000 ms left, 00:00:30. With current
    // 0 the result is negative and shows 00:00:00.
    const double estimate = current > 0 ? static_cast<double>(total) * static_cast<double>(elapsedMs)
                                              / static_cast<double>(current)
                                        : 0.0;
    const double remaining = std::round(estimate) - static_cast<double>(elapsedMs);
    // Infinite or huge values would not fit the cast to qint64, so they show as 00:00:00.
    if (!std::isfinite(remaining) || std::fabs(remaining) > 9.0e15)
        return QStringLiteral("00:00:00");
    return SpanToClockText(static_cast<qint64>(remaining));
}

void TmsEstTimer::Tick()
{
    const qint64 elapsed = start_.msecsTo(now_());
    if (!OnDisplayEstTime)
        return;
    OnDisplayEstTime(this, RemainingText(Total, Current, elapsed), QString());
}

TSessionClock& SessionClock()
{
    static TSessionClock clock;
    return clock;
}

void StartSessionClock(TSessionClock& clock)
{
    // Without a now source the system clock is used.
    clock.start = (clock.now ? clock.now : NowSource(SystemNow))();
    clock.lastReading = clock.start;
}

QString GetSessionElapsedText(TSessionClock& clock)
{
    // Each reading is stored so that SessionClockWasRead can see it; a clock that was never
    // started shows 00:00:00.
    clock.lastReading = (clock.now ? clock.now : NowSource(SystemNow))();
    if (!clock.start.isValid())
        return SpanToClockText(0);
    return SpanToClockText(clock.start.msecsTo(clock.lastReading));
}

bool SessionClockWasRead(const TSessionClock& clock)
{
    // A reading in the same millisecond as the start does not count as a reading.
    return clock.start.isValid() && clock.lastReading > clock.start;
}
