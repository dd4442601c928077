// One round of the built program's "run once and end" with two projects:
// the failure of the first leaves nothing behind that fails the second.
// The first, an FTP project, is aimed at the loopback sshd (its greeting
// ends the connect at once); the second sends its page to vsftpd with a
// time-out shorter than the time that passes between the two connects.
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "transfer/PlanerRun.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// The time stamp of the first protocol line that matches `pattern`; an
// invalid time when none does.
QTime stampOf(const QString& log, const QString& pattern)
{
    static const QRegularExpression stamp(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) "));
    const QRegularExpression wanted(pattern);
    for (const QString& line : log.split(QLatin1Char('\n'))) {
        const auto m = stamp.match(line);
        if (m.hasMatch() && wanted.match(line).hasMatch())
            return QTime::fromString(m.captured(1), QStringLiteral("hh:mm:ss.zzz"));
    }
    return {};
}

} // namespace

TEST(PlanerRound, ProjectAfterOneOnAnSshServerSendsItsFiles)
{
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const ServerHomeFolder serverFolder(ftp, QStringLiteral("fx_round"));
    const QString& folder = serverFolder.path;

    // The second project's time-out leaves its login room on a busy
    // machine; the first project's failed connect (its closing countdown)
    // keeps the round waiting longer than that before the second connects,
    // which the protocols show below.
    constexpr int kSecondTimeout = 5;
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    addProject(pf, QStringLiteral("ssh"), QString::number(ssh.port),
               {QStringLiteral("url=") + ssh.host, QStringLiteral("user=") + ssh.user,
                QStringLiteral("pw=") + Stored(ssh.password), QStringLiteral("timeout=10")});
    addProject(pf, QStringLiteral("web"), ftp.port,
               {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                QStringLiteral("pw=") + Stored(ftp.password), QStringLiteral("dir=") + folder,
                QStringLiteral("timeout=%1").arg(kSecondTimeout)});
    armScheduler(pf);

    QByteArray errors;
    const int exitCode = pf.run({}, &errors);
    ASSERT_NE(exitCode, -1) << errors.constData();
    // The first project failed, so the round has errors ...
    EXPECT_EQ(exitCode, kExitRunHadErrors) << errors.constData();
    const QString first = protocolText(QStringLiteral("ssh"));
    EXPECT_TRUE(first.contains(QStringLiteral("Der Server spricht SSH, nicht FTP."))) << first.toStdString();

    // ... none of them the second's: its page is on the server, its list
    // marks it sent, and neither its protocol nor the error file hold an
    // error of it.
    const QString second = protocolText(QStringLiteral("web"));
    QFile sent(folder + QStringLiteral("/index.html"));
    ASSERT_TRUE(sent.open(QIODevice::ReadOnly)) << second.toStdString();
    EXPECT_EQ(sent.readAll(), QByteArray("<html>Start</html>\r\n"));
    EXPECT_FALSE(second.contains(QStringLiteral("! Fehler"))) << second.toStdString();
    EXPECT_EQ(savedFileStates(QStringLiteral("web")), std::vector<FileState>{FileState::Unchanged});
    const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    EXPECT_TRUE(errorFile.contains(QStringLiteral("Projekt ssh: "))) << errorFile.toStdString();
    EXPECT_FALSE(errorFile.contains(QStringLiteral("Projekt web: "))) << errorFile.toStdString();

    // The case holds only when more than the second's time-out lay between
    // the SSH server's greeting and vsftpd's.
    const QTime sshGreeting = stampOf(first, QStringLiteral("Antwort +SSH-"));
    const QTime ftpGreeting = stampOf(second, QStringLiteral("Antwort +220"));
    ASSERT_TRUE(sshGreeting.isValid()) << first.toStdString();
    ASSERT_TRUE(ftpGreeting.isValid()) << second.toStdString();
    int gapMs = sshGreeting.msecsTo(ftpGreeting);
    if (gapMs < 0)
        gapMs += 24 * 3600 * 1000; // the round passed midnight
    EXPECT_GT(gapMs, kSecondTimeout * 1000) << first.toStdString() << second.toStdString();
}
