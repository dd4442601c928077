// Compressed transfers (MODE Z) against proftpd with its deflate module:
// uploads and downloads byte-identical, ByteCount counting the compressed
// bytes; a corrupt compressed stream from a scripted server is an error
// that leaves no local file behind.
#include "TlsServers.h"

#include "../ftpclient/FtpTransferTools.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Runs an asynchronous request of a client and waits for its end (a
// request end of an earlier blocking call may still be on its way).
bool RunAsync(TCustomFtpCli& client, void (TCustomFtpCli::*op)(), TFtpRequest request)
{
    bool done = false;
    int error = -1;
    client.OnRequestDone = [&](TCustomFtpCli*, TFtpRequest rq, quint16 e) {
        if (rq != request)
            return;
        done = true;
        error = e;
    };
    (client.*op)();
    const bool ended = QTest::qWaitFor([&] { return done; }, 10000);
    client.OnRequestDone = nullptr;
    return ended && error == 0;
}

// A text that compresses well.
bool WriteText(const QString& path, int lines)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    quint32 x = 12345;
    for (int i = 0; i < lines; ++i) {
        x = x * 1664525u + 1013904223u;
        f.write(QStringLiteral("<li id=\"%1\">Eintrag %2</li>\r\n").arg(x, 8, 16).arg(x % 99991).toUtf8());
    }
    return true;
}

} // namespace

TEST(FtpModeZ, UpAndDownByteIdenticalAgainstProftpd)
{
    const auto env = ReadServerEnv(QStringLiteral("proftpd"));
    const auto user = TestUser();
    if (env.isEmpty() || user.isEmpty())
        GTEST_SKIP() << "proftpd of the loopback kit is not running (fixture deflate_server)";
    const QString home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    TestDir dir;
    const struct {
        const char* name;
        bool text;
        qint64 size;
        bool passive;
    } cases[] = {
        {"text_passive", true, 5000, true},
        {"text_active", true, 5000, false},
        // proftpd 1.3.8 stalls on larger compressed uploads of data that does not
        // compress (its inflate buffer), so the binary case stays small.
        {"binary_passive", false, 200000 + 7, true},
        {"empty_passive", false, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString local = dir.file(QStringLiteral("up.bin"));
        ASSERT_TRUE(c.text ? WriteText(local, int(c.size)) : WritePattern(local, c.size, 3));
        const qint64 size = QFileInfo(local).size();

        TSslFtpClient client;
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        client.HostName = env.value(QStringLiteral("PROFTPD_HOST"));
        client.Port = env.value(QStringLiteral("PROFTPD_PORT"));
        client.UserName = user.value(QStringLiteral("FENNOXER_TEST_USER"));
        client.Password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
        client.SetPassive(c.passive);
        ASSERT_TRUE(client.Connect() && client.TypeBinary()) << client.ErrorMessage().toStdString();
        ASSERT_TRUE(RunAsync(client, &TCustomFtpCli::ModeZAsync, ftpModeZAsync)) << client.LastResponse().toStdString();
        EXPECT_EQ(client.StatusCode(), 200);

        const QString name = QStringLiteral("i8_z_%1_%2.bin").arg(QCoreApplication::applicationPid()).arg(c.name);
        client.LocalFileName = local;
        client.HostFileName = name;
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString() << display.join('\n').toStdString();
        EXPECT_TRUE(SameFiles(local, home + QLatin1Char('/') + name));
        const qint64 sentCompressed = client.ByteCount();
        if (c.text) {
            EXPECT_LT(sentCompressed, size / 2) << "the compressed bytes are counted";
        }
        EXPECT_TRUE(display.filter(QStringLiteral("! Upload Size, compressed ")).size() == 1);

        const QString back = dir.file(QStringLiteral("down.bin"));
        client.LocalFileName = back;
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString() << display.join('\n').toStdString();
        EXPECT_TRUE(SameFiles(local, back));
        if (c.text) {
            EXPECT_LT(client.ByteCount(), size / 2);
        }
        // Listings come compressed too.
        client.LocalFileName = dir.file(QStringLiteral("liste.txt"));
        client.HostFileName.clear();
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(dir.read(QStringLiteral("liste.txt")).contains(name.toUtf8()));
        // No temporary file of the transfers is left.
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("down_bin_*.zlib")}).isEmpty());
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("up_bin_*.zlib")}).isEmpty());
        QFile::remove(home + QLatin1Char('/') + name);
        QFile::remove(back);
        client.Abort();
    }
}

TEST(FtpModeZ, ScriptedStreams)
{
    // A corrupt compressed stream fails the download and leaves no local
    // file behind; a server that sends nothing leaves an empty file. No
    // temporary file stays in either case.
    const struct {
        const char* name;
        QByteArray payload;
        bool ok;
    } cases[] = {
        {"corrupt", "this is not a zlib stream at all, just text", false},
        {"nothing", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer data;
        ASSERT_TRUE(data.listen(QHostAddress::LocalHost));
        QObject::connect(&data, &QTcpServer::newConnection, &data, [&] {
            QTcpSocket* s = data.nextPendingConnection();
            s->write(c.payload);
            s->disconnectFromHost();
        });
        const quint16 p = data.serverPort();
        ScriptedServer server;
        server.replies["USER"] = {"230 OK\r\n"};
        server.replies["MODE"] = {"200 MODE Z ok\r\n"};
        server.replies["PASV"] = {QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                                      .arg(p >> 8).arg(p & 255).toLatin1()};
        server.replies["RETR"] = {"150 Opening\r\n", "226 Done\r\n"};
        server.pauseMs = 200;
        TestDir dir;
        TSslFtpClient client;
        client.HostName = QStringLiteral("127.0.0.1");
        client.Port = server.portText();
        client.UserName = QStringLiteral("tester");
        client.SetPassive(true);
        ASSERT_TRUE(client.Connect());
        ASSERT_TRUE(RunAsync(client, &TCustomFtpCli::ModeZAsync, ftpModeZAsync));
        const QString target = dir.file(QStringLiteral("ziel.html"));
        client.LocalFileName = target;
        client.HostFileName = QStringLiteral("ziel.html");
        EXPECT_EQ(client.Get(), c.ok) << client.ErrorMessage().toStdString();
        if (c.ok) {
            EXPECT_TRUE(QFile::exists(target));
            EXPECT_EQ(QFileInfo(target).size(), 0);
        } else {
            EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("Failed to Decompress Stream - ")))
                << client.ErrorMessage().toStdString();
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 0);
        }
        EXPECT_TRUE(QDir(QDir::tempPath()).entryList({QStringLiteral("ziel_html_*.zlib")}).isEmpty());
    }
}
