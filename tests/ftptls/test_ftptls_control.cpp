// TLS on the control connection against the loopback vsftpd instances
// (explicit, implicit, and the one that demands TLS), the certificate check
// with the known fingerprints, and the refusals a scripted server shows.
#include "TlsServers.h"
#include "Waits.h"

#include "ftpclient/FtpSslSocket.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

// Runs one request of a connected client and expects it to succeed with
// the reply code (0: any).
void expectOk(ClientRecorder& rec, TSslFtpClient& client, void (TCustomFtpCli::*op)(), int code)
{
    // The request is called through a member pointer on the connected client.
    ASSERT_TRUE(rec.Run([&] { (client.*op)(); }));
    EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    // A code of 0 skips the reply-code check, for requests whose reply is not fixed.
    if (code) {
        EXPECT_EQ(client.StatusCode(), code) << client.LastResponse().toStdString();
    }
}

} // namespace

TEST(FtpTlsControl, LoginAndCommandsOverTls)
{
    REQUIRE_TLS_SERVERS(s);
    // An empty authLine marks implicit TLS, where the handshake starts on connect and no AUTH goes
    // out.
    const struct {
        const char* name;
        QString port;
        TFtpCliSslType type;
        const char* authLine; // empty: no AUTH on the wire
    } cases[] = {
        {"explicit AUTH TLS", s.explicitPort, sslTypeAuthTls, "> AUTH TLS"},
        {"explicit AUTH SSL", s.explicitPort, sslTypeAuthSsl, "> AUTH SSL"},
        {"forced AUTH TLS", s.forcedPort, sslTypeAuthTls, "> AUTH TLS"},
        {"implicit", s.implicitPort, sslTypeImplicit, ""},
    };
    const QString fingerprint = PemFingerprint(s.cert);
    ASSERT_FALSE(fingerprint.isEmpty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSslFtpClient client;
        ClientRecorder rec(client);
        VerifyRecorder verify;
        verify.bind(client);
        PointAt(client, s, c.port, c.type);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
        EXPECT_EQ(client.StatusCode(), 230);
        EXPECT_TRUE(client.ControlTls());
        EXPECT_TRUE(rec.display.contains(QStringLiteral("+ SSL-Handshake erfolgreich")));
        // Tests the first character, so an empty authLine takes the implicit branch.
        if (*c.authLine) {
            EXPECT_TRUE(rec.display.contains(QLatin1String(c.authLine)));
            // The handshake line comes before the password line, so the password only goes out
            // encrypted.
            EXPECT_LT(rec.display.indexOf(QStringLiteral("+ SSL-Handshake erfolgreich")),
                      rec.display.indexOf(QStringLiteral("> Passwort")));
        } else {
            EXPECT_FALSE(rec.display.join(QLatin1Char('\n')).contains(QStringLiteral("> AUTH")));
        }
        // The kit's certificate is self-signed: verify result 18, with
        // OpenSSL's one-line names.
        EXPECT_EQ(verify.calls, 1);
        EXPECT_EQ(verify.last.VerifyResult, 18);
        EXPECT_EQ(verify.last.VerifyErrMsg, QStringLiteral("self-signed certificate"));
        EXPECT_EQ(verify.last.IssuerOneLine, QStringLiteral("CN = localhost"));
        EXPECT_EQ(verify.last.SubjectOneLine, QStringLiteral("CN = localhost"));
        EXPECT_FALSE(verify.last.SerialNumHex.isEmpty());
        EXPECT_EQ(client.ServerCertificate().Sha256Fingerprint, fingerprint);

        expectOk(rec, client, &TCustomFtpCli::PwdAsync, 257);
        EXPECT_EQ(client.DirResult(), s.home);
        expectOk(rec, client, &TCustomFtpCli::FeatAsync, 211);
        // FEAT must report PROT P support before PBSZ and PROT are sent.
        EXPECT_TRUE(client.Features() & FtpFeat::ProtP);
        client.PBSZSize = 0;
        expectOk(rec, client, &TCustomFtpCli::PbszAsync, 200);
        client.SetProtLevel(QStringLiteral("P"));
        expectOk(rec, client, &TCustomFtpCli::ProtAsync, 200);
        EXPECT_TRUE(client.DataTls());
        // Implicit TLS: AUTH counts as done and is not sent.
        if (c.type == sslTypeImplicit) {
            expectOk(rec, client, &TCustomFtpCli::AuthAsync, 0);
            EXPECT_FALSE(rec.display.join(QLatin1Char('\n')).contains(QStringLiteral("> AUTH")));
        }
        expectOk(rec, client, &TCustomFtpCli::QuitAsync, 221);
        // The server closes after 221 in its own time, so the test waits for it.
        EXPECT_TRUE(WaitUntil([&] { return !client.Connected(); }));
        EXPECT_FALSE(client.Connected());
        // A new connection starts without the old protection level.
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
        EXPECT_FALSE(client.DataTls());
        EXPECT_TRUE(client.ProtLevelSent().isEmpty());
        client.AbortAsync();
    }
}

TEST(FtpTlsControl, ForcedServerRefusesPlainLogin)
{
    REQUIRE_TLS_SERVERS(s);
    TSslFtpClient client;
    ClientRecorder rec(client);
    // sslTypeNone on the port that demands TLS: the login is refused with 530.
    PointAt(client, s, s.forcedPort, sslTypeNone);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    EXPECT_EQ(rec.lastError, 530);
    client.AbortAsync();
}

TEST(FtpTlsControl, CertificateRefusedByVerification)
{
    REQUIRE_TLS_SERVERS(s);
    // No verify handler: the self-signed certificate fails verification,
    // so the handshake fails before the user name is sent.
    const TFtpCliSslType types[] = {sslTypeAuthTls, sslTypeImplicit};
    for (TFtpCliSslType type : types) {
        // The enum is traced as its number.
        SCOPED_TRACE(int(type));
        TSslFtpClient client;
        ClientRecorder rec(client);
        // Implicit TLS has its own port; both explicit types use the explicit port.
        PointAt(client, s, type == sslTypeImplicit ? s.implicitPort : s.explicitPort, type);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        EXPECT_EQ(rec.lastError, 535);
        EXPECT_EQ(client.StatusCode(), 535);
        // Error #18 is the self-signed verify result seen in LoginAndCommandsOverTls.
        EXPECT_EQ(client.ErrorMessage(), QStringLiteral("535 SSL handshake failed. Error #18"));
        EXPECT_FALSE(rec.display.join(QLatin1Char('\n')).contains(QStringLiteral("> USER")));
        // After the failed handshake the client is idle and disconnected, ready for a new request.
        EXPECT_EQ(client.State(), ftpReady);
        EXPECT_FALSE(client.Connected());
    }
}

TEST(FtpTlsControl, CipherRuleExpandedByOpenSsl)
{
    QString error;
    // The default rule has to expand to more than ten ciphers without an error.
    const auto ciphers = TSslContext::ExpandCipherList(TSslContext().CipherList, &error);
    EXPECT_GT(ciphers.size(), 10);
    EXPECT_TRUE(error.isEmpty());
    // A single cipher name yields at least that cipher.
    const auto only = TSslContext::ExpandCipherList(QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256"), &error);
    ASSERT_GE(only.size(), 1);
    EXPECT_TRUE(only.contains(QSslCipher(QStringLiteral("ECDHE-RSA-AES128-GCM-SHA256"))));
    // An unknown name expands to nothing and the error names it.
    EXPECT_TRUE(TSslContext::ExpandCipherList(QStringLiteral("NO-SUCH-CIPHER"), &error).isEmpty());
    EXPECT_TRUE(error.contains(QStringLiteral("NO-SUCH-CIPHER")));
}

TEST(FtpTlsControl, CipherRuleThatSelectsNothingFailsTheStart)
{
    REQUIRE_TLS_SERVERS(s);
    TSslContext context;
    context.CipherList = QStringLiteral("NO-SUCH-CIPHER");
    TSslFtpClient client;
    ClientRecorder rec(client);
    client.SetSSLContext(&context);
    PointAt(client, s, s.explicitPort, sslTypeAuthTls);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // 701 comes from the TLS start, before any login line.
    EXPECT_EQ(rec.lastError, 701);
    EXPECT_TRUE(client.ErrorMessage().startsWith(QStringLiteral("701 ")));
    EXPECT_TRUE(rec.display.join(QLatin1Char('\n')).contains(QStringLiteral("! Init SSL failed ")));
    EXPECT_FALSE(rec.display.join(QLatin1Char('\n')).contains(QStringLiteral("> USER")));
    client.AbortAsync();
}

TEST(FtpTlsControl, CertificateStoredAndChangeAsked)
{
    REQUIRE_TLS_SERVERS(s);
    TestDir dir;
    PrivateVsftpd server(dir.path());
    ASSERT_TRUE(server.makeCertificate(QStringLiteral("eins"))) << server.error().toStdString();
    ASSERT_TRUE(server.makeCertificate(QStringLiteral("zwei"))) << server.error().toStdString();
    ASSERT_TRUE(server.start(QStringLiteral("eins"))) << server.error().toStdString();
    const quint16 port = server.port();
    KnownCertificates store(dir.file(QStringLiteral("store")));
    const QString item = KnownCertificates::itemName(s.host, port);
    const QString first = PemFingerprint(dir.file(QStringLiteral("eins.pem")));
    const QString second = PemFingerprint(dir.file(QStringLiteral("zwei.pem")));
    // Distinct fingerprints are needed for the change case to prove anything.
    ASSERT_NE(first, second);

    // error stays -1 unless a connection ran.
    struct Connection {
        int asked = 0;
        TSslCertificateCheck check;
        int error = -1;
        QStringList display;
    };
    // Each call builds a fresh client that shares the store, so the steps below depend on each
    // other and must keep their order. answer is what the check handler returns if it is asked.
    auto connect = [&](bool unattended, bool answer) {
        Connection result;
        TSslFtpClient client;
        ClientRecorder rec(client);
        VerifyRecorder verify;
        verify.bind(client);
        PointAt(client, s, QString::number(port), sslTypeAuthTls);
        client.SslCertificateStore = &store;
        client.SslUnattended = unattended;
        client.OnSslCertificateCheck = [&](TCustomFtpCli*, const TSslCertificateCheck& check, bool& accept) {
            ++result.asked;
            result.check = check;
            accept = answer;
        };
        // EXPECT rather than ASSERT: fatal assertions only compile in functions returning void,
        // and this lambda returns a Connection.
        EXPECT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        result.error = rec.lastError;
        result.display = rec.display;
        client.AbortAsync();
        return result;
    };

    // Unattended and unknown: refused without a question, nothing stored.
    Connection c = connect(true, true);
    EXPECT_EQ(c.error, 535);
    EXPECT_EQ(c.asked, 0);
    EXPECT_TRUE(store.find(item).isEmpty());
    // First use: stored without a question.
    c = connect(false, false);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.asked, 0);
    EXPECT_EQ(store.find(item), first);
    // The same certificate again: no question, also unattended.
    c = connect(true, false);
    EXPECT_EQ(c.error, 0);
    EXPECT_EQ(c.asked, 0);

    // The server now shows another certificate.
    server.stop();
    // Same port, second certificate: the stored fingerprint no longer matches.
    ASSERT_TRUE(server.start(QStringLiteral("zwei"), port)) << server.error().toStdString();
    c = connect(true, true);
    EXPECT_EQ(c.error, 535) << "unattended: refused";
    EXPECT_EQ(c.asked, 0);
    EXPECT_TRUE(c.display.join(QLatin1Char('\n')).contains(QStringLiteral("unbeaufsichtigte Verbindung")));
    EXPECT_FALSE(c.display.join(QLatin1Char('\n')).contains(QStringLiteral("> USER")));
    c = connect(false, false);
    EXPECT_EQ(c.error, 535) << "asked and refused";
    EXPECT_EQ(c.asked, 1);
    EXPECT_EQ(c.check.State, CertificateState::Changed);
    EXPECT_EQ(c.check.ItemName, item);
    EXPECT_EQ(c.check.StoredFingerprint, first);
    EXPECT_EQ(c.check.Cert.Sha256Fingerprint, second);
    // A refused change leaves the stored fingerprint as it was.
    EXPECT_EQ(store.find(item), first);
    c = connect(false, true);
    EXPECT_EQ(c.error, 0) << "asked and accepted";
    EXPECT_EQ(c.asked, 1);
    // An accepted change replaces it.
    EXPECT_EQ(store.find(item), second);
    c = connect(true, false);
    EXPECT_EQ(c.error, 0) << "the accepted certificate is known now";

    // A blocking connect: the time a slow answer takes is no time-out. The
    // time-out leaves a loaded machine room for the handshake and the login;
    // the answer takes longer than it.
    server.stop();
    ASSERT_TRUE(server.start(QStringLiteral("eins"), port)) << server.error().toStdString();
    TSslFtpClient client;
    VerifyRecorder verify;
    verify.bind(client);
    PointAt(client, s, QString::number(port), sslTypeAuthTls);
    // The handler waits 6,000 ms, longer than the 5-unit timeout; Connect must still succeed.
    client.Timeout = 5;
    client.SslCertificateStore = &store;
    int asked = 0;
    client.OnSslCertificateCheck = [&](TCustomFtpCli*, const TSslCertificateCheck&, bool& accept) {
        ++asked;
        QTest::qWait(6000); // a user reading the question
        accept = true;
    };
    EXPECT_TRUE(client.Connect()) << client.ErrorMessage().toStdString();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(store.find(item), first);
    client.Abort();
}

TEST(FtpTlsScripted, RefusedAuthEndsTheLogin)
{
    // A refused AUTH ends the login; no password goes out in the clear.
    ScriptedServer server;
    // AUTH is answered with 504; the client must end the login instead of going on in clear text.
    server.replies["AUTH"] = {"504 Not supported\r\n"};
    TSslFtpClient client;
    ClientRecorder rec(client);
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("geheim123");
    client.SetSslType(sslTypeAuthTls);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // The request's error is the server's reply code.
    EXPECT_EQ(rec.lastError, 504);
    EXPECT_TRUE(server.received.contains("AUTH TLS"));
    EXPECT_FALSE(server.hasReceived("USER"));
    EXPECT_FALSE(server.hasReceived("PASS"));
}

TEST(FtpTlsScripted, DataAfterAuthReplyIsRefused)
{
    // Lines sent unprotected right behind the AUTH reply never pass as part
    // of the secured session.
    ScriptedServer server;
    // Both lines arrive in one write, so the 230 sits in the buffer before the handshake starts.
    server.replies["AUTH"] = {"234 Go ahead\r\n230 injected\r\n"};
    TSslFtpClient client;
    ClientRecorder rec(client);
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("geheim123");
    client.SetSslType(sslTypeAuthTls);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // The data in the buffer makes the TLS start fail with 701, and no USER follows.
    EXPECT_EQ(rec.lastError, 701);
    EXPECT_FALSE(server.hasReceived("USER"));
}

TEST(FtpTlsScripted, ImplicitTlsAgainstPlainServerFails)
{
    ScriptedServer server;
    TSslFtpClient client;
    ClientRecorder rec(client);
    VerifyRecorder verify;
    verify.bind(client);
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("tester");
    client.SetSslType(sslTypeImplicit);
    // OpenAsync only opens the connection and runs the handshake; the plain server's greeting
    // breaks it.
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_EQ(rec.lastError, 535);
    // Verification never runs, because the handshake fails before a certificate arrives.
    EXPECT_EQ(verify.calls, 0);
    EXPECT_FALSE(client.Connected());
}

// The certificate is accepted and the connection closes before the resume
// that the accept queued has run: the closed socket's TLS session is gone,
// and the queued resume must not touch it (it crashed in the TLS library).
TEST(FtpTlsSocket, ConnectionClosedRightAfterTheCertificateIsAccepted)
{
    REQUIRE_TLS_SERVERS(s);
    FtpSslSocket socket;
    socket.Addr = s.host;
    socket.Port = s.implicitPort;
    bool connected = false;
    bool closed = false;
    // connected is true only for a connection without error.
    socket.OnSessionConnected = [&](int error) { connected = error == 0; };
    socket.OnSessionClosed = [&](int) { closed = true; };
    // Accepting the peer queues the resume of the handshake; the abort closes the socket before
    // that queued call runs.
    socket.OnTlsVerify = [&] {
        socket.AcceptPeer();
        socket.SslSocket()->abort();
    };
    socket.Connect();
    // StartTls needs the plain connection to be up first.
    ASSERT_TRUE(WaitUntil([&] { return connected; }));
    socket.StartTls(QSslConfiguration::defaultConfiguration(), s.host);
    EXPECT_TRUE(WaitUntil([&] { return closed; }));
    // The wait lets the queued calls run on the closed socket; the socket must end up unencrypted.
    QTest::qWait(50); // the queued calls of the socket run here
    EXPECT_FALSE(socket.Encrypted());
}
