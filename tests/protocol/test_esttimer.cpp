/*
 * Tests TmsEstTimer's remaining-time text, percent, enabling and interval rules, and the session
 * clock. A FakeClock source is injected so elapsed time moves only when the test advances it; one
 * test uses a real event loop with a short interval instead. The remaining time is elapsed ×
 * (total − current) / current.
 */
#include "transfer/EstTimer.h"

#include "Waits.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QTimer>

namespace {

constexpr qint64 kSecond = 1000;
constexpr qint64 kHour = 3600 * kSecond;

// A clock the test moves by hand.
struct FakeClock {
    QDateTime now = QDateTime(QDate(2026, 12, 10), QTime(22, 0, 0));
    NowSource source()
    {
        // The lambda captures this, so the FakeClock must outlive every source it hands out.
        return [this] { return now; };
    }
    void advance(qint64 ms) { now = now.addMSecs(ms); }
};

} // namespace

TEST(EstTimer, RemainingTextForGivenTotals)
{
    // Results are cut to whole seconds, and hours wrap at 24. For example, 25 h shows as
    // "01:00:00", and 9999999999 s minus 115740 whole days leaves 63999 s = 17:46:39. Nothing
    // moved, or moved ≥ total, gives zero.
    struct Case {
        qint64 total;
        qint64 current;
        qint64 elapsedMs;
        const char* text;
    } cases[] = {
        {1000, 500, 30 * kSecond, "00:00:30"},           // half moved in 30 s
        {100, 1, kSecond, "00:01:39"},                   // 99 s still to go
        {4000, 1000, 20 * 60 * kSecond, "01:00:00"},     // a quarter in 20 minutes
        {2, 1, 25 * kHour, "01:00:00"},                  // 25 hours show as one
        {1000, 999, 999 * kSecond, "00:00:01"},
        {1000, 1000, 50 * kSecond, "00:00:00"},          // done
        {1000, 0, 12 * kSecond, "00:00:00"},             // nothing moved yet
        {100, 200, 10 * kSecond, "00:00:00"},            // more moved than announced
        {0, 0, 0, "00:00:00"},
        {10000000000LL, 1, kSecond, "17:46:39"},         // 9999999999 s, days dropped
        {1000, 300, 1500, "00:00:03"},                   // 3.5 s cut to 3
    };
    for (const Case& c : cases)
        EXPECT_EQ(TmsEstTimer::RemainingText(c.total, c.current, c.elapsedMs), QString::fromLatin1(c.text))
            << c.total << " " << c.current << " " << c.elapsedMs;
}

TEST(EstTimer, TickReportsTheEstimateSinceEnabling)
{
    // A new timer has a 1000 ms interval, is disabled and has zero counters; Tick without a
    // handler does nothing.
    FakeClock clock;
    TmsEstTimer timer(nullptr, clock.source());
    EXPECT_EQ(timer.Interval(), 1000);
    EXPECT_FALSE(timer.Enabled());
    EXPECT_EQ(timer.Total, 0);
    EXPECT_EQ(timer.Current, 0);
    timer.Tick(); // no display event: nothing happens

    QStringList shown;
    // The handler receives the timer as sender and an empty second text.
    timer.OnDisplayEstTime = [&](TmsEstTimer* sender, const QString& s, const QString& t) {
        EXPECT_EQ(sender, &timer);
        EXPECT_TRUE(t.isEmpty());
        shown << s;
    };
    // Enabling stamps the start time. After 30 s with 5 of 10 MiB moved, 30 s remain; after 60 s
    // with 6 of 10, 60 × 4 / 6 = 40 s remain.
    timer.SetEnabled(true);
    timer.Total = 10 * 1024 * 1024;
    clock.advance(30 * kSecond);
    timer.Current = 5 * 1024 * 1024;
    timer.Tick();
    clock.advance(30 * kSecond);
    timer.Current = 6 * 1024 * 1024; // 60 % in 60 s: 40 s to go
    timer.Tick();
    EXPECT_EQ(shown, QStringList({QStringLiteral("00:00:30"), QStringLiteral("00:00:40")}));
    timer.SetEnabled(false);
}

TEST(EstTimer, EnabledResetsStartAndCountersOnlyOnChange)
{
    FakeClock clock;
    TmsEstTimer timer(nullptr, clock.source());
    timer.Total = 500;
    timer.Current = 100;
    // Enabling keeps the counters; disabling zeroes them and resets the start time to now.
    timer.SetEnabled(true);
    EXPECT_EQ(timer.Total, 500); // switching on keeps the counters
    EXPECT_EQ(timer.Current, 100);
    const QDateTime started = timer.StartTime();
    EXPECT_EQ(started, clock.now);
    EXPECT_TRUE(timer.TimerRunning());

    clock.advance(5 * kSecond);
    timer.SetEnabled(true); // same value: nothing changes
    EXPECT_EQ(timer.StartTime(), started);

    // Interval 0 stops the tick even while enabled; a non-zero interval starts it again.
    timer.SetInterval(0); // 0 stops the tick
    EXPECT_FALSE(timer.TimerRunning());
    timer.SetInterval(1000);
    EXPECT_TRUE(timer.TimerRunning());

    timer.SetEnabled(false);
    EXPECT_EQ(timer.StartTime(), clock.now);
    EXPECT_EQ(timer.Total, 0);
    EXPECT_EQ(timer.Current, 0);
    EXPECT_FALSE(timer.TimerRunning());
}

TEST(EstTimer, PercentOfTotal)
{
    // Percent is current × 100 / total rounded to nearest (1/3 → 33, 2/3 → 67), capped at 100, and
    // 0 when total is 0. The 8e9 case needs 64-bit arithmetic.
    struct Case {
        qint64 total;
        qint64 current;
        int percent;
    } cases[] = {{0, 0, 0}, {0, 50, 0}, {200, 100, 50}, {3, 1, 33}, {3, 2, 67}, {100, 200, 100}, {100, 100, 100},
                 {8000000000LL, 4000000000LL, 50}, {1000, 0, 0}};
    TmsEstTimer timer;
    for (const Case& c : cases) {
        timer.Total = c.total;
        timer.Current = c.current;
        EXPECT_EQ(timer.GetPercent(), c.percent) << c.total << " " << c.current;
    }
    timer.ResetCounter();
    EXPECT_EQ(timer.Total, 0);
    EXPECT_EQ(timer.Current, 0);
}

TEST(EstTimer, TheTimerTicksWhileEnabled)
{
    TmsEstTimer timer;
    QEventLoop loop;
    int ticks = 0;
    timer.OnDisplayEstTime = [&](TmsEstTimer*, const QString& s, const QString&) {
        EXPECT_EQ(s, QStringLiteral("00:00:00")); // nothing moved
        if (++ticks == 2)
            loop.quit();
    };
    timer.SetInterval(10);
    timer.SetEnabled(true);
    // The ceiling timer ends the loop if the second tick never comes, so a failure cannot hang.
    QTimer::singleShot(kWaitCeilingMs, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks, 2);
    timer.SetEnabled(false);
    // 50 ms of loop time, five intervals, must pass without another tick once disabled.
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(ticks, 2);
}

TEST(SessionClock, ElapsedTextAndWhetherItWasRead)
{
    FakeClock clock;
    TSessionClock session;
    // The session clock reads time through this public member.
    session.now = clock.source();
    StartSessionClock(session);
    EXPECT_FALSE(SessionClockWasRead(session));
    clock.advance(kHour + 2 * 60 * kSecond + 3 * kSecond + 900);
    // The extra 900 ms is cut off. The first reading is kept: 24 h later the same text comes back
    // until StartSessionClock resets both the reading and the read flag.
    EXPECT_EQ(GetSessionElapsedText(session), QStringLiteral("01:02:03"));
    EXPECT_TRUE(SessionClockWasRead(session));
    clock.advance(24 * kHour);
    EXPECT_EQ(GetSessionElapsedText(session), QStringLiteral("01:02:03"));
    StartSessionClock(session);
    EXPECT_FALSE(SessionClockWasRead(session));
    EXPECT_EQ(GetSessionElapsedText(session), QStringLiteral("00:00:00"));

    // The program's one clock runs on the system time.
    StartSessionClock(SessionClock());
    EXPECT_EQ(GetSessionElapsedText(SessionClock()), QStringLiteral("00:00:00"));
}
