// The client against a scripted control-connection server: replies that real
// servers do not give (multi-line replies with inner code lines, split and
// over-long lines, odd login replies), refusals and lost connections.
#include "FtpTestTools.h"
#include "Waits.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "ftpclient/SocketLogger.h"

#include <gtest/gtest.h>

namespace {

// Points the client at the scripted server on loopback with fixed credentials. Later tests search
// the display and the logs for "geheim123" to prove that the password is masked.
void pointAt(TCustomFtpCli& client, const ScriptedServer& server)
{
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("geheim123");
}

} // namespace

TEST(FtpScripted, MultiLineReplyWithInnerCodeLines)
{
    ScriptedServer server;
    // The greeting breaks in the middle of a line across two writes, so the reader must join
    // "220-scripted ser" and "ver". The USER reply comes in three writes and has a "123 " line
    // inside the 230 reply.
    server.greeting = {"220-Welcome to the\r\n220-scripted ser", "ver\r\n220 ready\r\n"};
    server.replies["USER"] = {"230-Welcome\r\n230-Inner text\r\n", "123 this line only looks final\r\n",
                              "230-still inside\r\n230 Logged in\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    int responses = 0;
    client.OnResponse = [&](TCustomFtpCli*) { ++responses; };

    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpConnectAsync);
    EXPECT_EQ(rec.lastError, 0);
    // Only "230 Logged in" ends the reply. StatusCode takes its code, LastResponse its line, and
    // MultiLineReply keeps every line with its CR LF.
    EXPECT_EQ(client.StatusCode(), 230);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("230 Logged in"));
    EXPECT_EQ(client.MultiLineReply(),
              QStringLiteral("230-Welcome\r\n230-Inner text\r\n123 this line only looks final\r\n"
                             "230-still inside\r\n230 Logged in\r\n"));
    // OnResponse fires once for each reply line: three greeting lines and five USER lines.
    EXPECT_EQ(responses, 3 + 5);
    // A 230 to USER: no PASS, no ACCT.
    EXPECT_FALSE(server.hasReceived("PASS"));
    EXPECT_FALSE(server.hasReceived("ACCT"));
    // Received lines appear in the display with a "< " prefix, and the split greeting line appears
    // joined.
    EXPECT_TRUE(rec.display.contains(QStringLiteral("< 123 this line only looks final")));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("< 220-scripted server")));
    EXPECT_EQ(rec.events.first(), QStringLiteral("connected"));
}

TEST(FtpScripted, ReplySplitAcrossPacketsByteByByte)
{
    ScriptedServer server;
    // Every byte of the PWD reply goes out as a one-byte chunk, with pauseMs at 5.
    server.pauseMs = 5;
    const QByteArray reply = "257 \"/a \"\"quoted\"\" dir\" is current\r\n";
    QList<QByteArray> bytes;
    for (char c : reply)
        bytes << QByteArray(1, c);
    server.replies["PWD"] = bytes;
    server.replies["USER"] = {"331 Password please\r\n"};
    server.replies["PASS"] = {"230 OK\r\n"};
    TFtpClient client;
    // Options set to 0 clears ftpAcceptLF, so only the final CR LF may end the reply.
    client.Options = 0; // CR LF only
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_EQ(rec.lastError, 0);
    ASSERT_TRUE(rec.Run([&] { client.PwdAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpPwdAsync);
    EXPECT_EQ(rec.lastError, 0);
    // The doubled quotes inside the quoted path come back as single quotes, the same unquoting
    // GetQuotedString performs.
    EXPECT_EQ(client.DirResult(), QStringLiteral("/a \"quoted\" dir"));
}

TEST(FtpScripted, OverlongReplyLineFailsClearly)
{
    // Both 40000-byte replies exceed the line bound: one never ends, and one ends only past the
    // bound. Either must fail the request with 706, a text containing "zu lang", a dropped
    // connection and exactly one closed session.
    const struct {
        const char* name;
        QByteArray reply;
    } cases[] = {
        {"no line end at all", QByteArray(40000, 'x')},
        {"line end after the bound", QByteArray(40000, 'y') + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.replies["USER"] = {"230 OK\r\n"};
        // "215-" opens a multi-line reply. The first 20000 bytes follow in one write, and the
        // rest, with the CR LF in the second case, in another.
        server.replies["SYST"] = {"215-" + c.reply.left(20000), c.reply.mid(20000)};
        TFtpClient client;
        ClientRecorder rec(client);
        pointAt(client, server);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_TRUE(rec.Run([&] { client.SystAsync(); }));
        EXPECT_EQ(rec.lastError, 706);
        EXPECT_EQ(client.StatusCode(), 706);
        EXPECT_TRUE(client.LastResponse().contains(QStringLiteral("zu lang"))) << client.LastResponse().toStdString();
        EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("zu lang")));
        EXPECT_FALSE(client.Connected());
        EXPECT_EQ(rec.closedCount, 1);
    }
}

// USER gets 331, PASS gets 332, and ACCT then sends Account. The display shows "> Passwort" in
// place of the PASS line, and no display line holds the password itself.
TEST(FtpScripted, LoginWithAccountAndMaskedPassword)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password required\r\n"};
    server.replies["PASS"] = {"332 Account required\r\n"};
    server.replies["ACCT"] = {"230 Logged in with account\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    client.Account = QStringLiteral("konto7");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_TRUE(server.received.contains("PASS geheim123"));
    EXPECT_TRUE(server.received.contains("ACCT konto7"));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("> Passwort")));
    for (const QString& line : rec.display)
        EXPECT_FALSE(line.contains(QStringLiteral("geheim123"))) << line.toStdString();

    // With OnCommand the handler sees the mask; what it writes is not sent.
    QStringList commands;
    // The handler gets the command by reference, but the test shows that its assignment is not
    // sent. SITE PSWD takes the old password from Password and the new one from HostFileName.
    client.OnCommand = [&](TCustomFtpCli*, QString& cmd, bool) {
        commands << cmd;
        cmd = QStringLiteral("DELE everything");
    };
    client.HostFileName = QStringLiteral("neu");
    client.Password = QStringLiteral("alt");
    ASSERT_TRUE(rec.Run([&] { client.SitePaswdAsync(); }));
    EXPECT_TRUE(server.received.contains("SITE PSWD alt neu"));
    EXPECT_FALSE(server.hasReceived("DELE"));
    ASSERT_EQ(commands.size(), 1);
    EXPECT_FALSE(commands.first().contains(QStringLiteral("alt")));
}

TEST(FtpScripted, OneTimePasswordChallenge)
{
    ScriptedServer server;
    // The 331 reply carries an MD5 challenge with sequence 0 and seed "TeSt". The client answers
    // with the six words for that challenge and the Password, the same words as in the MD5,
    // sequence 0 case of the model tests, and never sends the pass phrase.
    server.replies["USER"] = {"331 Response to otp-md5 0 TeSt required for skey.\r\n"};
    server.replies["PASS"] = {"230 OK\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    client.Password = QStringLiteral("This is a test.");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_TRUE(server.received.contains("PASS INCH SEA ANNE LONG AHEM TOUR"));
    // The display logs the generated words on a line starting "! ". The loop after it proves that
    // the pass phrase never appears.
    EXPECT_TRUE(rec.display.contains(QStringLiteral("! Generated One Time Password: INCH SEA ANNE LONG AHEM TOUR")));
    for (const QString& line : rec.display)
        EXPECT_FALSE(line.contains(QStringLiteral("This is a test.")));
}

TEST(FtpScripted, AccountAskedButEmptyStopsTheSequence)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password required\r\n"};
    server.replies["PASS"] = {"332 Account required\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    // rec.Run is not used because this request never reports done. The test waits for the error
    // instead.
    client.ConnectAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec.errors.isEmpty(); }, 10000));
    EXPECT_EQ(rec.errors.first(), QStringLiteral("Account empty!"));
    // The 100 ms pause gives a late OnRequestDone or ACCT time to show up before they are ruled
    // out.
    QTest::qWait(100);
    EXPECT_EQ(rec.doneCount, 0);
    EXPECT_FALSE(server.hasReceived("ACCT"));
}

TEST(FtpScripted, CommandsWithLineBreaksAreNeverSent)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    server.replies["CWD"] = {"250 OK\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // CR LF, a bare LF and a NUL could each smuggle a second command (DELE) onto the wire. Each
    // must be refused locally with 501 and "nicht gesendet", leaving the state Ready.
    const QString bad[] = {QStringLiteral("a\r\nDELE x"), QStringLiteral("a\nDELE x"),
                           QStringLiteral("a") + QChar(0) + QStringLiteral("DELE x")};
    for (const QString& dir : bad) {
        client.HostDirName = dir;
        ASSERT_TRUE(rec.Run([&] { client.CwdAsync(); }));
        EXPECT_EQ(rec.lastError, 501);
        EXPECT_EQ(client.StatusCode(), 501);
        EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("nicht gesendet")));
        EXPECT_EQ(client.State(), ftpReady);
    }
    // A text Windows-1252 cannot carry is refused as well where that code
    // page is asked for.
    client.SetCodePage(1252);
    // U+4E2D cannot be written in Windows-1252, so with that code page the command cannot be
    // encoded and is refused with 501 as well.
    client.HostDirName = QStringLiteral("Ordner\u4E2D");
    ASSERT_TRUE(rec.Run([&] { client.CwdAsync(); }));
    EXPECT_EQ(rec.lastError, 501);
    // The pause lets any bytes sent by mistake reach the server. No CWD at all arriving proves
    // that none of the refused commands went out.
    QTest::qWait(100);
    EXPECT_FALSE(server.hasReceived("CWD"));
    EXPECT_FALSE(server.hasReceived("DELE"));
    client.SetCodePage(0);
    // The connection is still usable.
    client.HostDirName = QStringLiteral("ok");
    ASSERT_TRUE(rec.Run([&] { client.CwdAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
}

TEST(FtpScripted, FailingStepStillSendsQuit)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password\r\n"};
    server.replies["PASS"] = {"230 OK\r\n"};
    server.replies["CWD"] = {"550 No such directory\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    client.HostDirName = QStringLiteral("fehlt");
    client.HostFileName = QStringLiteral("neu");
    // MkdirAsync starts from a disconnected client and runs the whole sequence. The CWD 550 stops
    // it before MKD, yet QUIT still goes out. The request reports 550, with the reply line as both
    // LastResponse and ErrorMessage, and ends Ready.
    ASSERT_TRUE(rec.Run([&] { client.MkdirAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpMkdirAsync);
    EXPECT_EQ(rec.lastError, 550);
    EXPECT_EQ(client.StatusCode(), 550);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("550 No such directory"));
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("550 No such directory"));
    EXPECT_FALSE(server.hasReceived("MKD"));
    EXPECT_TRUE(server.hasReceived("QUIT"));
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpScripted, FeatureBits)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    // The FEAT reply breaks in the middle of its feature list. "PROT" sets both ProtP and ProtC,
    // "SITE PSWD;EXEC" sets two bits, and the text after LANG and MLST is kept as it stands.
    server.replies["FEAT"] = {"211-Features:\r\n SIZE\r\n MDTM\r\n AUTH TLS\r\n PROT\r\n",
                              " LANG EN*;FR\r\n MLST size*;modify*;\r\n SITE PSWD;EXEC\r\n UTF8\r\n211 End\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_TRUE(rec.Run([&] { client.FeatAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpFeatAsync);
    EXPECT_EQ(rec.lastError, 0);
    const TFtpExtension expected = FtpFeat::Size | FtpFeat::Mdtm | FtpFeat::AuthTls | FtpFeat::ProtP
                                   | FtpFeat::ProtC | FtpFeat::Lang | FtpFeat::Mlst | FtpFeat::SitePswd
                                   | FtpFeat::SiteExec | FtpFeat::Utf8;
    EXPECT_EQ(client.Features(), expected);
    EXPECT_EQ(client.LanguageList(), QStringLiteral("EN*;FR"));
    EXPECT_EQ(client.MlstFeatureText(), QStringLiteral("size*;modify*;"));
}

TEST(FtpScripted, GreetingOtherThan220)
{
    ScriptedServer server;
    server.greeting = {"421 Too many users\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    // A greeting other than 220 fails OpenAsync with the greeting's code and line, and leaves the
    // client disconnected and Ready.
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpOpenAsync);
    EXPECT_EQ(rec.lastError, 421);
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("421 Too many users"));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpScripted, BusyClientRefusesSecondCommand)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    server.replies["SYST"] = {"215 UNIX", " Type: L8\r\n"};
    // With pauseMs at 300, the SYST reply is slow enough to still be pending when PwdAsync is
    // called.
    server.pauseMs = 300;
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    client.SystAsync();
    client.PwdAsync();
    ASSERT_EQ(rec.errors.size(), 1);
    // The refusal names the current state, 8, which FtpStateToStr calls "Waiting Response".
    EXPECT_EQ(rec.errors.first(), QStringLiteral("FTP component not ready: 8"));
    client.OnError = nullptr;
    EXPECT_THROW(client.ConnectAsync(), FtpException);
    // Two requests complete: the connect and the SYST, which finishes normally despite the refused
    // calls.
    ASSERT_TRUE(WaitUntil([&] { return rec.doneCount == 2; }));
    EXPECT_EQ(rec.lastRequest, ftpSystAsync);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("215 UNIX Type: L8"));
    // Connected: a sequence with Open and a plain open are refused.
    QString err;
    client.OnError = [&](TCustomFtpCli*, QString& m) { err = m; };
    // Once connected, the connect sequence and the plain open are refused through OnError, each
    // with a message of its own.
    client.ConnectAsync();
    EXPECT_EQ(err, QStringLiteral("FTP component already connected"));
    client.OpenAsync();
    EXPECT_EQ(err, QStringLiteral("Komponente bereits verbunden"));
}

TEST(FtpScripted, ServerClosesWhileIdleAndWhileWaiting)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    // NOOP gets its reply and then the server closes. SYST's only script entry is "<abort>", so
    // SYST gets no reply and the connection ends.
    server.replies["NOOP"] = {"200 OK\r\n", "<close>"};
    server.replies["SYST"] = {"<abort>"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);

    // Idle: OnSessionClosed and 706, no OnRequestDone.
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // QuoteAsync sends the text in LocalFileName as a raw command.
    client.LocalFileName = QStringLiteral("NOOP");
    ASSERT_TRUE(rec.Run([&] { client.QuoteAsync(); }));
    EXPECT_EQ(rec.lastError, 0);
    const int done = rec.doneCount;
    ASSERT_TRUE(WaitUntil([&] { return rec.closedCount == 1; }));
    QTest::qWait(100);
    // An idle close reports the closed session only. No extra OnRequestDone comes, even after 100
    // ms, but StatusCode still becomes 706.
    EXPECT_EQ(rec.doneCount, done);
    EXPECT_EQ(client.StatusCode(), 706);
    EXPECT_FALSE(client.ControlConnected());

    // Waiting for a reply: OnSessionClosed, then OnRequestDone with 706.
    rec.events.clear();
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_TRUE(rec.Run([&] { client.SystAsync(); }));
    EXPECT_EQ(rec.lastError, 706);
    EXPECT_EQ(rec.lastRequest, ftpSystAsync);
    EXPECT_EQ(client.StatusCode(), 706);
    // When the connection is lost while a reply is awaited, the closed event comes first, then the
    // pending request completes with 706.
    EXPECT_EQ(rec.events.mid(rec.events.size() - 2), QStringList({"closed", "done"}));
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpScripted, ProxyLoginForm)
{
    ScriptedServer proxy;
    proxy.replies["USER"] = {"331 Password\r\n"};
    proxy.replies["PASS"] = {"230 OK\r\n"};
    // Through ftpProxy the client connects to ProxyServer:ProxyPort and sends USER user@host.
    // ":port" is added only for a port other than the default, and both "ftp" and "21" count as
    // the default. Passive is forced on.
    const struct {
        const char* port;
        QByteArray user;
    } cases[] = {
        {"ftp", "USER tester@ftp.example.org"},
        {"21", "USER tester@ftp.example.org"},
        {"2121", "USER tester@ftp.example.org:2121"},
    };
    for (const auto& c : cases) {
        TFtpClient client;
        ClientRecorder rec(client);
        client.SetConnectionType(ftpProxy);
        client.ProxyServer = QStringLiteral("127.0.0.1");
        client.ProxyPort = proxy.portText();
        client.HostName = QStringLiteral("ftp.example.org");
        client.Port = QString::fromLatin1(c.port);
        client.UserName = QStringLiteral("tester");
        client.Password = QStringLiteral("pw");
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        EXPECT_EQ(rec.lastError, 0);
        EXPECT_TRUE(client.Passive());
        EXPECT_EQ(proxy.received.last(), QByteArray("PASS pw"));
        EXPECT_TRUE(proxy.received.contains(c.user)) << c.user.constData();
        ASSERT_TRUE(rec.Run([&] { client.QuitAsync(); }));
        EXPECT_EQ(rec.lastError, 0);
    }
}

TEST(FtpScripted, ServerProcessKilledDuringSession)
{
    // The case is skipped, not failed, where no python3 is available to run a second process.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 not found";
    // A server in its own process that greets, logs in and then hangs on
    // every command until it is killed.
    const QString script = QStringLiteral(R"(
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', 0)); s.listen(1)
print(s.getsockname()[1], flush=True)
c, _ = s.accept(); c.sendall(b'220 ready\r\n')
f = c.makefile('rb')
for line in f:
    if line.startswith(b'USER'): c.sendall(b'230 OK\r\n')
)");
    QProcess server;
    // The script runs inline through "-c" and prints the port it was given on its first line.
    server.start(python, {QStringLiteral("-c"), script});
    ASSERT_TRUE(server.waitForReadyRead(kWaitCeilingMs));
    // The server's first output line holds the port number it is listening on.
    const QString port = QString::fromLatin1(server.readLine()).trimmed();

    TFtpClient client;
    ClientRecorder rec(client);
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = port;
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("pw");
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    ASSERT_EQ(rec.lastError, 0);
    client.PwdAsync();
    QTest::qWait(200);
    // Killing the process drops the connection while PWD waits. The pending request must complete
    // with 706 and exactly one closed session.
    server.kill();
    server.waitForFinished(5000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec.doneCount == 2; }, 10000));
    EXPECT_EQ(rec.lastRequest, ftpPwdAsync);
    EXPECT_EQ(rec.lastError, 706);
    EXPECT_EQ(client.StatusCode(), 706);
    EXPECT_EQ(rec.closedCount, 1);
    EXPECT_FALSE(client.Connected());
}

TEST(FtpScripted, DebugLoggerAndRawPasswordsAreMasked)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password\r\n"};
    server.replies["PASS"] = {"230 OK\r\n"};
    server.replies["NOOP"] = {"200 Will attempt to restart\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    TSocketLogger logger;
    // The logger's options select protocol dumps and socket info, and OnLogEvent receives each
    // trace line as text.
    logger.SetOptions(TSocketLogger::loDestEvent | TSocketLogger::loProtSpecDump | TSocketLogger::loProtSpecInfo
                     | TSocketLogger::loWsockInfo);
    QStringList trace;
    logger.OnLogEvent = [&](const QString& msg) { trace << msg; };
    client.SetSocketLogger(&logger);
    EXPECT_EQ(client.SocketLogger(), &logger);

    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    // A PASS sent raw through QuoteAsync must be masked in the trace and the display too, while
    // the server still gets the real text.
    client.LocalFileName = QStringLiteral("PASS nochmal-geheim");
    ASSERT_TRUE(rec.Run([&] { client.QuoteAsync(); }));
    client.LocalFileName = QStringLiteral("NOOP");
    ASSERT_TRUE(rec.Run([&] { client.QuoteAsync(); }));
    EXPECT_TRUE(server.received.contains("PASS nochmal-geheim"));
    // In the trace, ">|...|" marks received data and "<|...|" sent data, the opposite arrows to
    // the display's "< ". The quoted PASS shows as "Passwort".
    EXPECT_TRUE(trace.contains(QStringLiteral(">|230 OK|")));
    EXPECT_TRUE(trace.contains(QStringLiteral("<|Passwort|")));
    // Searching for "geheim" covers both the login password and the quoted one.
    for (const QString& line : trace + rec.display) {
        EXPECT_FALSE(line.contains(QStringLiteral("geheim"))) << line.toStdString();
    }
    // The display holds a "*** DEBUG !" line, directly followed by the NOOP reply line.
    const qsizetype debug = rec.display.indexOf(QStringLiteral("*** DEBUG !"));
    ASSERT_GE(debug, 0);
    EXPECT_EQ(rec.display.value(debug + 1), QStringLiteral("< 200 Will attempt to restart"));
    // The logger is declared after the client and so is destroyed first. Detaching it keeps the
    // client from holding a pointer to a destroyed logger.
    client.SetSocketLogger(nullptr);
}

TEST(FtpScripted, ReplyCodePages)
{
    const QByteArray utf8 = "257 \"/M\xC3\xBC" "ll\" created\r\n";       // Müll in UTF-8
    const QByteArray latin = "257 \"/M\xFC" "ll\" created\r\n";           // Müll in Windows-1252
    const struct {
        const char* name;
        TFtpOptions options;
        quint32 codePage;
        QByteArray reply;
        const char* dir;
    } cases[] = {
        // The system's code page is UTF-8; a reply that is not valid UTF-8
        // is read as Windows-1252.
        {"system code page (UTF-8)", ftpAcceptLF, 0, utf8, "/M\u00FCll"},
        {"system code page, Windows-1252 bytes", ftpAcceptLF, 0, latin, "/M\u00FCll"},
        {"Windows-1252 asked for, UTF-8 bytes", ftpAcceptLF, 1252, utf8, "/M\u00C3\u00BCll"},
        {"Windows-1252 with auto-detect", ftpAcceptLF | ftpAutoDetectCodePage, 1252, utf8, "/M\u00FCll"},
        {"Windows-1252 asked for", ftpAcceptLF, 1252, latin, "/M\u00FCll"},
        {"UTF-8 code page", ftpAcceptLF, 65001, utf8, "/M\u00FCll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.replies["USER"] = {"230 OK\r\n"};
        server.replies["PWD"] = {c.reply};
        TFtpClient client;
        ClientRecorder rec(client);
        pointAt(client, server);
        client.Options = c.options;
        client.SetCodePage(c.codePage);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        ASSERT_TRUE(rec.Run([&] { client.PwdAsync(); }));
        EXPECT_EQ(client.DirResult(), QString::fromUtf8(c.dir));
    }
}

TEST(FtpScripted, SiteIndexLinesGoToTheLocalFile)
{
    QTemporaryDir tmp;
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    server.replies["SITE"] = {"200-eins.txt 12\r\n200-zwei.txt 34\r\n", "200 Ende\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    client.HostFileName = QStringLiteral("*.txt");
    client.LocalFileName = tmp.filePath(QStringLiteral("index.txt"));
    ASSERT_TRUE(rec.Run([&] { client.SiteIndexAsync(); }));
    EXPECT_EQ(rec.lastRequest, ftpSiteIndexAsync);
    EXPECT_EQ(rec.lastError, 0);
    EXPECT_TRUE(server.received.contains("SITE INDEX *.txt"));
    QFile f(client.LocalFileName);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Every "200-" line goes to the local file without its prefix and with CR LF. The closing "200
    // Ende" line does not, and MultiLineReply stays empty.
    EXPECT_EQ(f.readAll(), QByteArray("eins.txt 12\r\nzwei.txt 34\r\n"));
    EXPECT_TRUE(client.MultiLineReply().isEmpty());

    // A local file that cannot be made ends the request with 700.
    client.LocalFileName = tmp.filePath(QStringLiteral("fehlt/index.txt"));
    ASSERT_TRUE(rec.Run([&] { client.SiteIndexAsync(); }));
    EXPECT_EQ(rec.lastError, 700);
    EXPECT_TRUE(client.LastResponse().startsWith(QStringLiteral("Unable to open local file ")));
}

TEST(FtpScripted, AbortAndExceptionsInHandlers)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    // SYST has an empty script, so its reply never comes and the request stays in Waiting
    // Response.
    server.replies["SYST"] = {}; // never answered
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    client.SystAsync();
    QTest::qWait(50);
    EXPECT_EQ(client.State(), ftpWaitingResponse);
    // AbortAsync sets the state to Ready before it returns. The pending SYST then completes with
    // 426 and the client's own "426 Operation aborted.", and the connection is closed once.
    client.AbortAsync();
    EXPECT_EQ(client.State(), ftpReady);
    ASSERT_TRUE(WaitUntil([&] { return rec.doneCount == 2; }));
    EXPECT_EQ(rec.lastRequest, ftpSystAsync);
    EXPECT_EQ(rec.lastError, 426);
    EXPECT_EQ(client.LastResponse(), QStringLiteral("426 Operation aborted."));
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.ControlConnected());
    EXPECT_EQ(rec.closedCount, 1);

    // An exception from OnRequestDone reaches OnBgException; the client aborts.
    QString caught;
    // An exception thrown from a handler reaches OnBgException. With canClose set, the client ends
    // disconnected and Ready.
    client.OnBgException = [&](TCustomFtpCli*, const std::exception& e, bool& canClose) {
        caught = QString::fromUtf8(e.what());
        canClose = true;
    };
    // The handler throws on the first request that completes, so the ConnectAsync below never
    // finishes normally.
    client.OnRequestDone = [](TCustomFtpCli*, TFtpRequest, quint16) { throw std::runtime_error("Handler kaputt"); };
    client.ConnectAsync();
    ASSERT_TRUE(WaitUntil([&] { return !caught.isEmpty(); }));
    EXPECT_EQ(caught, QStringLiteral("Handler kaputt"));
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.State(), ftpReady);
}

TEST(FtpScripted, LoginStepsByTlsSetting)
{
    // The scripted server speaks no TLS: a login that asks for it stops
    // before USER (AUTH refused, or the implicit handshake fails), so no
    // password goes out in the clear; without TLS no AUTH is sent.
    const struct {
        const char* name;
        TFtpCliSslType type;
        int error;
        bool userSent;
    } cases[] = {
        {"plain", sslTypeNone, 0, true},
        {"AUTH TLS", sslTypeAuthTls, 502, false},
        {"AUTH SSL", sslTypeAuthSsl, 502, false},
        {"implicit", sslTypeImplicit, 535, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server;
        server.replies["USER"] = {"331 Password\r\n"};
        server.replies["PASS"] = {"230 OK\r\n"};
        server.replies["HOST"] = {"220 Host known\r\n"};
        TSslFtpClient client;
        ClientRecorder rec(client);
        pointAt(client, server);
        client.SetSslType(c.type);
        ASSERT_TRUE(rec.Run([&] { client.ConnectHostAsync(); }));
        EXPECT_EQ(rec.lastRequest, ftpConnectHostAsync);
        EXPECT_EQ(rec.lastError, c.error);
        EXPECT_EQ(server.hasReceived("USER"), c.userSent);
        EXPECT_EQ(server.hasReceived("PASS"), c.userSent);
        EXPECT_EQ(server.hasReceived("AUTH"), c.type == sslTypeAuthTls || c.type == sslTypeAuthSsl);
        if (c.type != sslTypeImplicit) {
            EXPECT_TRUE(server.received.contains("HOST [127.0.0.1]"));
        }
        if (c.error) {
            // ErrorMessage starts with the same code that the request reports.
            EXPECT_TRUE(client.ErrorMessage().startsWith(QString::number(c.error)));
        }
    }
}

TEST(FtpScripted, SessionCounters)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password\r\n"};
    server.replies["PASS"] = {"230 OK\r\n"};
    server.replies["SIZE"] = {"213 5000000000\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    client.HostFileName = QStringLiteral("gross.bin");
    ASSERT_TRUE(rec.Run([&] { client.SizeAsync(); }));
    // 5000000000 needs more than 32 bits, so SizeResult must be 64-bit.
    EXPECT_EQ(client.SizeResult(), 5000000000LL);
    // "USER tester", "PASS geheim123", "SIZE gross.bin", each with CR LF.
    EXPECT_EQ(client.SessionBytesSent(), 13 + 16 + 16);
}

TEST(FtpScripted, DefaultAndListedReplyCodes)
{
    ScriptedServer server;
    server.replies["USER"] = {"230 OK\r\n"};
    server.replies["ABOR"] = {"502 Not implemented\r\n"};
    server.replies["REST"] = {"350 Restarting at 100\r\n"};
    server.replies["NOOP"] = {"499 odd but below 500\r\n"};
    server.replies["CWD"] = {"257 odd but accepted\r\n"};
    server.replies["MKD"] = {"226 not in the list\r\n"};
    TFtpClient client;
    ClientRecorder rec(client);
    pointAt(client, server);
    ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
    const struct {
        const char* name;
        // Each case starts its request through a std::function, so it can set its own fields
        // first.
        std::function<void()> start;
        TFtpRequest request;
        int error;
    } cases[] = {
        {"ABOR 502", [&] { client.AbortXferAsync(); }, ftpAbortXferAsync, 502},
        {"REST 350", [&] { client.LocalFileName = QStringLiteral("REST 100"); client.QuoteAsync(); }, ftpQuoteAsync, 0},
        {"NOOP 499", [&] { client.LocalFileName = QStringLiteral("NOOP"); client.QuoteAsync(); }, ftpQuoteAsync, 0},
        {"CWD 257", [&] { client.HostDirName = QStringLiteral("x"); client.CwdAsync(); }, ftpCwdAsync, 0},
        {"MKD 226", [&] { client.HostFileName = QStringLiteral("x"); client.MkdAsync(); }, ftpMkdAsync, 226},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(rec.Run(c.start));
        EXPECT_EQ(rec.lastRequest, c.request);
        EXPECT_EQ(rec.lastError, c.error);
        EXPECT_EQ(client.ErrorMessage().isEmpty(), c.error == 0);
    }
}

TEST(FtpScripted, RestGetKeepsTheOffsetOnlyAfter350)
{
    // The data server hands out "abc" to each passive connection and closes.
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost));
    // Each passive data connection gets "abc" and is closed at once. Parenting each socket to the
    // server releases them with it.
    QObject::connect(&data, &QTcpServer::newConnection, &data, [&] {
        while (QTcpSocket* s = data.nextPendingConnection()) {
            s->setParent(&data);
            s->write("abc");
            s->disconnectFromHost();
        }
    });
    // The PASV reply carries the port as two bytes, high then low. Port 50000, for example, is
    // 195,80 (195 * 256 + 80).
    const QByteArray pasv = QStringLiteral("227 Entering Passive Mode (127,0,0,1,%1,%2)\r\n")
                                .arg(data.serverPort() >> 8)
                                .arg(data.serverPort() & 255)
                                .toLatin1();
    const QByteArray before(100, 'x');
    QTemporaryDir dir;
    const struct {
        const char* restReply;
        int error;
        bool retrSent;
        QByteArray result; // the local file afterwards
    } cases[] = {
        {"350 Restarting at 100\r\n", 0, true, before + "abc"},
        {"200 odd but below 500\r\n", 0, true, "abc"},
        {"502 REST not implemented\r\n", 502, false, before},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.restReply);
        ScriptedServer server;
        server.replies["USER"] = {"230 OK\r\n"};
        server.replies["PASV"] = {pasv};
        server.replies["REST"] = {c.restReply};
        server.replies["RETR"] = {"150 Opening\r\n", "226 Done\r\n"};
        TFtpClient client;
        ClientRecorder rec(client);
        pointAt(client, server);
        client.SetPassive(true);
        ASSERT_TRUE(rec.Run([&] { client.ConnectAsync(); }));
        const QString local = dir.filePath(QStringLiteral("teil.bin"));
        QFile file(local);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(before);
        file.close();
        client.LocalFileName = local;
        client.HostFileName = QStringLiteral("teil.bin");
        ASSERT_TRUE(rec.Run([&] { client.RestGetAsync(); }));
        EXPECT_EQ(rec.lastRequest, ftpRestGetAsync);
        EXPECT_EQ(rec.lastError, c.error);
        EXPECT_TRUE(server.hasReceived("REST 100"));
        EXPECT_EQ(server.hasReceived("RETR"), c.retrSent);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), c.result);
        file.close();
    }
}

TEST(FtpScripted, BlockingSequenceWithAFailedStepIsAFailure)
{
    ScriptedServer server;
    server.replies["USER"] = {"331 Password\r\n"};
    server.replies["PASS"] = {"530 Login incorrect.\r\n"};
    TFtpClient client;
    pointAt(client, server);
    // The blocking call waits for each step, and the Timeout is lowered from the default 15 to 5
    // for this test.
    client.Timeout = 5;
    EXPECT_FALSE(client.System()); // open, log in, SYST, QUIT: the login failed
    EXPECT_EQ(client.StatusCode(), 530);
    EXPECT_TRUE(server.received.contains("QUIT"));
    EXPECT_FALSE(server.received.contains("SYST"));
}

namespace {

// A client whose replies must end within half a second of their first line.
class ShortReplyClient : public TFtpClient {
protected:
    // The hook sets how long a reply may take from its first line. The 500 used here is half the
    // pause the test waits out later, so leftover timing from an earlier reply would show.
    qint64 ReplyTimeLimitMs() const override { return 500; }
};

} // namespace

// A connection that failed inside a reply (an SSH server's greeting) leaves
// nothing for the next ones on the same client: not its error text, not the
// line count and start time of the reply it cut short, however long ago
// that was.
TEST(FtpScripted, NothingOfAFailedConnectionCarriesOver)
{
    ShortReplyClient client;
    ClientRecorder rec(client);
    ScriptedServer ssh;
    // The server greets with an SSH banner, which is not an FTP reply, and the client must say
    // that the server speaks SSH.
    ssh.greeting = {"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n"};
    pointAt(client, ssh);
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_NE(rec.lastError, 0);
    EXPECT_TRUE(client.ErrorText().contains(QStringLiteral("spricht SSH"))) << client.ErrorText().toStdString();
    QElapsedTimer sinceSsh;
    sinceSsh.start();

    // Listening and closing again gives a loopback port that was just in use and now refuses, so
    // the second open fails at connect time. Its error text must not repeat the SSH message.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    client.Port = QString::number(probe.serverPort());
    probe.close();
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_NE(rec.lastError, 0);
    EXPECT_FALSE(client.ErrorText().contains(QStringLiteral("SSH"))) << client.ErrorText().toStdString();

    // More than the reply time limit passes before the next greeting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sinceSsh.elapsed() > 1000; }, 10000));
    ScriptedServer ftp;
    ftp.greeting = {"220-Willkommen\r\n220 bereit\r\n"};
    pointAt(client, ftp);
    ASSERT_TRUE(rec.Run([&] { client.OpenAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.ErrorText().toStdString();
    EXPECT_EQ(client.StatusCode(), 220);
    // MultiLineReply holds only the new greeting's lines, so no line count or text from the SSH
    // attempt remains.
    EXPECT_EQ(client.MultiLineReply(), QStringLiteral("220-Willkommen\r\n220 bereit\r\n"));
    EXPECT_TRUE(client.ControlConnected());
}
