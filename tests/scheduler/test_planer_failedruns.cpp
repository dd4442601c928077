// Scheduled runs that reached nothing are failed runs: the built program's
// "run once and end" in a fresh program folder ends with exit code 2, a "!"
// line names the cause, the error file beside the program holds it, and
// every file stays pending for the next run. SFTP against the loopback
// OpenSSH and a keyboard-interactive server, FTP against the scripted server
// (tests/common/hostile_ftp.py) with one fault after the login.
#include "HostileFtp.h"
#include "KbdintSshd.h"
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QFileInfo>
#include <QProcess>
#include <QTcpServer>

#include <optional>

#include <gtest/gtest.h>

namespace {

// The project "web" ran once and failed for `cause`: exit code 2, the cause
// and the file it left in one "!" line of the protocol and in the error
// file, and its one page still pending in the saved file list.
void expectFailedRun(const TempProgramFolder& pf, const QString& cause)
{
    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();
    const QString log = protocolText(QStringLiteral("web"));
    EXPECT_TRUE(log.contains(QStringLiteral("! Fehler ")) && log.contains(cause)) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("! Fehler Der Lauf endet vorzeitig, ")))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral(": 1 Datei nicht gesendet"))) << log.toStdString();
    EXPECT_EQ(linesWithCodesNoServerSent(log), QStringList()) << log.toStdString();
    const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    EXPECT_TRUE(errorFile.contains(QStringLiteral("Projekt web: ! Fehler "))) << errorFile.toStdString();
    EXPECT_TRUE(errorFile.contains(cause)) << errorFile.toStdString();
    EXPECT_TRUE(errorFile.contains(QStringLiteral(": 1 Datei nicht gesendet"))) << errorFile.toStdString();
    // The first run's notice is information, not an error.
    EXPECT_FALSE(errorFile.contains(QStringLiteral("ist nicht vorhanden"))) << errorFile.toStdString();
    const std::vector<FileState> states = savedFileStates(QStringLiteral("web"));
    ASSERT_EQ(states.size(), 1u);
    EXPECT_TRUE(isPendingUpload(states.front())) << int(states.front());
}

} // namespace

TEST(PlanerFailedRuns, SftpConnectAndLoginFailuresFailTheRun)
{
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
    const auto sftp = [](int port, const QString& user, const QString& password) {
        // sshd's PAM holds a refused password for about two seconds.
        return QStringList{QStringLiteral("usever=3"), QStringLiteral("port=") + QString::number(port),
                           QStringLiteral("user=") + user, QStringLiteral("pw=") + Stored(password),
                           QStringLiteral("timeout=10")};
    };
    {
        SCOPED_TRACE("OpenSSH, wrong password");
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        knowHostKeys(pf, ssh.port);
        addProject(pf, QStringLiteral("web"), {}, sftp(ssh.port, ssh.user, ssh.password + QStringLiteral("-falsch")));
        armScheduler(pf);
        expectFailedRun(pf, QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort falsch"));
    }
    {
        SCOPED_TRACE("nothing listening");
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), {}, sftp(ClosedPort().toInt(), ssh.user, ssh.password));
        armScheduler(pf);
        expectFailedRun(pf, QStringLiteral("Connection refused"));
    }
    {
        SCOPED_TRACE("keyboard-interactive answers never accepted");
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        KbdintSshd server(pf.root() + QStringLiteral("/kbdint.log"), pf.root(),
                          {{QStringLiteral("Passwort: "), QStringLiteral("richtig")}});
        ASSERT_TRUE(server.running()) << server.output().toStdString();
        knowHostKeys(pf, server.port());
        addProject(pf, QStringLiteral("web"), {}, sftp(server.port(), QStringLiteral("kunde"), QStringLiteral("secret")));
        armScheduler(pf);
        expectFailedRun(pf, QStringLiteral("Anmeldung abgelehnt: Benutzername oder Passwort falsch"));
        EXPECT_EQ(server.logins(), 0);
    }
}

TEST(PlanerFailedRuns, UploadWhoseDataConnectionIsResetFailsTheRun)
{
    // The server reads the first 1,000 bytes of the page, resets the data
    // connection and answers 226 all the same: the page was not sent. The
    // reset may come while the client still sends or after its last byte;
    // every repetition gives the race another chance.
    const struct Case {
        const char* name;
        const char* usever; // 1 passive, 0 active
    } cases[] = {{"passiv", "1"}, {"aktiv", "0"}};
    constexpr int repetitions = 15;
    HostileFtpServer server(QStringLiteral("reset-after-1000"));
    ASSERT_FALSE(server.port().isEmpty());
    for (const Case& c : cases) {
        for (int i = 0; i < repetitions; ++i) {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(i));
            TempProgramFolder pf;
            ProgramFolderScope scope(pf);
            addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("usever=") + QLatin1String(c.usever)});
            QFile page(pf.root() + QStringLiteral("/sites/web/index.html"));
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            ASSERT_EQ(page.write(QByteArray(300000, 'x')), 300000);
            page.close();
            armScheduler(pf);
            QByteArray errors;
            EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();
            // The cause: the reset itself, or, when it met data still going
            // out, the close before the end of the data.
            const QString log = protocolText(QStringLiteral("web"));
            const QRegularExpression cause(
                QStringLiteral("index\\.html wurde nicht gesendet: .*(Connection reset by peer|Upload incomplete)"));
            EXPECT_TRUE(log.contains(QStringLiteral("! Fehler Die Datei ")) && log.contains(cause)) << log.toStdString();
            EXPECT_TRUE(log.contains(QStringLiteral("Übertragung beendet: 0 gesendet, 1 fehlgeschlagen"))) << log.toStdString();
            EXPECT_EQ(linesWithCodesNoServerSent(log), QStringList()) << log.toStdString();
            const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
            EXPECT_TRUE(errorFile.contains(cause)) << errorFile.toStdString();
            const std::vector<FileState> states = savedFileStates(QStringLiteral("web"));
            ASSERT_EQ(states.size(), 1u);
            EXPECT_TRUE(isPendingUpload(states.front())) << int(states.front());
            if (HasFailure())
                return;
        }
    }
}

TEST(PlanerFailedRuns, ConnectionLostRightAfterTheLoginFailsTheRun)
{
    // The login sends CWD / and PWD; the run's own folder steps follow with
    // the protocol muted: CWD / (the folders of the files), then CWD / and
    // PWD back in the project's folder. Each fault hits one of them.
    // With `next`, a second marked project on a plain server follows in the
    // same round: a lost connection ends its own project, not the round.
    const struct Case {
        const char* mode;
        const char* cause;
        bool next = false;
    } cases[] = {
        {"close-at:PWD:2", "der Server hat die Verbindung nach dem Befehl PWD getrennt"},
        {"cut-at:PWD:2", "der Server hat die Verbindung nach dem Befehl PWD getrennt"},
        {"silent-at:PWD:2", "keine Antwort des Servers auf den Befehl PWD innerhalb von 3 Sekunden"},
        {"close-at:CWD:2", "der Server hat die Verbindung nach dem Befehl CWD / getrennt"},
        {"silent-at:CWD:2", "keine Antwort des Servers auf den Befehl CWD / innerhalb von 3 Sekunden"},
        {"silent-at:CWD:3", "keine Antwort des Servers auf den Befehl CWD / innerhalb von 3 Sekunden"},
        {"garbage-at:CWD:2", "keine Antwort des Servers auf den Befehl CWD / innerhalb von 3 Sekunden"},
        {"close-at:PWD:2", "der Server hat die Verbindung nach dem Befehl PWD getrennt", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        HostileFtpServer server(QString::fromLatin1(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        addProject(pf, QStringLiteral("web"), server.port());
        std::optional<HostileFtpServer> plain;
        if (c.next) {
            plain.emplace(QStringLiteral("plain"));
            ASSERT_FALSE(plain->port().isEmpty());
            addProject(pf, QStringLiteral("zweite"), plain->port());
        }
        armScheduler(pf);
        expectFailedRun(pf, QString::fromUtf8(c.cause));
        if (c.next) {
            const QString log = protocolText(QStringLiteral("zweite"));
            EXPECT_TRUE(log.contains(QStringLiteral("STOR index.html"))) << log.toStdString();
            EXPECT_EQ(savedFileStates(QStringLiteral("zweite")), std::vector<FileState>{FileState::Unchanged});
        }
    }
}


// The run's end line names what stopped it: the server folder that could
// not be made after a good login, the server of a connect that failed
// (also where the settings give an IPv6 address in brackets).
TEST(PlanerFailedRuns, EndLineNamesWhatStoppedTheRun)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const auto account = [&](const QString& host, const QString& port) {
        return QStringList{QStringLiteral("url=") + host, QStringLiteral("port=") + port,
                           QStringLiteral("user=") + ftp.user, QStringLiteral("pw=") + Stored(ftp.password),
                           QStringLiteral("timeout=10")};
    };
    {
        SCOPED_TRACE("server folder below a folder the user may not write");
        // Made by root in the user's home: the session's MKD is refused.
        const ServerHomeFolder locked(ftp, QStringLiteral("fx_locked"), false);
        QFile::setPermissions(locked.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther
                                               | QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
        const QString folder = locked.path + QStringLiteral("/neu");
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), {}, account(ftp.host, ftp.port) << QStringLiteral("dir=") + folder);
        armScheduler(pf);
        const QString cause = QStringLiteral("der Ordner \"") + folder
                              + QStringLiteral("\" konnte auf dem Server nicht erstellt werden (550 ");
        expectFailedRun(pf, cause);
        const QString log = protocolText(QStringLiteral("web"));
        EXPECT_TRUE(log.contains(QStringLiteral("! Fehler Der Lauf endet vorzeitig, ") + cause)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("kam nicht zustande"))) << log.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder));
    }
    {
        SCOPED_TRACE("IPv6 address in brackets, nothing listening");
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHostIPv6)) << probe.errorString().toStdString();
        const QString port = QString::number(probe.serverPort());
        probe.close();
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), {}, account(QStringLiteral("[::1]"), port));
        armScheduler(pf);
        expectFailedRun(pf, QStringLiteral("Der Lauf endet vorzeitig, die Verbindung zum Server ::1 kam nicht zustande"));
    }
}

// A login that the server refuses is no connection that failed: the run's
// end line names the login and the server's reply (FTP: its reply line;
// SFTP: the login methods it refused and the ones it offers). Against the
// loopback vsftpd and sshd, each with a wrong password.
TEST(PlanerFailedRuns, EndLineNamesARefusedLoginAndTheServersReply)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
    const struct Case {
        const char* name;
        bool sftp;
        const char* reply; // what the end line names after the login
    } cases[] = {
        {"FTP, 530", false, "530 Login incorrect."},
        {"SFTP", true, "abgelehnte Verfahren: password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        const QString host = c.sftp ? ssh.host : ftp.host;
        const QString user = c.sftp ? ssh.user : ftp.user;
        QStringList settings{QStringLiteral("url=") + host,
                             QStringLiteral("user=") + user,
                             QStringLiteral("pw=") + Stored((c.sftp ? ssh.password : ftp.password) + QStringLiteral("-falsch")),
                             QStringLiteral("timeout=10")};
        if (c.sftp) {
            knowHostKeys(pf, ssh.port);
            settings << QStringLiteral("usever=3") << QStringLiteral("port=") + QString::number(ssh.port);
        } else {
            settings << QStringLiteral("port=") + ftp.port;
        }
        addProject(pf, QStringLiteral("web"), {}, settings);
        armScheduler(pf);
        const QString endLine = QStringLiteral("Der Lauf endet vorzeitig, der Server ") + host
                                + QStringLiteral(" hat die Anmeldung als \"") + user + QStringLiteral("\" abgelehnt (")
                                + QString::fromUtf8(c.reply);
        expectFailedRun(pf, endLine);
        const QString log = protocolText(QStringLiteral("web"));
        EXPECT_TRUE(log.contains(QStringLiteral("! Fehler ") + endLine)) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("kam nicht zustande"))) << log.toStdString();
    }
}
