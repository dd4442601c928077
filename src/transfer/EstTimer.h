#pragma once
// The remaining-time estimator and the session clock.
//
// TmsEstTimer ticks once a second while it is enabled and tells its display
// event how long the run will still take, estimated from the bytes the run
// has to move (Total) and the bytes moved so far (Current). The session
// clock measures how long the server session has lasted.

#include "transfer/Clock.h"

#include <QObject>
#include <QString>
#include <functional>

class TmsEstTimer;

// Sender, remaining time "hh:nn:ss", and a second text that is always empty.
using TmsDisplayTimeEvent = std::function<void(TmsEstTimer* sender, const QString& s, const QString& t)>;

class TmsEstTimer : public QObject {
    Q_OBJECT
public:
    explicit TmsEstTimer(QObject* owner = nullptr, NowSource now = SystemNow);
    ~TmsEstTimer() override;

    int Interval() const { return interval_; }
    void SetInterval(int ms);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);

    // Bytes the current run has to move and bytes moved so far; the engine
    // changes them directly.
    qint64 Total = 0;
    qint64 Current = 0;
    // Free for the owner (the main window keeps its keep-alive count here).
    int Tag = 0;

    TmsDisplayTimeEvent OnDisplayEstTime;

    void ResetCounter();
    // Current as a share of Total, 0 to 100.
    int GetPercent() const;

    // One tick: estimates and calls the display event (the timer runs it
    // every Interval milliseconds).
    void Tick();
    // The remaining-time text for the given counters and elapsed milliseconds.
    static QString RemainingText(qint64 total, qint64 current, qint64 elapsedMs);

    QDateTime StartTime() const { return start_; }
    bool TimerRunning() const { return timerId_ != 0; }

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void updateTimer();

    int interval_ = 1000;
    bool enabled_ = false;
    int timerId_ = 0;
    QDateTime start_;
    NowSource now_;
};

// "hh:nn:ss" of the time-of-day part of a span (whole days dropped, seconds
// cut); "00:00:00" for a negative span (nothing known or nothing left).
QString SpanToClockText(qint64 ms);

// The time since the session opened.
struct TSessionClock {
    QDateTime start;
    QDateTime lastReading;
    NowSource now = SystemNow;
};

// The one session clock of the program.
TSessionClock& SessionClock();

void StartSessionClock(TSessionClock& clock);
// Reads the clock: "hh:nn:ss" of the time since its start.
QString GetSessionElapsedText(TSessionClock& clock);
// True when the clock was read since it started.
bool SessionClockWasRead(const TSessionClock& clock);
