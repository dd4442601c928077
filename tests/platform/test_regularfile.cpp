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
