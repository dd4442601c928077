// Reading files that someone outside put in place: only regular files, and
// never more than the bound; FIFOs, devices and folders are passed over
// without waiting.
#include "HostileFiles.h"
#include "TempDir.h"

#include "platform/RegularFile.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(RegularFile, OnlyRegularFilesWithinTheBoundAreRead)
{
    TestDir dir;
    dir.write(QStringLiteral("klein"), "0123456789");
    QFile::link(dir.file(QStringLiteral("klein")), dir.file(QStringLiteral("verweis")));
    ASSERT_TRUE(MakeFifo(dir.file(QStringLiteral("fifo"))));
    ASSERT_TRUE(MakeZeroLink(dir.file(QStringLiteral("null"))));
    QDir().mkpath(dir.file(QStringLiteral("ordner")));
    const struct Case {
        const char* name;
        qint64 limit;
        std::optional<QByteArray> whole;
        QByteArray head;
    } cases[] = {
        {"klein", 10, QByteArray("0123456789"), "0123456789"},
        {"klein", 9, std::nullopt, "012345678"}, // one byte over the bound
        {"verweis", 100, QByteArray("0123456789"), "0123456789"}, // a link to a regular file counts
        {"fifo", 100, std::nullopt, {}},
        {"null", 100, std::nullopt, {}},
        {"ordner", 100, std::nullopt, {}},
        {"fehlt", 100, std::nullopt, {}},
    };
    FifoWatchdog watchdog({dir.file(QStringLiteral("fifo"))});
    QElapsedTimer t;
    t.start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QLatin1String(c.name));
        EXPECT_EQ(ReadWholeRegularFile(path, c.limit), c.whole);
        EXPECT_EQ(ReadRegularFileHead(path, c.limit), c.head);
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_LT(t.elapsed(), 5000);
    // Files under /proc tell no size and are still read.
    EXPECT_FALSE(ReadRegularFileHead(QStringLiteral("/proc/self/comm"), 64).isEmpty());
}

// The program's own files: a missing one is no fault; one that is no
// regular file or is over the bound is named with the reason, without
// waiting and without reading it; the error file is appended to only when
// it is a regular file.
TEST(RegularFile, OwnFilesSayWhyTheyAreNotRead)
{
    TestDir dir;
    dir.write(QStringLiteral("klein"), "0123456789");
    ASSERT_TRUE(MakeFifo(dir.file(QStringLiteral("fifo"))));
    ASSERT_TRUE(MakeZeroLink(dir.file(QStringLiteral("null"))));
    QDir().mkpath(dir.file(QStringLiteral("ordner")));
    const struct Case {
        const char* name;
        OwnFile::State state;
        const char* says; // in the problem text; nullptr: no problem
        bool appended;
    } cases[] = {
        {"klein", OwnFile::Read, nullptr, true},
        {"fehlt", OwnFile::Missing, nullptr, true},
        {"fifo", OwnFile::NotRegular, "eine benannte Pipe (FIFO)", false},
        {"null", OwnFile::NotRegular, "ein Gerät (Verweis auf \"/dev/zero\")", false},
        {"ordner", OwnFile::NotRegular, "ein Ordner", false},
    };
    FifoWatchdog watchdog({dir.file(QStringLiteral("fifo"))});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.file(QLatin1String(c.name));
        const OwnFile file = ReadOwnFile(path, 100);
        EXPECT_EQ(file.state, c.state);
        EXPECT_EQ(file.problem, OwnFileProblem(path, 100));
        if (c.says) {
            EXPECT_TRUE(file.problem.contains(path)) << file.problem.toStdString();
            EXPECT_TRUE(file.problem.contains(QString::fromUtf8(c.says))) << file.problem.toStdString();
            EXPECT_FALSE(file.usable());
        } else {
            EXPECT_TRUE(file.problem.isEmpty()) << file.problem.toStdString();
            EXPECT_TRUE(file.usable());
        }
        QString why;
        EXPECT_EQ(AppendToRegularFile(path, "Zeile\r\n", &why), c.appended);
        EXPECT_EQ(why.isEmpty(), c.appended) << why.toStdString();
    }
    EXPECT_FALSE(watchdog.fired());
    EXPECT_EQ(dir.read(QStringLiteral("klein")), QByteArray("0123456789Zeile\r\n"));
    EXPECT_EQ(dir.read(QStringLiteral("fehlt")), QByteArray("Zeile\r\n"));

    // One byte over the bound: named, and not read.
    const OwnFile large = ReadOwnFile(dir.file(QStringLiteral("klein")), 16);
    EXPECT_EQ(large.state, OwnFile::TooLarge);
    EXPECT_TRUE(large.bytes.isEmpty());
    EXPECT_TRUE(large.problem.contains(QStringLiteral("größer als 16 Bytes"))) << large.problem.toStdString();
    EXPECT_EQ(ReadOwnFile(dir.file(QStringLiteral("klein")), 17).bytes, QByteArray("0123456789Zeile\r\n"));
}
