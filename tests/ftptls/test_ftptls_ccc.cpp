// CCC (TLS ends on the control connection, which stays open) against
// proftpd's TLS module and against a scripted server whose shutdown fails,
// and the server's request for a client certificate.
#include "TlsServers.h"

#include "HostileFtp.h"
#include "LogReplies.h"
#include "TempDir.h"

#include "../ftpclient/FtpTransferTools.h"

#include <QFile>
#include <QFileInfo>
#include <QSslKey>

#include <gtest/gtest.h>

namespace {

// Connection data for the proftpd instance with its TLS module, filled by read() from the server's
// environment file and the test user's settings; pointAt() and the tests read only these fields.
struct ProftpdTls {
    QString host;
    QString port;
    QString clientCert;
    QString clientKey;
    QString tlsLog;
    QString user;
    QString password;
    QString home;

    // Returns false when either settings map is empty or the TLS port is missing; the other fields
    // may still be empty after a true result, since only the port is checked.
    bool read()
    {
        const auto env = ReadServerEnv(QStringLiteral("proftpd"));
        const auto u = TestUser();
        if (env.isEmpty() || u.isEmpty())
            return false;
        host = env.value(QStringLiteral("PROFTPD_HOST"));
        port = env.value(QStringLiteral("PROFTPD_TLS_PORT"));
        clientCert = env.value(QStringLiteral("PROFTPD_CLIENT_CERT"));
        clientKey = env.value(QStringLiteral("PROFTPD_CLIENT_KEY"));
        // The TLS log is looked for beside the client certificate; for a certificate at
        // /x/certs/client.pem this gives /x/certs/tls.log.
        tlsLog = QFileInfo(clientCert).absolutePath() + QStringLiteral("/tls.log");
        user = u.value(QStringLiteral("FENNOXER_TEST_USER"));
        password = u.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
        home = u.value(QStringLiteral("FENNOXER_TEST_HOME"));
        return !port.isEmpty();
    }
};

// Declares the ProftpdTls variable in the caller's scope and skips the test when read() fails;
// GTEST_SKIP returns from the enclosing function, so the macro only works directly in a test body.
#define REQUIRE_PROFTPD_TLS(s)                                                                               \
    ProftpdTls s;                                                                                            \
    if (!s.read())                                                                                           \
        GTEST_SKIP() << "proftpd with its TLS module is not running (fixture deflate_server)";

// Explicit TLS through AUTH TLS in passive mode, with the test user's login.
void pointAt(TSslFtpClient& client, const ProftpdTls& s)
{
    client.HostName = s.host;
    client.Port = s.port;
    client.UserName = s.user;
    client.Password = s.password;
    client.SetSslType(sslTypeAuthTls);
    client.SetPassive(true);
}

// The scripted server, with explicit TLS.
void pointAtScripted(TSslFtpClient& client, const HostileFtpServer& server)
{
    // Passive mode is not set here, so the client's default applies unless a test calls SetPassive
    // afterwards.
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.port();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("geheim123");
    client.SetSslType(sslTypeAuthTls);
}

QString runName(const char* what)
{
    // The process id keeps names from runs in different processes apart; pid 4242 and "ccc" give
    // "i38_4242_ccc".
    return QStringLiteral("i38_%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as an empty array, so a later contains() check simply
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(FtpTlsCcc, ControlConnectionGoesOnInTheClear)
{
    REQUIRE_PROFTPD_TLS(s);
    TestDir dir;
    const QString local = dir.file(QStringLiteral("up.bin"));
    // 1,048,576 + 777 = 1,049,353 bytes.
    ASSERT_TRUE(WritePattern(local, (1 << 20) + 777, 38));

    TSslFtpClient client;
    ClientRecorder rec(client);
    VerifyRecorder verify;
    verify.bind(client);
    pointAt(client, s);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    ASSERT_TRUE(client.ControlTls());
    client.PBSZSize = 0;
    ASSERT_TRUE(rec.Run([&] { client.PbszAsync(); }));
    client.SetProtLevel(QStringLiteral("P"));
    ASSERT_TRUE(rec.Run([&] { client.ProtAsync(); }));
    ASSERT_TRUE(client.DataTls());

    ASSERT_TRUE(rec.Run([&] { client.CccAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    EXPECT_EQ(rec.lastRequest, ftpCccAsync);
    EXPECT_EQ(client.StatusCode(), 200);
    const QStringList expected = {QStringLiteral("> CCC"), QStringLiteral("< 200 Clearing control channel protection"),
                                  QStringLiteral("! SSL shutdown control channel started"),
                                  QStringLiteral("! Control channel SSL shutdown complete")};
    // Ordered search: each expected line must appear after the one before. qMax keeps a missing
    // line (index -1) from pulling the start back, so later lines are still looked for after the
    // last one found.
    qsizetype at = -1;
    for (const QString& line : expected) {
        const qsizetype next = rec.display.indexOf(line, at + 1);
        EXPECT_GT(next, at) << line.toStdString() << "\n" << rec.display.join('\n').toStdString();
        at = qMax(at, next);
    }
    // CCC ends only the TLS layer; the TCP connection and the login stay.
    EXPECT_FALSE(client.ControlTls());
    EXPECT_TRUE(client.Connected());

    // The same session goes on in the clear: the server takes the next
    // commands on the logged-in connection.
    ASSERT_TRUE(rec.Run([&] { client.PwdAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    // A correct working directory shows the server still reads commands after the switch to clear
    // text.
    EXPECT_EQ(client.DirResult(), s.home);
    ASSERT_TRUE(rec.Run([&] { client.TypeBinaryAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();

    // Data connections still run TLS, resuming the session the control
    // connection had (the server demands it).
    const QString name = runName("ccc") + QStringLiteral(".bin");
    client.LocalFileName = local;
    client.HostFileName = name;
    // The server's file is read straight from its home directory, so the test has to share a file
    // system with proftpd.
    ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString() << rec.display.join('\n').toStdString();
    EXPECT_TRUE(SameFiles(local, s.home + QLatin1Char('/') + name));
    const QString back = dir.file(QStringLiteral("down.bin"));
    client.LocalFileName = back;
    ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
    EXPECT_TRUE(SameFiles(local, back));
    client.LocalFileName = dir.file(QStringLiteral("list.txt"));
    client.HostFileName.clear();
    ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
    // The uploaded name in the listing shows the protected LIST worked after CCC too.
    EXPECT_TRUE(readFile(client.LocalFileName).contains(name.toUtf8()));
    EXPECT_FALSE(client.ControlTls());

    ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
    EXPECT_EQ(client.StatusCode(), 221);
    // Cleanup only runs when no ASSERT above ended the test early.
    QFile::remove(s.home + QLatin1Char('/') + name);
}

TEST(FtpTlsCcc, FailedShutdownEndsTheRequestWithItsError)
{
    // mode selects the script's behaviour; error is the code the CCC request must end with in that
    // mode.
    const struct {
        const char* mode;
        bool abort;      // the client aborts while it waits
        int error;       // the request's result
    } cases[] = {
        {"close", false, 10054}, // the connection closes without the server's TLS close
        {"silent", true, 426},   // the server's TLS close never comes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        HostileFtpServer server(QLatin1String(c.mode), QStringLiteral("tests/ftptls/ccc_ftp.py"));
        ASSERT_FALSE(server.port().isEmpty());
        TSslFtpClient client;
        ClientRecorder rec(client);
        VerifyRecorder verify;
        verify.bind(client);
        pointAtScripted(client, server);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();

        // Counting completions from here lets the test tell this request's end from the login's.
        const int before = rec.doneCount;
        // Started directly, not through rec.Run, because the test has to act while the request is
        // still waiting.
        client.CccAsync();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return rec.display.contains(QStringLiteral("! SSL shutdown control channel started")); }, 10000));
        // After 300 ms the request must still be open, which shows it waits for the server's TLS
        // close; only then does the abort end it.
        if (c.abort) {
            QTest::qWait(300);
            EXPECT_EQ(rec.doneCount, before); // still waiting for the server
            client.AbortAsync();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return rec.doneCount > before; }, 10000));
        EXPECT_EQ(rec.lastRequest, ftpCccAsync);
        EXPECT_EQ(rec.lastError, c.error);
        // The close that follows reports itself too; the request keeps the
        // shutdown's error.
        EXPECT_EQ(client.ErrorMessage(), QString::number(c.error) + QStringLiteral(" Bidirectional SSL shutdown failed"));
        EXPECT_TRUE(rec.display.contains(QStringLiteral("! Control channel SSL shutdown complete")));
        // The short wait gives a second completion time to show up; the count must grow by exactly
        // one.
        QTest::qWait(50);
        EXPECT_EQ(rec.doneCount, before + 1); // ended once
    }
}

TEST(FtpTlsCcc, ConnectionClosedDuringTheHandshakeFailsTheLogin)
{
    HostileFtpServer server(QStringLiteral("auth-close"), QStringLiteral("tests/ftptls/ccc_ftp.py"));
    ASSERT_FALSE(server.port().isEmpty());
    TSslFtpClient client;
    ClientRecorder rec(client);
    pointAtScripted(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // 535 is the result although the server never sent it (see the note below).
    EXPECT_EQ(rec.lastError, 535);
    // 535 is the client's own code; the line says what happened, with no
    // reply code the server never sent.
    EXPECT_EQ(client.LastResponse(), QStringLiteral("535 SSL handshake failed. Error #1"));
    EXPECT_FALSE(rec.display.filter(QStringLiteral("! SSL-Handshake fehlgeschlagen")).isEmpty())
        << rec.display.join('\n').toStdString();
    // No display line may name 535, since the server sent no such reply.
    EXPECT_EQ(LinesNamingCode(rec.display, u"535"), QStringList()) << rec.display.join('\n').toStdString();
    // No password line appears: the login stopped before PASS.
    EXPECT_FALSE(rec.display.contains(QStringLiteral("> Passwort")));
    EXPECT_FALSE(client.Connected());
}

TEST(FtpTlsCcc, ClientCertificateRequested)
{
    REQUIRE_PROFTPD_TLS(s);
    QFile keyFile(s.clientKey);
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QSslKey key(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
    const QList<QSslCertificate> certs = QSslCertificate::fromPath(s.clientCert);
    ASSERT_FALSE(key.isNull());
    ASSERT_EQ(certs.size(), 1);
    TestDir dir;

    const struct {
        const char* name;
        bool give;
    } cases[] = {{"answered_without", false}, {"answered_with", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const qint64 logBefore = QFileInfo(s.tlsLog).size();
        TSslFtpClient client;
        ClientRecorder rec(client);
        VerifyRecorder verify;
        verify.bind(client);
        int asked = 0;
        // Leaving cert and key unchanged answers the request without a certificate; asked counts
        // the calls so the test can check the handler ran exactly once during login.
        client.OnSslCliCertRequest = [&](TCustomFtpCli* sender, QSslCertificate& cert, QSslKey& k) {
            EXPECT_EQ(sender, &client);
            ++asked;
            if (c.give) {
                cert = certs.first();
                k = key;
            }
        };
        pointAt(client, s);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString() << rec.display.join('\n').toStdString();
        EXPECT_EQ(asked, 1);
        EXPECT_TRUE(rec.display.contains(QStringLiteral("+ Der Server fragt nach einem Client-Zertifikat")));
        EXPECT_TRUE(rec.display.contains(c.give ? QStringLiteral("+ Client-Zertifikat gesendet: fennoxertest")
                                                : QStringLiteral("+ Kein Client-Zertifikat gesendet")));

        // A protected listing: the data connection shows the same
        // certificate, or none.
        client.PBSZSize = 0;
        ASSERT_TRUE(rec.Run([&] { client.PbszAsync(); }));
        client.SetProtLevel(QStringLiteral("P"));
        ASSERT_TRUE(rec.Run([&] { client.ProtAsync(); }));
        client.LocalFileName = dir.file(QStringLiteral("list.txt"));
        client.HostFileName.clear();
        ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();

        // The server saw the certificate and verified it against its
        // authority, or saw none.
        QFile log(s.tlsLog);
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        log.seek(logBefore);
        const QString text = QString::fromUtf8(log.readAll());
        // The certificate's name shows up in the new part of the log exactly when the handler gave
        // one.
        EXPECT_EQ(text.contains(QStringLiteral("Client: CN = fennoxertest")), c.give) << text.toStdString();
        // Ends the session before the next case builds a new client.
        client.Abort();
    }
}

// A server that reads the first 1,000 bytes of a protected upload, resets
// the data connection and answers 226 all the same: the upload failed, in
// passive and active mode, however the reset meets the client's TLS close.
TEST(FtpTlsCcc, ResetProtectedUploadFailsWhateverTheReply)
{
    HostileFtpServer server(QStringLiteral("stor-reset"), QStringLiteral("tests/ftptls/ccc_ftp.py"));
    ASSERT_FALSE(server.port().isEmpty());
    TestDir dir;
    const QString local = dir.file(QStringLiteral("up.bin"));
    // 300,000 bytes, well beyond the 1,000 the server reads before the reset.
    ASSERT_TRUE(WritePattern(local, 300000, 41));
    for (const bool passive : {true, false}) {
        // Eight runs per mode, because which of the reset and the client's TLS close comes first
        // can change from run to run.
        for (int i = 0; i < 8; ++i) {
            SCOPED_TRACE(std::string(passive ? "passiv " : "aktiv ") + std::to_string(i));
            TSslFtpClient client;
            VerifyRecorder verify;
            verify.bind(client);
            QStringList display;
            client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
            pointAtScripted(client, server);
            client.SetPassive(passive);
            client.PBSZSize = 0;
            client.SetProtLevel(QStringLiteral("P"));
            // The calls run in order and stop at the first that fails, so the error message
            // belongs to that call.
            ASSERT_TRUE(client.Connect() && client.Pbsz() && client.Prot()) << client.ErrorMessage().toStdString();
            ASSERT_TRUE(client.DataTls());
            client.LocalFileName = local;
            client.HostFileName = QStringLiteral("seite.bin");
            EXPECT_FALSE(client.Put()) << display.join('\n').toStdString();
            // The server's 226 does arrive; Put must fail regardless of it.
            EXPECT_TRUE(display.contains(QStringLiteral("< 226 Transfer complete"))) << display.join('\n').toStdString();
            // Either error is accepted, depending on whether the reset or the short count is
            // noticed first.
            EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("Connection reset by peer"))
                        || client.ErrorMessage().contains(QStringLiteral("Upload incomplete")))
                << client.ErrorMessage().toStdString() << "\n" << display.join('\n').toStdString();
            // Stops at the first failing run so the remaining runs do not repeat the same output.
            if (HasFailure())
                return;
        }
    }
}
