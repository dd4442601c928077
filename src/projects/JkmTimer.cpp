/*
 * Supplies a stopwatch built on a monotonic QElapsedTimer, German duration and seconds texts, and
 * millisecond ticks. RunTimeText measures from a start tick that ResetProgramStartTick can move.
 * Both read that tick through one function-local static, which is first set while the program's
 * statics are initialized. jkmTimer hands out the single shared stopwatch, which starts when it is
 * first requested.
 */
#include "projects/JkmTimer.h"

#include "platform/GermanFormat.h"
#include "platform/SystemInfo.h"

#include <cmath>
#include <time.h>

namespace {

quint64& programStartTick()
{
    // Set only on the first call; ResetProgramStartTick later overwrites it through the returned
    // reference.
    static quint64 tick = TickSource();
    return tick;
}

// Taken while the program's statics are set up, before any window exists.
const quint64 kStartTickAtLoad = programStartTick();

} // namespace

TjkmTimer::TjkmTimer()
{
    available_ = QElapsedTimer::isMonotonic();
    if (available_)
        clock_.start();
}

bool TjkmTimer::Restart()
{
    if (!available_)
        return false;
    clock_.restart();
    return true;
}

double TjkmTimer::ElapsedMs() const
{
    if (!available_ || !clock_.isValid())
        return 0.0;
    return static_cast<double>(clock_.nsecsElapsed()) / 1e6;
}

QString TjkmTimer::SecondsText(double seconds)
{
    double v = seconds;
    if (v > 0) {
        // Three significant digits first, then three decimals.
        const int magnitude = static_cast<int>(std::floor(std::log10(v)));
        // Keeps three significant digits: 12345 gives magnitude 4 and decimals -2, so it is
        // rounded to the nearest 100, giving 12300; 0.04567 gives decimals 4, giving 0.0457.
        const int decimals = 2 - magnitude;
        if (decimals >= 0)
            v = german::roundHalfAway(v, decimals);
        else {
            const double scale = std::pow(10.0, -decimals);
            v = std::floor(v / scale + 0.5) * scale;
        }
    }
    return german::number(v, 3);
}

QString TjkmTimer::ElapsedSecondsText() const
{
    return SecondsText(ElapsedMs() / 1000.0);
}

TjkmTimer& jkmTimer()
{
    static TjkmTimer timer;
    return timer;
}

QString DurationToText(quint64 s)
{
    if (s == 0 || s == 4294967295ULL)
        return QStringLiteral("nicht messbar");
    const quint64 parts[4] = {s / 86400, (s / 3600) % 24, (s / 60) % 60, s % 60};
    static const char* const units[4] = {"Tag", "Stunde", "Minute", "Sekunde"};
    static const char* const plural[4] = {"e", "n", "n", "n"};
    QString out;
    for (int i = 0; i < 4; ++i) {
        if (parts[i] == 0)
            continue;
        out += QString::number(parts[i]) + QLatin1Char(' ') + QLatin1String(units[i])
            + (parts[i] == 1 ? QString() : QLatin1String(plural[i])) + QStringLiteral(", ");
    }
    // Drops the trailing ", ", then turns the last remaining comma into " und": 3725 gives "1
    // Stunde, 2 Minuten und 5 Sekunden".
    out.chop(2);
    const qsizetype comma = out.lastIndexOf(QLatin1Char(','));
    if (comma >= 0)
        out.replace(comma, 1, QStringLiteral(" und"));
    return out;
}

QString UptimeText()
{
    const quint64 s = sysinfo::uptimeSeconds();
    return s == 0 ? QString() : DurationToText(s);
}

QString RunTimeText()
{
    // Ticks are milliseconds, so a run under one second yields 0, which reads "nicht messbar".
    return DurationToText((TickSource() - programStartTick()) / 1000);
}

quint64 MillisecondTick()
{
    timespec ts {};
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return sysinfo::tickCount64() & 0xFFFFFFFFULL;
    // A nanosecond counter with a frequency of 10^9 per second.
    const quint64 frequency = 1000000000ULL;
    const quint64 count = static_cast<quint64>(ts.tv_sec) * frequency + static_cast<quint64>(ts.tv_nsec);
    // Multiplying first keeps precision but would overflow for large counts; past this bound the
    // code divides first instead.
    if (count < (~0ULL) / 1000)
        return count * 1000 / frequency;
    return count / (frequency / 1000);
}

quint64 TickSource()
{
    return sysinfo::tickCount64();
}

void ResetProgramStartTick()
{
    (void)kStartTickAtLoad;
    programStartTick() = TickSource();
}
