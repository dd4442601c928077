#pragma once
// The program's stopwatch, German duration texts and a 64-bit millisecond
// tick that never wraps.

#include <QElapsedTimer>
#include <QString>

class TjkmTimer {
public:
    TjkmTimer();
    bool Restart();
    double ElapsedMs() const;
    // Seconds rounded to three significant digits, written with thousands
    // separators and three decimals ("12,300", "0,046").
    QString ElapsedSecondsText() const;
    bool Available() const { return available_; }

    // Formats a number of seconds as ElapsedSecondsText does.
    static QString SecondsText(double seconds);

private:
    bool available_ = false;
    QElapsedTimer clock_;
};

// The one stopwatch of the program (operations that time themselves are not nested).
TjkmTimer& jkmTimer();

// "1 Stunde, 2 Minuten und 5 Sekunden"; "nicht messbar" for 0 and 4294967295.
QString DurationToText(quint64 seconds);
// The system's running time as a duration text.
QString UptimeText();
// The program's own running time as a duration text.
QString RunTimeText();
// Milliseconds from the high-resolution clock.
quint64 MillisecondTick();
// The tick source: the system's 64-bit millisecond tick count.
quint64 TickSource();
// Restarts the program's start tick (taken when the program starts).
void ResetProgramStartTick();
