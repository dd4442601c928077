// A download or listing whose data connection is cut (reset, or closed
// early) fails whatever the server's final reply says, against a scripted
// server that answers 226 after the cut: plain and over TLS, passive and
// active. A cut download leaves the local file as it was; only a whole one
// (and over TLS one that ended with the server's TLS close) counts. A data
// connection that the server resets before the client saw it open fails its
// download, listing or upload with the reset, and the request still takes
// the server's final reply (past the time-out the session ends), so that
// the next one of the session reads its own.
#include "TlsServers.h"

#include "HostileFtp.h"
#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// What a case expects: the request fails with a "!" line holding `cause`,
// or (cause empty) it succeeds.
struct CutCase {
    const char* mode;
    bool tls;
    bool passive;
    const char* cause;
};

std::string caseName(const CutCase& c)
{
    return std::string(c.mode) + (c.tls ? " tls" : " plain") + (c.passive ? " passive" : " active");
}

const char* const kReset = "Connection reset by peer (#10054)";
const char* const kShort = "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen";
const char* const kNoTlsClose = "Datenverbindung ohne TLS-Abschluss (close_notify) beendet";

// Every mode in both connection kinds and both data-connection directions.
std::vector<CutCase> casesFor(const std::vector<std::pair<const char*, std::pair<const char*, const char*>>>& modes)
{
    std::vector<CutCase> cases;
    for (const auto& [mode, causes] : modes)
        for (const bool tls : {false, true})
            for (const bool passive : {true, false})
                cases.push_back({mode, tls, passive, tls ? causes.second : causes.first});
    return cases;
}

// A session on the scripted server, with protected data connections when
// the case asks for TLS.
bool logIn(TSslFtpClient& client, const HostileFtpServer& server, const CutCase& c)
{
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.port();
    client.UserName = QStringLiteral("tester");
    client.Password = QStringLiteral("geheim123");
    client.SetSslType(c.tls ? sslTypeAuthTls : sslTypeNone);
    client.SetPassive(c.passive);
    if (!client.Connect() || !client.TypeBinary())
        return false;
    if (!c.tls)
        return true;
    client.PBSZSize = 0;
    client.SetProtLevel(QStringLiteral("P"));
    return client.Pbsz() && client.Prot() && client.DataTls();
}

QStringList failureLines(const QStringList& display)
{
    QStringList lines;
    for (const QString& line : display)
        if (line.startsWith(QLatin1Char('!')))
            lines << line;
    return lines;
}

// Runs one case: `request` is the blocking call (Get or Dir) into `target`,
// which holds "alt" before; `whole` is what a complete transfer writes.
void runCase(const CutCase& c, const std::function<bool(TSslFtpClient&)>& request, const QString& hostFile,
             const QByteArray& whole)
{
    SCOPED_TRACE(caseName(c));
    HostileFtpServer server(QLatin1String(c.mode));
    ASSERT_FALSE(server.port().isEmpty());
    TestDir dir;
    TSslFtpClient client;
    VerifyRecorder verify;
    verify.bind(client);
    QStringList display;
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
    ASSERT_TRUE(logIn(client, server, c)) << client.ErrorMessage().toStdString();

    const QString target = dir.file(QStringLiteral("good.txt"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("alt");
    }
    client.LocalFileName = target;
    client.HostFileName = hostFile;
    const bool ok = request(client);
    const QString all = display.join(QLatin1Char('\n'));
    if (QLatin1String(c.cause).isEmpty()) {
        EXPECT_TRUE(ok) << client.ErrorMessage().toStdString() << "\n" << all.toStdString();
        EXPECT_TRUE(dir.read(QStringLiteral("good.txt")).startsWith(whole)) << dir.read(QStringLiteral("good.txt")).left(200).toStdString();
        EXPECT_TRUE(failureLines(display).filter(QStringLiteral("TLS-Abschluss")).isEmpty()) << all.toStdString();
    } else {
        EXPECT_FALSE(ok) << all.toStdString();
        EXPECT_NE(client.RequestResult(), 0);
        // The cause stands in a "!" line and in the request's error text.
        EXPECT_FALSE(failureLines(display).filter(QString::fromUtf8(c.cause)).isEmpty()) << all.toStdString();
        EXPECT_TRUE(client.ErrorText().contains(QString::fromUtf8(c.cause))) << client.ErrorText().toStdString();
        // The local file is as it was, and nothing of the cut transfer is left.
        EXPECT_EQ(dir.read(QStringLiteral("good.txt")), QByteArray("alt"));
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("good.txt")});
    }
    // The session goes on after the failed transfer.
    EXPECT_TRUE(client.Pwd()) << client.ErrorMessage().toStdString();
    client.Abort();
}

} // namespace

TEST(FtpCutData, CutDownloadFailsAndKeepsTheLocalFile)
{
    // The 150 names 5,000,000 bytes; 1,000,000 come. A reset is the
    // socket's error; a plain close is short; over TLS a close lacks the
    // TLS close.
    for (const CutCase& c : casesFor({{"retr-reset", {kReset, kReset}},
                                      {"retr-close", {kShort, kNoTlsClose}},
                                      {"plain", {"", ""}}}))
        runCase(c, [](TSslFtpClient& client) { return client.Get(); }, QStringLiteral("good.txt"), "hello");
}

TEST(FtpCutData, CutDownloadFailsAgainstTheSizeGivenBefore)
{
    // The 150 names no size: the size SIZE gave (as a listing would) tells
    // that the download is short.
    for (const CutCase& c : casesFor({{"retr-close-unsized", {kShort, kNoTlsClose}}}))
        runCase(
            c,
            [](TSslFtpClient& client) {
                if (!client.Size() || client.SizeResult() != 5000000)
                    return true; // fails the case: the size was not there
                client.ExpectedSize = client.SizeResult();
                return client.Get();
            },
            QStringLiteral("good.txt"), QByteArray());
}

TEST(FtpCutData, CutDownloadFailsAgainstTheServersSizeWhereThe150NamesNone)
{
    // The 150 names no size and nothing was known before (a download picked
    // from no listing): the client asks SIZE once the transfer ended.
    for (const CutCase& c : casesFor({{"retr-close-unsized", {kShort, kNoTlsClose}}}))
        runCase(c, [](TSslFtpClient& client) { return client.Get(); }, QStringLiteral("good.txt"), QByteArray());
}

TEST(FtpCutData, AsciiDownloadIsHeldAgainstNoSize)
{
    // An ASCII transfer changes line ends and with them the length: a
    // download that ended in order counts, whatever size the 150 or SIZE
    // gives.
    for (const char* mode : {"retr-close", "retr-close-unsized"})
        for (const bool passive : {true, false})
            runCase({mode, false, passive, ""}, [](TSslFtpClient& client) { return client.TypeAscii() && client.Get(); },
                    QStringLiteral("good.txt"), "0123456789abcdef");
}

TEST(FtpCutData, CutListingIsNeverComplete)
{
    // Part of a listing, then the cut. A plain close after a whole line is
    // the end of a listing as far as anyone can tell; over TLS it lacks the
    // TLS close, and a reset is a reset either way.
    for (const CutCase& c : casesFor({{"list-reset", {kReset, kReset}},
                                      {"list-close", {"", kNoTlsClose}},
                                      {"plain", {"", ""}}}))
        runCase(c, [](TSslFtpClient& client) { return client.Dir(); }, QString(),
                "-rw-r--r--    1 1000     1000 ");
}

TEST(FtpCutData, ResumedDownloadShorterThanItsRemainderFails)
{
    // From 1,000,000 on the 150 names the 4,000,000 bytes that remain of the
    // 5,000,000 SIZE gave; 3,000,000 come. Read as the whole file's size the
    // count would pass; the size known before shows it is the remainder.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        HostileFtpServer server(QStringLiteral("retr-rest-short"));
        ASSERT_FALSE(server.port().isEmpty());
        TestDir dir;
        TSslFtpClient client;
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        ASSERT_TRUE(logIn(client, server, {"retr-rest-short", false, passive, ""})) << client.ErrorMessage().toStdString();
        const QByteArray head(1000000, 'h');
        const QString target = dir.file(QStringLiteral("good.txt"));
        {
            QFile f(target);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(head), head.size());
        }
        client.HostFileName = QStringLiteral("good.txt");
        ASSERT_TRUE(client.Size());
        ASSERT_EQ(client.SizeResult(), 5000000);
        client.ExpectedSize = client.SizeResult();
        client.ResumeAt = head.size();
        client.LocalFileName = target;
        EXPECT_FALSE(client.RestGet()) << display.join(QLatin1Char('\n')).toStdString();
        const QString cause = QStringLiteral("Download unvollständig: 3.000.000 von 4.000.000 Bytes empfangen");
        EXPECT_FALSE(failureLines(display).filter(cause).isEmpty()) << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(client.ErrorText().contains(cause)) << client.ErrorText().toStdString();
        // What the file held before the resume position is untouched.
        EXPECT_TRUE(dir.read(QStringLiteral("good.txt")).startsWith(head));
        EXPECT_EQ(client.ResumeAt, 0);
        EXPECT_EQ(client.ExpectedSize, -1);
        client.Abort();
    }
}

namespace {

// A session that downloads two files in turn, the first cut by the server.
struct FollowCase {
    const char* mode;
    bool tls;
    bool passive;
    const char* cause; // in the first request's error text
};

} // namespace

TEST(FtpCutData, NextDownloadOfTheSessionTakesOnlyItsOwnReply)
{
    // The server cuts the first RETR and answers it at once or only after
    // the cut was seen (then the client already knows the file failed), with
    // 226 or 426; the second RETR comes whole. The first request takes its
    // own final reply before it ends, so the second one reads its own: it
    // succeeds with the file, and the first file's reply stands before the
    // second command in the protocol.
    const char* const kLateReply = "Transfer of the cut file ended";
    std::vector<FollowCase> cases;
    for (const bool tls : {false, true})
        for (const bool passive : {true, false}) {
            cases.push_back({"first-retr:reset:226:now", tls, passive, kReset});
            cases.push_back({"first-retr:reset:226:late", tls, passive, kReset});
            cases.push_back({"first-retr:close:226:now", tls, passive, tls ? kNoTlsClose : kShort});
            cases.push_back({"first-retr:close:226:late", tls, passive, tls ? kNoTlsClose : kShort});
            cases.push_back({"first-retr:reset:426:late", tls, passive, kLateReply});
            cases.push_back({"first-retr:close:426:late", tls, passive, kLateReply});
        }
    for (const FollowCase& c : cases) {
        SCOPED_TRACE(caseName({c.mode, c.tls, c.passive, c.cause}));
        HostileFtpServer server(QLatin1String(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        TestDir dir;
        TSslFtpClient client;
        VerifyRecorder verify;
        verify.bind(client);
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        ASSERT_TRUE(logIn(client, server, {c.mode, c.tls, c.passive, c.cause})) << client.ErrorMessage().toStdString();

        client.LocalFileName = dir.file(QStringLiteral("good.txt"));
        client.HostFileName = QStringLiteral("good.txt");
        EXPECT_FALSE(client.Get()) << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(client.ErrorText().contains(QString::fromUtf8(c.cause))) << client.ErrorText().toStdString();

        client.LocalFileName = dir.file(QStringLiteral("second.txt"));
        client.HostFileName = QStringLiteral("second.txt");
        const bool second = client.Get();
        const QString all = display.join(QLatin1Char('\n'));
        EXPECT_TRUE(second) << client.ErrorText().toStdString() << "\n" << all.toStdString();
        EXPECT_EQ(client.StatusCode(), 226) << all.toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("second.txt")), QByteArray("hello"));

        // The first file's reply came once, inside the first request.
        const QStringList late = display.filter(QLatin1String(kLateReply));
        EXPECT_EQ(late.size(), 1) << all.toStdString();
        const qsizetype lateAt = display.indexOf(late.value(0));
        const qsizetype secondAt = display.indexOf(QStringLiteral("> RETR second.txt"));
        EXPECT_GE(lateAt, 0) << all.toStdString();
        EXPECT_LT(lateAt, secondAt) << all.toStdString();
        // Nothing after the second command says it failed.
        for (qsizetype i = secondAt; i >= 0 && i < display.size(); ++i)
            EXPECT_FALSE(display.at(i).startsWith(QLatin1Char('!'))) << all.toStdString();

        EXPECT_TRUE(client.Pwd()) << client.ErrorMessage().toStdString();
        client.Abort();
    }
}

namespace {

// The server takes the data connection of the first RETR, LIST or STOR of
// the session and resets it before the client saw it open; its final reply
// comes at once or late.
struct EarlyResetCase {
    const char* verb;
    const char* reply; // "CODE:WHEN" of the mode
    bool tls;
    bool passive;
};

std::string caseName(const EarlyResetCase& c)
{
    return std::string(c.verb) + " " + c.reply + (c.tls ? " tls" : " plain") + (c.passive ? " passive" : " active");
}

// The first and the second request of a case: a download, a listing or an
// upload of `name`, each in a fresh local file.
bool transfer(TSslFtpClient& client, const QString& verb, const TestDir& dir, const QString& name)
{
    client.HostFileName = name;
    client.LocalFileName = dir.file(name);
    if (verb == QLatin1String("LIST")) {
        client.HostFileName.clear();
        return client.Dir();
    }
    if (verb == QLatin1String("RETR"))
        return client.Get();
    QFile f(client.LocalFileName);
    if (!f.open(QIODevice::WriteOnly) || f.write("hello") != 5)
        return false;
    f.close();
    return client.Put();
}

} // namespace

TEST(FtpCutData, DataConnectionResetBeforeItOpenedStillTakesTheFinalReply)
{
    // The client stands still right after the command went out (the test
    // holds it in the display handler until the server has reset the data
    // connection), so that it finds the connection reset before it saw it
    // open. The request still takes its final reply, its "!" line names the
    // reset (never a refusal: the server accepted), and the next request of
    // the session reads its own reply and succeeds.
    std::vector<EarlyResetCase> cases;
    for (const char* verb : {"RETR", "LIST", "STOR"})
        for (const char* reply : {"226:now", "226:late", "426:late"})
            for (const bool tls : {false, true})
                for (const bool passive : {true, false})
                    cases.push_back({verb, reply, tls, passive});
    const QString reset = QString::fromUtf8(kReset);
    for (const EarlyResetCase& c : cases) {
        SCOPED_TRACE(caseName(c));
        TestDir dir;
        const QString mode = QStringLiteral("early-reset:%1:%2").arg(QLatin1String(c.verb), QLatin1String(c.reply));
        HostileFtpServer server(mode, {}, dir.file(QStringLiteral("server.log")));
        ASSERT_FALSE(server.port().isEmpty());
        TSslFtpClient client;
        VerifyRecorder verify;
        verify.bind(client);
        QStringList display;
        bool held = false;
        const QString command = QStringLiteral("> ") + QLatin1String(c.verb);
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) {
            display << msg;
            if (!held && msg.startsWith(command)) {
                held = true;
                EXPECT_TRUE(server.holdUntilLogged("struck early-reset")) << display.join(QLatin1Char('\n')).toStdString();
            }
        };
        ASSERT_TRUE(logIn(client, server, {"", c.tls, c.passive, ""})) << client.ErrorMessage().toStdString();

        const QString verb = QLatin1String(c.verb);
        const QString first = QStringLiteral("good.txt");
        if (verb == QLatin1String("RETR"))
            dir.write(first, "alt");
        const bool firstOk = transfer(client, verb, dir, first);
        QString all = display.join(QLatin1Char('\n'));
        EXPECT_TRUE(held) << all.toStdString();
        EXPECT_FALSE(firstOk) << all.toStdString();
        // The failure is the server's own failure reply where it sent one,
        // else the reset with the socket's error; every line about the data
        // connection names the reset, none a refusal.
        const bool refused = QLatin1String(c.reply).startsWith(QLatin1String("426"));
        EXPECT_TRUE(client.ErrorText().contains(refused ? QStringLiteral("Data connection was reset") : reset))
            << client.ErrorText().toStdString() << "\n" << all.toStdString();
        for (const QString& line : failureLines(display).filter(QRegularExpression(QStringLiteral("^! Dat"))))
            EXPECT_TRUE(line.contains(reset)) << all.toStdString();
        EXPECT_TRUE(display.filter(QStringLiteral("Connection refused")).isEmpty()) << all.toStdString();
        EXPECT_TRUE(display.filter(QStringLiteral("abgewiesen")).isEmpty()) << all.toStdString();
        if (verb == QLatin1String("RETR"))
            EXPECT_EQ(dir.read(first), QByteArray("alt"));

        const QString second = QStringLiteral("second.txt");
        const bool secondOk = transfer(client, verb, dir, second);
        all = display.join(QLatin1Char('\n'));
        EXPECT_TRUE(secondOk) << client.ErrorText().toStdString() << "\n" << all.toStdString();
        EXPECT_EQ(client.StatusCode(), 226) << all.toStdString();
        if (verb == QLatin1String("RETR"))
            EXPECT_EQ(dir.read(second), QByteArray("hello"));
        if (verb == QLatin1String("LIST"))
            EXPECT_TRUE(dir.read(second).contains("index.htm")) << dir.read(second).toStdString();

        // The first request's final reply came once, before the second
        // command went out, and nothing after that command failed.
        const QStringList finals = display.filter(QStringLiteral("Data connection was reset"));
        EXPECT_EQ(finals.size(), 1) << all.toStdString();
        const qsizetype finalAt = display.indexOf(finals.value(0));
        qsizetype secondAt = -1;
        for (qsizetype i = display.size() - 1; i >= 0 && secondAt < 0; --i)
            if (display.at(i).startsWith(command))
                secondAt = i;
        EXPECT_GE(finalAt, 0) << all.toStdString();
        EXPECT_LT(finalAt, secondAt) << all.toStdString();
        for (qsizetype i = secondAt; i >= 0 && i < display.size(); ++i)
            EXPECT_FALSE(display.at(i).startsWith(QLatin1Char('!'))) << all.toStdString();

        EXPECT_TRUE(client.Pwd()) << client.ErrorMessage().toStdString() << "\n" << all.toStdString();
        client.Abort();
    }
}

TEST(FtpCutData, FinalReplyThatNeverComesAfterAnEarlyResetEndsTheSession)
{
    // The server resets the data connection before the client saw it open,
    // answers 150 and then nothing more: the request waits for the final
    // reply up to the time-out and then ends the session, rather than leave
    // that reply to the next command.
    for (const bool passive : {true, false}) {
        SCOPED_TRACE(passive ? "passive" : "active");
        TestDir dir;
        HostileFtpServer server(QStringLiteral("early-reset:RETR:226:never"), {}, dir.file(QStringLiteral("server.log")));
        ASSERT_FALSE(server.port().isEmpty());
        TSslFtpClient client;
        QStringList display;
        bool held = false;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) {
            display << msg;
            if (!held && msg.startsWith(QStringLiteral("> RETR"))) {
                held = true;
                EXPECT_TRUE(server.holdUntilLogged("struck early-reset"));
            }
        };
        ASSERT_TRUE(logIn(client, server, {"", false, passive, ""})) << client.ErrorMessage().toStdString();
        client.Timeout = 2;
        dir.write(QStringLiteral("good.txt"), "alt");
        client.HostFileName = QStringLiteral("good.txt");
        client.LocalFileName = dir.file(QStringLiteral("good.txt"));
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(client.Get()) << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_GE(clock.elapsed(), 1900) << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(client.ErrorMessage().contains(QStringLiteral("Zeitüberschreitung"))) << client.ErrorMessage().toStdString();
        EXPECT_FALSE(client.ControlConnected());
        EXPECT_FALSE(failureLines(display).filter(QString::fromUtf8(kReset)).isEmpty())
            << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(dir.read(QStringLiteral("good.txt")), QByteArray("alt"));
    }
}
