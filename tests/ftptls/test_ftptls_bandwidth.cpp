// The bandwidth limit: a transfer limited to 64 KB/s and one limited to
// 1 MB/s, up and down over a protected data connection, take at least the
// time the limit allows; the data stays byte-identical.
#include "TlsServers.h"

#include "../ftpclient/FtpTransferTools.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(FtpBandwidth, TransfersTakeAtLeastTheTimeTheLimitAllows)
{
    REQUIRE_TLS_SERVERS(s);
    TestDir dir;
    const struct {
        const char* name;
        qint32 limit;  // bytes per second
        qint64 size;   // four seconds' worth: first allowance at once, three more ticks
    } cases[] = {
        {"64 KB/s", 64 * 1024, 4 * 64 * 1024},
        {"1 MB/s", 1024 * 1024, 4 * 1024 * 1024},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = dir.file(QStringLiteral("up.bin"));
        ASSERT_TRUE(WritePattern(local, c.size, quint32(c.limit)));
        TSslFtpClient client;
        VerifyRecorder verify;
        verify.bind(client);
        PointAt(client, s, s.explicitPort, sslTypeAuthTls);
        client.SetPassive(true);
        client.SetProtLevel(QStringLiteral("P"));
        client.Options |= ftpBandWidthControl;
        client.BandWidthLimit = c.limit;
        client.BandwidthSampling = 1000;
        ASSERT_TRUE(client.Connect() && client.TypeBinary() && client.Pbsz() && client.Prot())
            << client.ErrorMessage().toStdString();
        // Each of the 4 allowances after the first needs one tick of 1000 ms.
        const qint64 lowerBoundMs = (c.size / c.limit - 1) * 1000 - 20;

        const QString name = QStringLiteral("i8_bw_%1_%2.bin").arg(QCoreApplication::applicationPid()).arg(c.limit);
        client.LocalFileName = local;
        client.HostFileName = name;
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
        EXPECT_GE(clock.elapsed(), lowerBoundMs) << "upload";
        EXPECT_TRUE(SameFiles(local, s.home + QLatin1Char('/') + name));

        const QString back = dir.file(QStringLiteral("down.bin"));
        client.LocalFileName = back;
        clock.restart();
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_GE(clock.elapsed(), lowerBoundMs) << "download";
        EXPECT_TRUE(SameFiles(local, back));
        QFile::remove(s.home + QLatin1Char('/') + name);
        client.Abort();
    }
}
