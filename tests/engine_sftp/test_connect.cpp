// The SFTP connect: protocol lines and progress rows of a good connect, the
// project's server folder (absolute, and relative as the server resolves
// it), failures that end with a clear line within the time-out, the prompts
// of a keyboard-interactive login and the events of listings and uploads.
#include "EngineSftpSupport.h"
#include "KbdintSshd.h"

#include "projects/PasswordScrambler.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTcpServer>

#include <gtest/gtest.h>

namespace {

// A folder below the test user's home, made by this process and removed afterwards.
struct HomeFolder {
    explicit HomeFolder(const SshServerInfo& s)
        : name(QStringLiteral("fx_engine_sftp_%1").arg(QCoreApplication::applicationPid()))
        , home(QFileInfo(s.home).canonicalFilePath())
    {
        QDir(home + QLatin1Char('/') + name).removeRecursively();
    }
    ~HomeFolder() { QDir(home + QLatin1Char('/') + name).removeRecursively(); }
    QString path() const { return home + QLatin1Char('/') + name; }
    QString name;
    QString home;
};

QString Text(const QStringList& lines)
{
    return lines.join(QLatin1Char('\n'));
}

} // namespace

TEST(SftpConnect, ServerValuesFromProjectSettings)
{
    QString stored;
    ASSERT_TRUE(EncodeStoredPassword(QStringLiteral("Geh eim!"), stored));
    SettingsList settings{QStringLiteral("usever=3"), QStringLiteral("url=sftp.example.org"),
                          QStringLiteral("user=web"), QStringLiteral("pw=") + stored, QStringLiteral("dir=www/html")};
    SftpServerValues v = SftpServerValues::FromProjectSettings(settings);
    EXPECT_EQ(v.host, QStringLiteral("sftp.example.org"));
    EXPECT_EQ(v.portText, QStringLiteral("22")); // no "port": 22 for SFTP
    EXPECT_EQ(v.user, QStringLiteral("web"));
    EXPECT_EQ(v.password, QStringLiteral("Geh eim!"));
    EXPECT_EQ(v.dir, QStringLiteral("www/html"));
    EXPECT_EQ(v.timeoutSeconds, 60);
    settings << QStringLiteral("port=2222") << QStringLiteral("timeout=15");
    v = SftpServerValues::FromProjectSettings(settings);
    EXPECT_EQ(v.portText, QStringLiteral("2222"));
    EXPECT_EQ(v.timeoutSeconds, 15);
}

// One table of server folders: the connect reaches each, writes the same
// lines and progress rows, and sets the server root.
TEST(SftpConnect, ReachesServerFolder)
{
    REQUIRE_SSHD(server);
    HomeFolder base(server);
    ASSERT_TRUE(QDir().mkpath(base.path() + QStringLiteral("/www/html")));
    const QString html = base.path() + QStringLiteral("/www/html");
    const struct {
        QString dir;
        QString root;    // ServerRoot afterwards
        QString current; // ServerCurrentDir afterwards
        bool exists;
    } cases[] = {
        // No folder: the one the server starts the account in.
        {QString(), base.home + QLatin1Char('/'), base.home, true},
        {html, html + QLatin1Char('/'), html, true},
        {html + QLatin1Char('/'), html + QLatin1Char('/'), html, true},
        {base.name + QStringLiteral("/www/html"), html + QLatin1Char('/'), html, true},
        {base.name + QStringLiteral("/www/html/"), html + QLatin1Char('/'), html, true},
        {base.name + QStringLiteral("/www/../www/html"), html + QLatin1Char('/'), html, true},
        {base.name + QStringLiteral("/fehlt"), base.path() + QStringLiteral("/fehlt/"), base.path() + QStringLiteral("/fehlt"), false},
    };
    const QString host = server.host;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dir.toStdString());
        TestDir dir;
        EngineSftp e(server, dir.file(QStringLiteral("keys")), c.dir);
        ScriptedAnswers answers({}, mres::Yes);
        ProgressRows progress;

        ASSERT_TRUE(e.connection.ConnectSftp()) << Text(Unstamped(e.protocol)).toStdString();
        EXPECT_TRUE(e.connection.Connected());
        EXPECT_EQ(e.connection.ServerRoot, c.root);
        EXPECT_EQ(e.connection.ServerCurrentDir, c.current);
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_TRUE(InOrder(lines, {
                                       QStringLiteral("Status  SSH Verbindungsaufbau mit ") + host,
                                       QStringLiteral("SFTP    SSH Verbindungsversuch mit Server ") + host,
                                       QStringLiteral("SFTP    SSH Server Zertifikat akzeptiert"),
                                       QStringLiteral("Status  SSH Verbindung hergestellt"),
                                       QStringLiteral("SFTP    SFTP Verbindung hergestellt mit Server ") + host,
                                       QStringLiteral("SFTP    SFTP Verbindung wird aufgebaut"),
                                       QStringLiteral("SFTP Verbindung hergestellt"),
                                       QStringLiteral("SFTP Version = 3"),
                                   }));
        const std::vector<std::pair<QString, QString>> rows{
            {QStringLiteral("SSH Verbindungsaufbau mit"), host},
            {QStringLiteral("SSH Server Zertifikat"), QStringLiteral("akzeptiert")},
            {QStringLiteral("SSH Verbindung"), QStringLiteral("hergestellt")},
            {QStringLiteral("SFTP Verbindung"), QStringLiteral("wird aufgebaut")},
            {QStringLiteral("SFTP Verbindung"), QStringLiteral("hergestellt")},
            {QStringLiteral("SFTP Version = 3"), QString()},
        };
        EXPECT_EQ(progress.rows, rows);
        // A missing folder is named by the server's error, the session stays.
        const bool folderError = lines.filter(QStringLiteral("SFTP    SSH meldet Fehler: ")).size() > 0;
        EXPECT_EQ(folderError, !c.exists);
        EXPECT_FALSE(e.protocol.ProtokollText().contains(server.password));

        e.connection.DisconnectSsh();
        EXPECT_FALSE(e.connection.ScSSHClient.connected());
        EXPECT_EQ(Unstamped(e.protocol).last(), QStringLiteral("SFTP    SSH Verbindung wurde getrennt."));
    }
}

// A wrong password ends both attempts with the server's refusal, long
// before the time-out, and the password stands nowhere in the protocol.
TEST(SftpConnect, WrongPasswordEndsWithClearLine)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    SshServerInfo wrong = server;
    wrong.password = QStringLiteral("falsch-%1").arg(QCoreApplication::applicationPid());
    const int timeout = 20;
    EngineSftp e(wrong, dir.file(QStringLiteral("keys")), QString(), timeout);
    ScriptedAnswers answers({}, mres::Yes);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(e.connection.ConnectSftp());
    EXPECT_LT(clock.elapsed(), timeout * 1000);
    const QStringList lines = Unstamped(e.protocol);
    const QStringList refusals =
        lines.filter(QRegularExpression(QStringLiteral("^SFTP    SSH Error #\\d+: Anmeldung abgelehnt: "
                                                       "Benutzername oder Passwort falsch$")));
    EXPECT_EQ(refusals.size(), 2) << Text(lines).toStdString();
    EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    1. Verbindungsversuch fehlgeschlagen. Versuche erneut...")), 1);
    EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP Verbindung hergestellt")), 0);
    EXPECT_FALSE(e.protocol.ProtokollText().contains(wrong.password));
    EXPECT_FALSE(e.connection.ScSSHClient.connected());
}

// No server on the port, and a server that accepts but never answers: two
// attempts one second apart, each with its socket error, each within the time-out.
TEST(SftpConnect, UnreachableServerTriedTwice)
{
    REQUIRE_SSHD(server);
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    const int timeout = 2;
    const struct {
        const char* what;
        int port;
        qint64 minMs, maxMs;
    } cases[] = {
        {"closed port", FreeLoopbackPort(), 1000, 4000},
        {"silent server", silent.serverPort(), 2 * timeout * 1000 + 1000, 2 * timeout * 1000 + 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        SshServerInfo target = server;
        target.port = c.port;
        EngineSftp e(target, dir.file(QStringLiteral("keys")), QString(), timeout);
        ScriptedAnswers answers({}, mres::Yes);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(e.connection.ConnectSftp());
        const qint64 ms = clock.elapsed();
        EXPECT_GE(ms, c.minMs);
        EXPECT_LT(ms, c.maxMs);
        EXPECT_TRUE(answers.asked().empty());
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^SFTP    Internet-Socket-Fehler: .+"))).size(), 2)
            << Text(lines).toStdString();
        EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    1. Verbindungsversuch fehlgeschlagen. Versuche erneut...")), 1);
        EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    SSH Verbindung wurde getrennt.")), 0);
    }
}

// A server that logs in by keyboard-interactive prompts only: the prompts go
// to the window's handler; giving up there cancels the login, once: it is
// not tried again and is written as a cancel, not as an error.
TEST(SftpConnect, KeyboardInteractivePromptsGoToHandler)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    OwnSshd prompts(dir, server.user, true);
    ASSERT_TRUE(prompts.running()) << prompts.output().toStdString();
    SshServerInfo target = server;
    target.port = prompts.port();
    target.password = QStringLiteral("nicht-benutzt"); // only the handler's answer counts
    const QString store = dir.file(QStringLiteral("keys"));
    ScriptedAnswers answers({}, mres::Yes);

    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        EngineSftp e(target, store);
        int calls = 0;
        bool hiddenPrompt = false;
        e.connection.SetPromptHandler([&](const QString&, const QString&, const QList<SshPrompt>& list,
                                          QStringList& responses) {
            ++calls;
            for (const SshPrompt& p : list) {
                hiddenPrompt = hiddenPrompt || !p.echo;
                responses << (p.echo ? QString() : server.password);
            }
            return answer;
        });
        EXPECT_EQ(e.connection.ConnectSftp(), answer) << Text(Unstamped(e.protocol)).toStdString();
        EXPECT_GE(calls, 1);
        EXPECT_TRUE(hiddenPrompt);
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    Server Info-Banner = ") + QString::fromUtf8(kOwnSshdBanner).trimmed()), 1);
        if (!answer) {
            EXPECT_EQ(calls, 1);
            EXPECT_EQ(CountLines(lines, QStringLiteral("Status   *** Abbruch gewünscht")), 1) << Text(lines).toStdString();
            EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^Status   Anmeldung am Server .+ abgebrochen, es fehlte "
                                                                     "die Antwort auf die Fragen des Servers$"))).size(), 1)
                << Text(lines).toStdString();
            EXPECT_TRUE(lines.filter(QStringLiteral("SSH Error")).isEmpty()) << Text(lines).toStdString();
        }
        EXPECT_FALSE(e.protocol.ProtokollText().contains(server.password));
        e.connection.DisconnectSsh();
    }
}

// Keyboard-interactive rounds on a server that asks what its command line
// says: the stored password answers a lone password question once; every
// other round goes to the window's handler (with the echo flags, so that
// hidden answers can be masked); an unattended run answers as the SSH
// client does by itself and says so in the protocol.
TEST(SftpConnect, KeyboardInteractiveRoundsReachTheServer)
{
    struct Case {
        const char* what;
        QList<KbdintPrompt> prompts;
        QString storedPassword;
        bool unattended;
        QStringList handlerAnswers; // empty: the handler must not be asked
        QList<QStringList> received;
        bool connected;
        bool unattendedLine;
    };
    const QList<KbdintPrompt> two{{QStringLiteral("Passwort: "), QStringLiteral("geheim"), false},
                                  {QStringLiteral("Bestätigungscode: "), QStringLiteral("4711"), true}};
    const QList<KbdintPrompt> password{{QStringLiteral("Password: "), QStringLiteral("geheim"), false}};
    const std::vector<Case> cases{
        {"two prompts go to the window", two, QStringLiteral("geheim"), false,
         {QStringLiteral("geheim"), QStringLiteral("4711")},
         {{QStringLiteral("geheim"), QStringLiteral("4711")}}, true, false},
        {"the password alone is answered by the stored one", password, QStringLiteral("geheim"), false, {},
         {{QStringLiteral("geheim")}}, true, false},
        {"a refused stored password is asked in the window", password, QStringLiteral("falsch"), false,
         {QStringLiteral("geheim")}, {{QStringLiteral("falsch")}, {QStringLiteral("geheim")}}, true, false},
        // The first round is the attended connect that stored the host key.
        {"unattended: hidden prompts get the password, the others nothing", two, QStringLiteral("geheim"), true, {},
         {{QStringLiteral("geheim"), QString()}, {QStringLiteral("geheim"), QString()},
          {QStringLiteral("geheim"), QString()}},
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDir dir;
        KbdintSshd server(dir.file(QStringLiteral("log")), dir.path(), c.prompts, QStringLiteral("Anmeldung"),
                          QStringLiteral("Bitte beantworten"));
        ASSERT_TRUE(server.running()) << server.output().toStdString();
        SshServerInfo target;
        target.host = QStringLiteral("127.0.0.1");
        target.port = server.port();
        target.user = QStringLiteral("kunde");
        target.password = c.storedPassword;
        ScriptedAnswers answers({}, mres::Yes); // the new host key
        EngineSftp e(target, dir.file(QStringLiteral("keys")));
        if (c.unattended) {
            // An unattended run takes only a known key: one connect before
            // stored it (its login fails as the run's will).
            SshSession before(target, dir.file(QStringLiteral("keys")));
            EXPECT_FALSE(before.ssh.connect());
            before.ssh.disconnect();
        }
        e.connection.SetUnattended(c.unattended);
        QList<QList<SshPrompt>> asked;
        QString askedName, askedInstruction;
        e.connection.SetPromptHandler([&](const QString& name, const QString& instruction,
                                          const QList<SshPrompt>& list, QStringList& responses) {
            asked << list;
            askedName = name;
            askedInstruction = instruction;
            responses = c.handlerAnswers;
            return true;
        });
        EXPECT_EQ(e.connection.ConnectSftp(), c.connected) << Text(Unstamped(e.protocol)).toStdString();
        EXPECT_EQ(server.answers(), c.received);
        if (c.handlerAnswers.isEmpty()) {
            EXPECT_TRUE(asked.isEmpty());
        } else {
            ASSERT_EQ(asked.size(), 1);
            EXPECT_EQ(askedName, QStringLiteral("Anmeldung"));
            EXPECT_EQ(askedInstruction, QStringLiteral("Bitte beantworten"));
            ASSERT_EQ(asked[0].size(), c.prompts.size());
            for (qsizetype i = 0; i < c.prompts.size(); ++i) {
                EXPECT_EQ(asked[0][i].text, c.prompts[i].text);
                EXPECT_EQ(asked[0][i].echo, c.prompts[i].echo);
            }
        }
        const QStringList lines = Unstamped(e.protocol);
        EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    Fragen des Servers ohne Anwender beantwortet (verdeckte "
                                                   "mit dem Passwort, die anderen leer): Passwort: | Bestätigungscode:")),
                  c.unattendedLine ? 2 : 0)
            << Text(lines).toStdString();
        EXPECT_FALSE(e.protocol.ProtokollText().contains(QStringLiteral("geheim")));
        e.connection.DisconnectSsh();
    }
}

// After the connect: an upload reports each written block to the progress
// handler and its success as a "$" line; a listing fills the list target
// without "." but with ".."; without a target nothing is collected.
TEST(SftpConnect, UploadAndListingEvents)
{
    REQUIRE_SSHD(server);
    HomeFolder base(server);
    TestDir dir;
    EngineSftp e(server, dir.file(QStringLiteral("keys")));
    ScriptedAnswers answers({}, mres::Yes);
    ASSERT_TRUE(e.connection.ConnectSftp());
    SftpClient& sftp = e.connection.ScSFTPClient;
    ASSERT_TRUE(sftp.makeDirectory(base.path()));

    const qint64 size = SftpClient::kWriteBlock + 1000;
    const QString local = dir.write(QStringLiteral("upload.bin"), QByteArray(size, 'x'));
    std::vector<std::pair<qint64, qint64>> progress;
    e.connection.MainClientProgress = [&](qint64 total, qint64 block) { progress.emplace_back(total, block); };
    const QString target = base.path() + QStringLiteral("/datei.bin");
    ASSERT_TRUE(sftp.upload(local, target));
    const std::vector<std::pair<qint64, qint64>> blocks{{SftpClient::kWriteBlock, SftpClient::kWriteBlock},
                                                        {1000, 1000}};
    EXPECT_EQ(progress, blocks);
    EXPECT_EQ(Unstamped(e.protocol).last().toStdString(),
              (QStringLiteral("SFTP    Datei hochgeladen (Typ 5: ") + target + QLatin1Char(')')).toStdString());

    QStringList listing;
    e.connection.SftpListTarget = &listing;
    ASSERT_TRUE(sftp.listDirectory(base.path()));
    e.connection.SftpListTarget = nullptr;
    ASSERT_EQ(listing.size(), 2) << Text(listing).toStdString();
    EXPECT_EQ(listing.filter(QRegularExpression(QStringLiteral(" \\.\\.$"))).size(), 1);
    EXPECT_EQ(listing.filter(QRegularExpression(QStringLiteral("^-.* %1 .* datei\\.bin$").arg(size))).size(), 1);
    ASSERT_TRUE(sftp.listDirectory(base.path()));
    EXPECT_EQ(listing.size(), 2);

    // A failing operation: the server's refusal as a "$" line with code and file.
    EXPECT_FALSE(sftp.removeFile(base.path() + QStringLiteral("/fehlt.bin")));
    const QString failed = Unstamped(e.protocol).last();
    EXPECT_TRUE(failed.startsWith(QStringLiteral("SFTP    SSH meldet Fehler: Datei oder Ordner nicht gefunden")))
        << failed.toStdString();
    EXPECT_TRUE(failed.endsWith(QStringLiteral(", Code 2 bei Datei: ") + base.path() + QStringLiteral("/fehlt.bin)")))
        << failed.toStdString();

    // A connect while connected starts a new session.
    const qsizetype before = e.protocol.LineCount();
    ASSERT_TRUE(e.connection.ConnectSftp());
    const QStringList again = Unstamped(e.protocol).mid(before);
    EXPECT_TRUE(InOrder(again, {QStringLiteral("SFTP    SSH Verbindung wurde getrennt."),
                                QStringLiteral("SFTP    SSH Verbindungsversuch mit Server ") + server.host,
                                QStringLiteral("SFTP Verbindung hergestellt")}));
    e.connection.DisconnectSsh();
}

// A server whose SFTP subsystem does not start: the channel is tried twice,
// one second apart, and the connect answers false.
TEST(SftpConnect, SftpChannelFailureTriedTwice)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    OwnSshd broken(dir, server.user, false, QStringLiteral("/bin/false"));
    ASSERT_TRUE(broken.running()) << broken.output().toStdString();
    SshServerInfo target = server;
    target.port = broken.port();
    EngineSftp e(target, dir.file(QStringLiteral("keys")), QStringLiteral("www"));
    ScriptedAnswers answers({}, mres::Yes);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(e.connection.ConnectSftp());
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_LT(clock.elapsed(), 20000);
    const QStringList lines = Unstamped(e.protocol);
    EXPECT_TRUE(InOrder(lines, {
                                   QStringLiteral("Status  SSH Verbindung hergestellt"),
                                   QStringLiteral("SFTP    SFTP Verbindung wird aufgebaut"),
                                   QStringLiteral("SFTP Verbindung NICHT hergestellt"),
                                   QStringLiteral("SFTP    1. Fehler beim Aufbau einer SFTP Verbindung zum Server. "
                                                  "Versuche es erneut..."),
                                   QStringLiteral("SFTP    SFTP Verbindung wird aufgebaut"),
                                   QStringLiteral("SFTP Verbindung NICHT hergestellt"),
                                   QStringLiteral("SFTP    2. Fehler beim Aufbau einer SFTP Verbindung zum Server"),
                               }));
    EXPECT_EQ(CountLines(lines, QStringLiteral("SFTP    SSH Verbindungsversuch mit Server ") + server.host), 1);
    EXPECT_TRUE(lines.filter(QStringLiteral("SFTP Version")).isEmpty());
    EXPECT_FALSE(e.connection.Connected());
    e.connection.DisconnectSsh();
}
