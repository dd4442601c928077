// Protected data connections (PROT P) against vsftpd, passive and active,
// with the blocking calls: uploads, downloads and listings, byte-identical,
// also against the instance that refuses plain data connections.
#include "TlsServers.h"

#include "../ftpclient/FtpTransferTools.h"

#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// Configures the client for the given port, TLS type and passive or active mode, then connects,
// switches to binary, sends PBSZ 0 and then PROT P; the && chain stops at the first failing step,
// so a false result can come from any of them.
bool LogInTls(TSslFtpClient& client, const TlsServers& s, const QString& port, TFtpCliSslType type, bool passive)
{
    PointAt(client, s, port, type);
    client.SetPassive(passive);
    client.PBSZSize = 0;
    client.SetProtLevel(QStringLiteral("P"));
    return client.Connect() && client.TypeBinary() && client.Pbsz() && client.Prot();
}

// The process id keeps names from parallel runs apart in the shared server home, e.g. pid 4242 and
// "forced_active" give "i8_4242_forced_active".
QString TlsName(const char* what)
{
    return QStringLiteral("i8_%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

} // namespace

TEST(FtpTlsTransfers, ProtectedUpDownAndListing)
{
    REQUIRE_TLS_SERVERS(s);
    TestDir dir;
    const QString local = dir.file(QStringLiteral("up.bin"));
    // 5 MiB plus 12345 bytes, i.e. 5242880 + 12345 = 5255225, a file big enough for many writes on
    // the data connection and not a round size.
    ASSERT_TRUE(WritePattern(local, (5 << 20) + 12345, 8));
    const struct {
        const char* name;
        QString port;
        TFtpCliSslType type;
        bool passive;
    } cases[] = {
        {"explicit_passive", s.explicitPort, sslTypeAuthTls, true},
        {"explicit_active", s.explicitPort, sslTypeAuthTls, false},
        {"forced_passive", s.forcedPort, sslTypeAuthTls, true},
        {"forced_active", s.forcedPort, sslTypeAuthTls, false},
        {"implicit_passive", s.implicitPort, sslTypeImplicit, true},
    };
    // Each case uses a new client, so no PROT state or data connection carries over between the
    // explicit, forced and implicit instances.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSslFtpClient client;
        VerifyRecorder verify;
        verify.bind(client);
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        ASSERT_TRUE(LogInTls(client, s, c.port, c.type, c.passive)) << client.ErrorMessage().toStdString();
        // PROT P has been accepted, so every following data connection is expected to run TLS.
        EXPECT_TRUE(client.DataTls());

        const QString name = TlsName(c.name) + QStringLiteral(".bin");
        client.LocalFileName = local;
        client.HostFileName = name;
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString() << display.join(QLatin1Char('\n')).toStdString();
        // Without MODE Z the counted bytes are exactly the file's bytes.
        EXPECT_EQ(client.ByteCount(), QFileInfo(local).size());
        EXPECT_TRUE(SameFiles(local, s.home + QLatin1Char('/') + name));

        const QString back = dir.file(QStringLiteral("down.bin"));
        client.LocalFileName = back;
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(SameFiles(local, back));

        client.LocalFileName = dir.file(QStringLiteral("list.txt"));
        client.HostFileName.clear();
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(dir.read(QStringLiteral("list.txt")).contains(name.toUtf8()));

        // Three data connections, each with its own handshake on top of the
        // control connection's.
        EXPECT_EQ(display.count(QStringLiteral("+ SSL-Handshake erfolgreich")), 4) << display.join('\n').toStdString();
        // The upload and download are removed per case; the listing file is overwritten by the
        // next case.
        QFile::remove(s.home + QLatin1Char('/') + name);
        QFile::remove(back);
        client.Abort();
    }
}

TEST(FtpTlsTransfers, ForcedServerRefusesPlainData)
{
    // The instance that demands TLS refuses a plain data connection (PROT C):
    // the protected transfers above therefore really were encrypted.
    REQUIRE_TLS_SERVERS(s);
    TestDir dir;
    TSslFtpClient client;
    VerifyRecorder verify;
    verify.bind(client);
    // Unlike LogInTls, neither PBSZ nor PROT is sent, so the data connection stays plain while the
    // control connection is protected.
    PointAt(client, s, s.forcedPort, sslTypeAuthTls);
    client.SetPassive(true);
    ASSERT_TRUE(client.Connect()) << client.ErrorMessage().toStdString();
    client.LocalFileName = dir.file(QStringLiteral("list.txt"));
    EXPECT_FALSE(client.Dir());
    EXPECT_FALSE(client.DataTls());
    // The forced instance answers the plain data request with 522, and Dir reports failure instead
    // of an empty listing.
    EXPECT_EQ(client.StatusCode(), 522) << client.ErrorMessage().toStdString();
    client.Abort();
}

TEST(FtpTlsTransfers, DataConnectionWithoutTlsFailsTheTransfer)
{
    // After PROT P a data connection whose peer speaks no TLS fails the
    // transfer at once; nothing reaches the local file.
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost));
    // The peer sends plain text and no TLS handshake, so the client's handshake on this data
    // connection must fail.
    QObject::connect(&data, &QTcpServer::newConnection, &data, [&] {
        QTcpSocket* s = data.nextPendingConnection();
        s->write("plain bytes, no TLS handshake\r\n");
    });
    const quint16 p = data.serverPort();
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    server.replies["PBSZ"] = {"200 PBSZ=0\r\n"};
    server.replies["PROT"] = {"200 Protection set to Private\r\n"};
    // The port is sent as high and low byte: for p = 50000 that is 195 and 80, since 195 * 256 +
    // 80 = 50000.
    server.replies["PASV"] = {
        QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n").arg(p >> 8).arg(p & 255).toLatin1()};
    // As a server does once its side of the connection broke.
    server.replies["RETR"] = {"150 Opening\r\n", "426 Failure reading network stream\r\n"};
    server.pauseMs = 300;
    TestDir dir;
    TSslFtpClient client;
    QStringList display;
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("tester");
    client.SetPassive(true);
    client.SetProtLevel(QStringLiteral("P"));
    client.Timeout = 5;
    // PBSZ and PROT come from the scripted replies, so DataTls is set without a real TLS server
    // behind the control connection.
    ASSERT_TRUE(client.Connect() && client.Pbsz() && client.Prot());
    ASSERT_TRUE(client.DataTls());
    const QString target = dir.file(QStringLiteral("ziel.bin"));
    client.LocalFileName = target;
    client.HostFileName = QStringLiteral("ziel.bin");
    // The failure comes from the handshake and the scripted 426 reply, not from a timeout.
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.StatusCode(), 426) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(display.join(QLatin1Char('\n')).contains(QStringLiteral("! Datenverbindung: SSL-Handshake fehlgeschlagen")))
        << display.join(QLatin1Char('\n')).toStdString();
    // The failed handshake means nothing was received, and Get leaves no partial local file.
    EXPECT_FALSE(QFile::exists(target));
}
