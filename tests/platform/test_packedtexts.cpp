/*
 * Checks PackedTexts, whose buffer holds each text as UTF-8 followed by a terminator, and the
 * local wall-clock readers of Clock.h. The tests fill a PackedTexts through append, read it back
 * through at, bytes and buffer, and check that replace, keepOnly and clear keep the buffer and the
 * indexes in step.
 */
#include "platform/Clock.h"
#include "platform/PackedTexts.h"

#include <gtest/gtest.h>

namespace {

// Reads every text back through at, so comparing with a QStringList covers both the count and each
// decoded text.
QStringList all(const PackedTexts& texts)
{
    QStringList out;
    for (int i = 0; i < texts.size(); ++i)
        out << texts.at(i);
    return out;
}

} // namespace

TEST(PackedTexts, KeepsEveryTextAsItWasGiven)
{
    // Empty texts, umlauts, characters outside the BMP, line breaks inside a text.
    const QStringList given{QStringLiteral("eins"), QString(), QStringLiteral("Grüße"),
                            QString::fromUtf8("\xF0\x9F\x98\x80 \xE4\xB8\xAD"), QStringLiteral("a\r\n  b")};
    // With an empty terminator the buffer is the bare concatenation; with CRLF, the CRLF inside
    // the last given text must still not split it into two texts.
    for (const QByteArray& terminator : {QByteArray(), QByteArray("\r\n")}) {
        PackedTexts texts(terminator);
        EXPECT_TRUE(texts.isEmpty());
        for (const QString& t : given)
            texts.append(t);
        EXPECT_EQ(texts.size(), given.size());
        EXPECT_EQ(all(texts), given);
        QByteArray expected;
        for (const QString& t : given)
            expected += t.toUtf8() + terminator;
        EXPECT_EQ(texts.buffer(), expected);
        // Index 2 is "Grüße"; bytes gives its UTF-8 without the terminator.
        EXPECT_EQ(texts.bytes(2), QByteArrayView("Grüße"));
    }
}

TEST(PackedTexts, ReplaceKeepOnlyAndClear)
{
    PackedTexts texts(QByteArrayLiteral("\r\n"));
    for (const char* t : {"a", "bb", "ccc", "dddd"})
        texts.append(QString::fromLatin1(t));

    const struct {
        int index;
        const char* text;
        QStringList after;
    } cases[] = {
        {3, "letzte", {"a", "bb", "ccc", "letzte"}},     // the last
        {0, "länger als vorher", {"länger als vorher", "bb", "ccc", "letzte"}}, // the others move
        {1, "", {"länger als vorher", "", "ccc", "letzte"}},
    };
    for (const auto& c : cases) {
        texts.replace(c.index, QString::fromUtf8(c.text));
        EXPECT_EQ(all(texts), c.after) << c.text;
    }
    // The emptied text at index 1 still keeps its terminator, hence two CRLFs in a row.
    EXPECT_EQ(texts.buffer(), QByteArray("länger als vorher\r\n\r\nccc\r\nletzte\r\n"));

    // Keeps indexes 0 and 2; the survivors are renumbered 0 and 1, so the next append lands at
    // index 2.
    texts.keepOnly([](int i) { return i % 2 == 0; });
    EXPECT_EQ(all(texts), (QStringList{"länger als vorher", "ccc"}));
    EXPECT_EQ(texts.buffer(), QByteArray("länger als vorher\r\nccc\r\n"));
    texts.append(QStringLiteral("neu"));
    EXPECT_EQ(texts.at(2), QStringLiteral("neu"));

    texts.clear();
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_TRUE(texts.buffer().isEmpty());
    texts.append(QStringLiteral("wieder"));
    EXPECT_EQ(all(texts), QStringList{QStringLiteral("wieder")});
}

TEST(Clock, LocalWallClockIsTheLocalClocks)
{
    // Between two readings of Qt's own local date and time, compared as the
    // wall clock shows them (unless the clock was set back between them).
    const auto wall = [](const QDate& d, const QTime& t) { return QDateTime(d, t, Qt::UTC); };
    for (int i = 0; i < 3; ++i) {
        const QDateTime before = QDateTime::currentDateTime();
        const WallClock now = LocalWallClockNow();
        const QTime timeOfDay = LocalTimeOfDayNow();
        const QDateTime after = QDateTime::currentDateTime();
        const QDateTime from = wall(before.date(), before.time()), to = wall(after.date(), after.time());
        // A round where the clock went back between the two readings proves nothing and is
        // skipped; three rounds make it unlikely that all are lost.
        if (to < from)
            continue;
        EXPECT_LE(from, wall(now.date, now.time));
        EXPECT_LE(wall(now.date, now.time), to);
        EXPECT_TRUE(timeOfDay.isValid());
    }
}
