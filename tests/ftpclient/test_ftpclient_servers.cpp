// The client against the loopback servers: vsftpd directly and through
// dante (SOCKS 5 with user name and password, SOCKS 5 and SOCKS 4 without),
// and the connection failures: refused port, unknown host, wrong password.
#include "FtpTestTools.h"

#include "TestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

// Connection data of the loopback kit as read from its environment groups; socksPort and
// socksAuthPort are left empty when the dante group is missing, and LoginThroughSocks skips on
// that.
struct Servers {
    QString host;
    QString port;
    QString user;
    QString password;
    QString home;
    QString socksPort;
    QString socksAuthPort;
};

// Reading succeeds only when the vsftpd and user groups are both non-empty and FTP_PORT has a
// value; host, user, password and home are not checked, and a missing dante group never makes this
// fail.
bool ReadServers(Servers& s)
{
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = ReadServerEnv(QStringLiteral("user"));
    const auto dante = ReadServerEnv(QStringLiteral("dante"));
    if (ftp.isEmpty() || user.isEmpty())
        return false;
    s.host = ftp.value(QStringLiteral("FTP_HOST"));
    s.port = ftp.value(QStringLiteral("FTP_PORT"));
    s.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    s.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    s.home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    s.socksPort = dante.value(QStringLiteral("SOCKS_PORT"));
    s.socksAuthPort = dante.value(QStringLiteral("SOCKS_AUTH_PORT"));
    return !s.port.isEmpty();
}

// Declares the Servers variable in the calling test's scope, so it must be used as a statement
// inside a test body; GTEST_SKIP returns from that body when the kit is absent.
#define REQUIRE_SERVERS(s)                                                                   \
    Servers s;                                                                               \
    if (!ReadServers(s))                                                                     \
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";

// Copies only the four login fields; connection type and SOCKS settings stay as the caller leaves
// them.
void setUp(TCustomFtpCli& client, const Servers& s)
{
    client.HostName = s.host;
    client.Port = s.port;
    client.UserName = s.user;
    client.Password = s.password;
}

// A name unique to this run, inside the test user's home.
QString uniqueName(const char* what)
{
    // The process id keeps runs apart, e.g. pid 4242 and "ordner" give "i6c_4242_ordner"; the
    // result is relative, so the tests prefix s.home for local file checks.
    return QStringLiteral("i6c_%1_%2").arg(QCoreApplication::applicationPid()).arg(QLatin1String(what));
}

} // namespace

TEST(FtpServers, RequestsAgainstVsftpd)
{
    REQUIRE_SERVERS(s);
    const QString dir = uniqueName("ordner");
    const QString file = uniqueName("datei.txt");
    const QString renamed = uniqueName("umbenannt.txt");
    {
        // The file is written straight into the home directory on disk, so SIZE and MDTM later
        // have a known length of 1234 and a known modification time to report.
        QFile f(s.home + QLatin1Char('/') + file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(1234, 'z'));
        f.flush();
        // The time is given in UTC so the MDTM check at the end matches whatever the local time
        // zone is; the block closes the file before any FTP request runs.
        ASSERT_TRUE(f.setFileTime(QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7), Qt::UTC),
                                  QFileDevice::FileModificationTime));
    }

    TSslFtpClient client;
    ClientRecorder rec(client);
    setUp(client, s);
    // A successful login ends with 230 and the Ready state; the display shows the masked ">
    // Passwort" line, and the loop below checks that no display line contains the real password.
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    EXPECT_EQ(rec.lastRequest, ftpConnectAsync);
    EXPECT_EQ(client.StatusCode(), 230);
    EXPECT_EQ(client.State(), ftpReady);
    EXPECT_EQ(client.DnsResult(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("> Passwort")));
    for (const QString& line : rec.display)
        EXPECT_FALSE(line.contains(s.password));

    // Each step sets client properties, calls an async request through a member pointer, and names
    // the request and reply code it must end with.
    struct Step {
        const char* name;
        std::function<void()> prepare;
        void (TCustomFtpCli::*op)();
        TFtpRequest request;
        int code;
    };
    // Builds a prepare step that sets HostFileName; the name is captured by value and the client
    // by reference.
    auto host = [&](const QString& name) { return [&client, name] { client.HostFileName = name; }; };
    // The order matters: MKD precedes CWD, CDUP returns to home so the file steps act on the file
    // written above, RNFR must precede RNTO (which takes the new name from LocalFileName), and
    // DELE and RMD remove everything this test created.
    const Step steps[] = {
        {"PWD", [] {}, &TCustomFtpCli::PwdAsync, ftpPwdAsync, 257},
        {"SYST", [] {}, &TCustomFtpCli::SystAsync, ftpSystAsync, 215},
        {"FEAT", [] {}, &TCustomFtpCli::FeatAsync, ftpFeatAsync, 211},
        {"MKD", host(dir), &TCustomFtpCli::MkdAsync, ftpMkdAsync, 257},
        {"CWD", [&] { client.HostDirName = dir; }, &TCustomFtpCli::CwdAsync, ftpCwdAsync, 250},
        {"CDUP", [] {}, &TCustomFtpCli::CDupAsync, ftpCDupAsync, 250},
        {"TYPE I", [] {}, &TCustomFtpCli::TypeBinaryAsync, ftpTypeSetAsync, 200},
        {"SIZE", host(file), &TCustomFtpCli::SizeAsync, ftpSizeAsync, 213},
        {"MDTM", host(file), &TCustomFtpCli::MdtmAsync, ftpMdtmAsync, 213},
        {"RNFR", host(file), &TCustomFtpCli::RenFromAsync, ftpRenFromAsync, 350},
        {"RNTO", [&] { client.LocalFileName = renamed; }, &TCustomFtpCli::RenToAsync, ftpRenToAsync, 250},
        {"DELE", host(renamed), &TCustomFtpCli::DeleAsync, ftpDeleAsync, 250},
        {"RMD", host(dir), &TCustomFtpCli::RmdAsync, ftpRmdAsync, 250},
    };
    // SCOPED_TRACE tags each failure with the step name; if Run returns false, ASSERT ends the
    // test, because later steps depend on the state earlier ones leave.
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.prepare();
        ASSERT_TRUE(rec.Run([&] { (client.*step.op)(); }));
        EXPECT_EQ(rec.lastRequest, step.request);
        EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
        EXPECT_EQ(client.StatusCode(), step.code) << client.LastResponse().toStdString();
        EXPECT_EQ(client.State(), ftpReady);
    }
    // The reported directory must be the home that the local paths above and below are built on.
    EXPECT_EQ(client.DirResult(), s.home);
    EXPECT_EQ(client.SizeResult(), 1234);
    // FtpDateTimeStamp renders RemoteFileDate as year, month, day, hour, minute and second without
    // separators, matching the time set on the file.
    EXPECT_EQ(FtpDateTimeStamp(client.RemoteFileDate), QStringLiteral("20210304050607"));
    // Both feature bits come from the FEAT step's reply.
    EXPECT_TRUE(client.Features() & FtpFeat::Size);
    EXPECT_TRUE(client.Features() & FtpFeat::Mdtm);
    EXPECT_FALSE(QFileInfo::exists(s.home + QLatin1Char('/') + dir));
    EXPECT_FALSE(QFileInfo::exists(s.home + QLatin1Char('/') + renamed));

    // A refused command ends with the server's code.
    client.HostFileName = uniqueName("fehlt");
    // The name was never created, so the server refuses DELE and its 550 becomes the request
    // error, with ErrorMessage holding the full reply line.
    ASSERT_TRUE(rec.Run([&] { client.DeleAsync(); }));
    EXPECT_EQ(rec.lastError, 550);
    EXPECT_EQ(client.ErrorMessage(), client.LastResponse());

    // After QUIT the 221 reply is kept, the connection is down, and the close was reported exactly
    // once, with no error.
    ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpQuitAsync);
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_EQ(client.StatusCode(), 221);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(rec.closedCount, 1);
    EXPECT_EQ(rec.closedError, 0);
}

// TFtpClient's sequence requests open a session, send their commands and quit on their own, so the
// client is disconnected after each one.
TEST(FtpServers, WholeSessionSequences)
{
    REQUIRE_SERVERS(s);
    const QString dir = uniqueName("seq");
    TFtpClient client;
    ClientRecorder rec(client);
    setUp(client, s);
    client.HostFileName = dir;
    ASSERT_TRUE(rec.Run([&] { client.MkdirAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpMkdirAsync);
    EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
    // The reply reported is the one before QUIT.
    EXPECT_EQ(client.StatusCode(), 257);
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(QFileInfo(s.home + QLatin1Char('/') + dir).isDir());

    client.HostDirName = dir;
    client.HostFileName = QStringLiteral("..");
    ASSERT_TRUE(rec.Run([&] { client.SystemAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpSystemAsync);
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_EQ(client.StatusCode(), 215);

    // HostDirName is cleared so the RMD sequence works from the login directory, where the folder
    // was made.
    client.HostDirName = QString();
    client.HostFileName = dir;
    ASSERT_TRUE(rec.Run([&] { client.RmdirAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_FALSE(QFileInfo::exists(s.home + QLatin1Char('/') + dir));

    // A failing CWD: QUIT still goes out, the sequence reports the CWD reply.
    client.HostDirName = uniqueName("gibtsnicht");
    // HostFileName still holds the removed folder's name; the sequence fails at the CWD into a
    // directory that does not exist.
    ASSERT_TRUE(rec.Run([&] { client.DeleteAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpDeleteAsync);
    EXPECT_EQ(rec.lastError, 550);
    EXPECT_EQ(client.StatusCode(), 550);
    EXPECT_TRUE(client.LastResponse().startsWith(QStringLiteral("550")));
    EXPECT_FALSE(client.Connected());
}

// The password is deliberately wrong; Run gets a 20000 wait, and the server's 530 ends up as the
// request error, the status code and the start of ErrorMessage.
TEST(FtpServers, WrongPassword)
{
    REQUIRE_SERVERS(s);
    TFtpClient client;
    ClientRecorder rec(client);
    setUp(client, s);
    client.Password = s.password + QStringLiteral("x");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }, 20000));
    EXPECT_EQ(rec.lastRequest, ftpConnectAsync);
    EXPECT_EQ(rec.lastError, 530);
    EXPECT_EQ(client.StatusCode(), 530);
    EXPECT_TRUE(client.ErrorMessage().startsWith(QStringLiteral("530")));
}

TEST(FtpServers, RefusedPortAndUnknownHost)
{
    // The test needs no kit: it binds a port on localhost and closes the listener at the end of
    // the block, so connecting to that port is refused.
    quint16 freePort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        freePort = probe.serverPort();
    }
    TFtpClient client;
    ClientRecorder rec(client);
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = QString::number(freePort);
    client.UserName = QStringLiteral("u");
    client.Password = QStringLiteral("p");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpConnectAsync);
    // The socket error goes to lastError, while StatusCode and RequestResult carry 705 and
    // LastResponse is a synthetic "500" line with the error number; the client is back in Ready
    // and not connected.
    EXPECT_EQ(rec.lastError, 10061);
    EXPECT_EQ(client.StatusCode(), 705);
    EXPECT_EQ(client.RequestResult(), 705);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("500 Connect error - Connection refused (#10061)"));
    EXPECT_EQ(client.State(), ftpReady);
    EXPECT_FALSE(client.Connected());

    // The .invalid top-level name is reserved and never resolves, so the request fails at the
    // lookup with 704; either of two error codes passes, and Run gets a 30000 wait.
    client.HostName = QStringLiteral("fennoxer-gibt-es-nicht.invalid");
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }, 30000));
    EXPECT_EQ(rec.lastRequest, ftpOpenAsync);
    EXPECT_TRUE(rec.lastError == 11001 || rec.lastError == 11002) << rec.lastError;
    EXPECT_EQ(client.StatusCode(), 704);
    EXPECT_TRUE(client.LastResponse().startsWith(QStringLiteral("500 DNS lookup error - ")));
    EXPECT_EQ(client.State(), ftpReady);

    client.HostName = QStringLiteral("127.0.0.1");
    // A port that is not a number fails locally with 500 and a SocketException message, before any
    // connection.
    client.Port = QStringLiteral("kein-dienst");
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_EQ(rec.lastError, 500);
    EXPECT_TRUE(client.LastResponse().startsWith(QStringLiteral("500 SocketException: ")));
}

TEST(FtpServers, LoginThroughSocks)
{
    // Each case uses a fresh client; only SOCKS 5 with authentication uses the dante port that
    // needs credentials, and the other cases connect through the open port.
    REQUIRE_SERVERS(s);
    if (s.socksPort.isEmpty())
        GTEST_SKIP() << "dante of the loopback kit is not running (fixture socks_server)";
    const struct {
        const char* name;
        TFtpConnectionType type;
        bool auth;
    } cases[] = {
        {"SOCKS 5 with user and password", ftpSocks5, true},
        {"SOCKS 5 without authentication", ftpSocks5na, false},
        {"SOCKS 4", ftpSocks4, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TSslFtpClient client;
        ClientRecorder rec(client);
        setUp(client, s);
        client.SetConnectionType(c.type);
        client.SocksServer = QStringLiteral("127.0.0.1");
        client.SocksPort = c.auth ? s.socksAuthPort : s.socksPort;
        if (c.auth) {
            client.SocksUserCode = s.user;
            client.SocksPassword = s.password;
        }
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }, 20000));
        EXPECT_EQ(rec.lastError, 0) << client.LastResponse().toStdString();
        EXPECT_EQ(client.StatusCode(), 230);
        // The client is expected to be in passive mode after logging in through the proxy.
        EXPECT_TRUE(client.Passive());
        ASSERT_TRUE(rec.Run([&] { client.PwdAsync(); }));
        EXPECT_EQ(client.StatusCode(), 257);
        EXPECT_EQ(client.DirResult(), s.home);
        ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
        EXPECT_EQ(rec.lastError, 0);
        // Neither the FTP nor the SOCKS password may appear in the display; both are s.password in
        // the authenticated case.
        for (const QString& line : rec.display)
            EXPECT_FALSE(line.contains(s.password));
    }

    // The SOCKS server refuses a wrong password: a connect error.
    TFtpClient client;
    ClientRecorder rec(client);
    setUp(client, s);
    client.SetConnectionType(ftpSocks5);
    client.SocksServer = QStringLiteral("127.0.0.1");
    client.SocksPort = s.socksAuthPort;
    client.SocksUserCode = s.user;
    // With a wrong SOCKS password the proxy refuses, giving request error 20015, status code 705
    // and a "500 Connect error" reply, and no connection.
    client.SocksPassword = s.password + QStringLiteral("falsch");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }, 20000));
    EXPECT_EQ(rec.lastError, 20015);
    EXPECT_EQ(client.StatusCode(), 705);
    EXPECT_TRUE(client.LastResponse().startsWith(QStringLiteral("500 Connect error - ")));
    EXPECT_FALSE(client.Connected());
}
