/*
 * Checks the duration and seconds texts of the stopwatch code, the millisecond tick, the log and
 * journal file names, log pruning and the texts for numeric error codes. Formatters are checked
 * against tables of German output, with "." as thousands separator and "," as decimal mark. The
 * pruning test creates files with staggered modification times in a temporary folder. It then
 * prunes with smaller and smaller limits, so each call works on what the previous one left.
 */
#include "projects/JkmTimer.h"
#include "projects/LogFiles.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

TEST(Stopwatch, DurationTexts)
{
    // 0 and 4294967295 are both "not measurable", but 4294967296 is formatted: 49710 days are
    // 4294944000 s, leaving 23296 s = 6 h 28 min 16 s. Zero parts are dropped, 1 takes the
    // singular, and "und" joins the last part.
    struct Case {
        quint64 seconds;
        const char* text;
    } cases[] = {
        {0, "nicht messbar"},
        {4294967295ULL, "nicht messbar"},
        {1, "1 Sekunde"},
        {59, "59 Sekunden"},
        {60, "1 Minute"},
        {3725, "1 Stunde, 2 Minuten und 5 Sekunden"},
        {86400, "1 Tag"},
        {2 * 86400 + 2 * 3600, "2 Tage und 2 Stunden"},
        {86400 + 3600 + 60 + 1, "1 Tag, 1 Stunde, 1 Minute und 1 Sekunde"},
        {4294967296ULL, "49710 Tage, 6 Stunden, 28 Minuten und 16 Sekunden"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DurationToText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

TEST(Stopwatch, SecondsTextHasThreeSignificantDigitsAndThreeDecimals)
{
    // Values round to three significant digits and print with three decimals: 12.3456 → 12.3 →
    // "12,300", 0.0456 → "0,046", 999.6 → 1000 → "1.000,000".
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {{12.3456, "12,300"}, {1.23, "1,230"}, {0.0456, "0,046"}, {0.0, "0,000"}, {1234.5, "1.230,000"},
                 {999.6, "1.000,000"}};
    for (const Case& c : cases)
        EXPECT_EQ(TjkmTimer::SecondsText(c.seconds), QString::fromUtf8(c.text)) << c.seconds;

    TjkmTimer t;
    ASSERT_TRUE(t.Restart());
    QThread::msleep(30);
    // 29 rather than 30 allows a millisecond of slack for sleep and clock resolution.
    EXPECT_GE(t.ElapsedMs(), 29.0);
    // The text shows the seconds read as it is made, between the readings
    // just before and after it ("0,030" on an idle machine).
    const auto seconds = [](QString text) {
        // Turns the German form back into a number: "1.230,000" loses its dots and the comma
        // becomes a point, giving 1230.0.
        return text.remove(QLatin1Char('.')).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    };
    const double before = t.ElapsedMs();
    const QString text = t.ElapsedSecondsText();
    const double after = t.ElapsedMs();
    // Both bounds go through SecondsText, so they are rounded the same way as the text under test.
    EXPECT_GE(seconds(text), seconds(TjkmTimer::SecondsText(before / 1000.0))) << text.toStdString();
    EXPECT_LE(seconds(text), seconds(TjkmTimer::SecondsText(after / 1000.0))) << text.toStdString();
    // Exactly three digits must follow the comma.
    EXPECT_TRUE(text.contains(QLatin1Char(',')) && text.section(QLatin1Char(','), 1).size() == 3) << text.toStdString();
    const quint64 a = MillisecondTick();
    QThread::msleep(5);
    // Expects at least 4 ms of tick growth after a 5 ms sleep, allowing for timer granularity.
    EXPECT_GE(MillisecondTick(), a + 4);
    EXPECT_FALSE(UptimeText().isEmpty());
    EXPECT_FALSE(RunTimeText().isEmpty());
}

TEST(LogFiles, NamesCarryTheMomentAndTheKind)
{
    const QString before = QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy"));
    // The folder is used as a prefix exactly as given, trailing slash included, and the date
    // follows at once.
    const QString log = MakeLogFileName(QStringLiteral("/p/Config/Site/"));
    const QString journal = MakeJournalFileName(QString());
    EXPECT_TRUE(log.startsWith(QStringLiteral("/p/Config/Site/") + before)) << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral(".ftplog")));
    EXPECT_TRUE(journal.endsWith(QStringLiteral(".ftpsnd")));
    // dd-mm-yyyy-hh-nn-ss-zzz
    EXPECT_EQ(journal.size(), QStringLiteral("05-03-2025-14-07-09-042.ftpsnd").size());
    // The length and six dashes pin the seven date and time fields; the literal above only
    // supplies the expected length.
    EXPECT_EQ(journal.count(QLatin1Char('-')), 6);
}

namespace {
// Names are two-digit, zero-padded indexes, so name order matches age: file i is modified i
// minutes after `oldest`.
void makeLogs(const TestDir& dir, const QString& ext, int count, const QDateTime& oldest)
{
    for (int i = 0; i < count; ++i) {
        const QString path = dir.write(QStringLiteral("%1.%2").arg(i, 2, 10, QLatin1Char('0')).arg(ext), "x");
        QFile f(path);
        // setFileTime needs an open file.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(oldest.addSecs(60 * i), QFileDevice::FileModificationTime));
    }
}
QStringList names(const TestDir& dir, const QString& mask)
{
    // Sorted by name, so first() is the oldest file left.
    return QDir(dir.path()).entryList({mask}, QDir::Files, QDir::Name);
}
} // namespace

TEST(LogFiles, PruneKeepsTheNewestOfEachKind)
{
    TestDir dir;
    const QDateTime base(QDate(2025, 3, 5), QTime(10, 0, 0));
    // 25 logs and 3 journals, with every journal a day older than every log, plus one unrelated
    // file.
    makeLogs(dir, QStringLiteral("ftplog"), 25, base);
    makeLogs(dir, QStringLiteral("ftpsnd"), 3, base.addDays(-1));
    dir.write(QStringLiteral("other.txt"), "keep");

    // The limit applies to each extension separately. The 25 logs lose 00–04, while the journals
    // survive although they are older than every log.
    PruneLogFiles(dir.path(), 20);
    const QStringList logs = names(dir, QStringLiteral("*.ftplog"));
    ASSERT_EQ(logs.size(), 20);
    EXPECT_EQ(logs.first(), QStringLiteral("05.ftplog")); // the 5 oldest went
    EXPECT_EQ(names(dir, QStringLiteral("*.ftpsnd")).size(), 3);

    PruneLogFiles(dir.path(), 3);
    EXPECT_EQ(names(dir, QStringLiteral("*.ftplog")), (QStringList {QStringLiteral("22.ftplog"), QStringLiteral("23.ftplog"), QStringLiteral("24.ftplog")}));
    EXPECT_EQ(names(dir, QStringLiteral("*.ftpsnd")).size(), 3);

    // A limit of 0 removes every log and journal but leaves other files alone.
    PruneLogFiles(dir.path(), 0);
    EXPECT_TRUE(names(dir, QStringLiteral("*.ftplog")).isEmpty());
    EXPECT_TRUE(names(dir, QStringLiteral("*.ftpsnd")).isEmpty());
    EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("other.txt"))));

    // A missing folder or a root-like path: nothing happens, nothing thrown.
    PruneLogFiles(dir.file(QStringLiteral("missing")), 0);
    PruneLogFiles(QStringLiteral("/"), 0);
}

TEST(ErrorTexts, KnownUnknownAndWrappedCodes)
{
    // 551 shares 550's text and 65536+426 gives 426's text, so codes are compared within 16 bits;
    // -1 appears as 65535 in the unknown-code text.
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {550, "! Aktion nicht ausgeführt"},
        {551, "! Aktion nicht ausgeführt"},
        {426, "! Während der Datenübertragung ist ein Fehler aufgetreten"},
        {65536 + 426, "! Während der Datenübertragung ist ein Fehler aufgetreten"},
        {530, "! Server erkennt die Kombination \"Username Passwort\" nicht an"},
        {10061, "! Die Verbindung wurde abgewiesen"},
        {10065, "! Die Zieladresse kann zur Zeit von Ihrem PC nicht erreicht werden"},
        {20015, "! Socks5 Proxy meldet ungültigen Benutzername bzw. falsches Passwort"},
        {999, "! Unbekannter Fehler : #999"},
        {0, "! Unbekannter Fehler : #0"},
        {-1, "! Unbekannter Fehler : #65535"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorCodeText(c.code), QString::fromUtf8(c.text)) << c.code;
    // 11004 has a multi-line hint; 11001 has none and gives an empty string.
    EXPECT_TRUE(ErrorCodeHint(11004).startsWith(QStringLiteral("Die Angabe zu \"Server-Adresse\" ist fehlerhaft.\n")));
    EXPECT_EQ(ErrorCodeHint(11001), QString());
}
