// What the protocol of the built program's "run once and end" says where a
// user reads it afterwards (the project's ".ftplog"): an
// FTP project pointed at an SSH server is told to use SFTP at once, without
// a time-out or a reply code the server never sent; the lines that are not
// about dial-up carry the status label.
#include "../engine_connect/EngineFixture.h"
#include "../mainwindow/ProgramFolderRun.h"
#include "ScheduledProject.h"
#include "../ssh/SshTestSupport.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/PlanerRun.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// The project "web" with one page, marked for the scheduler, which is
// switched on with "run once and end"; `settings` name its server.
void addScheduledProject(const TempProgramFolder& pf, const QStringList& settings)
{
    addProject(pf, QStringLiteral("web"), QString(), settings);
    armScheduler(pf);
}

} // namespace

// The SSH server greets with "SSH-2.0-..." and then waits for the client:
// the run ends at once (the project's time-out of 60 seconds is longer than
// the whole run may take here) with one "!" line that says to use SFTP.
TEST(PlanerTexts, FtpProjectOnAnSshServerIsToldToUseSftp)
{
    const SshServerInfo ssh = LoopbackSshd();
    if (!ssh.valid())
        GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    addScheduledProject(pf, {QStringLiteral("url=") + ssh.host, QStringLiteral("port=") + QString::number(ssh.port),
                             QStringLiteral("user=") + ssh.user, QStringLiteral("pw=") + Stored(ssh.password),
                             QStringLiteral("dir=/"), QStringLiteral("timeout=60")});
    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();

    const QString log = ProjectProtocolText(QStringLiteral("web"));
    const QString advice = QStringLiteral("Der Server spricht SSH, nicht FTP. Für diesen Server im Projekt die "
                                          "Verbindungsart \"SFTP (SSH)\" wählen.");
    EXPECT_EQ(log.count(QRegularExpression(QStringLiteral("! Fehler +") + QRegularExpression::escape(advice))), 1)
        << log.toStdString();
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("Antwort +SSH-2\\.0-")))) << log.toStdString();
    // Besides the advice only the run's end line, which counts the file left.
    EXPECT_EQ(log.count(QStringLiteral("! Fehler")), 2) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Der Lauf endet vorzeitig, die Verbindung zum Server 127.0.0.1 kam nicht "
                                            "zustande: 1 Datei nicht gesendet")))
        << log.toStdString();
    for (const char* never : {"426 Operation", "Operation aborted", "Zeitüberschreitung", "verloren"})
        EXPECT_FALSE(log.contains(QString::fromUtf8(never))) << never << "\n" << log.toStdString();
}

// The run's first publish: the box about the missing file list is answered
// by itself and written as information, and the server folder the run makes
// is named; both as status lines, none with the dial-up label.
TEST(PlanerTexts, InformationLinesOfTheRunAreStatusLines)
{
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const QString base = QStringLiteral("fx_texts_%1").arg(QCoreApplication::applicationPid());
    const QString made = QFileInfo(ftp.home).canonicalFilePath() + QLatin1Char('/') + base;
    struct Cleanup {
        QString folder;
        ~Cleanup() { QDir(folder).removeRecursively(); }
    } cleanup{made};
    QDir(made).removeRecursively();
    const QString folder = base + QStringLiteral("/neu");

    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    addScheduledProject(pf, {QStringLiteral("url=") + ftp.host, QStringLiteral("port=") + ftp.port,
                             QStringLiteral("user=") + ftp.user, QStringLiteral("pw=") + Stored(ftp.password),
                             QStringLiteral("dir=") + folder, QStringLiteral("timeout=10")});
    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
    EXPECT_TRUE(QFileInfo::exists(made + QStringLiteral("/neu/index.html"))) << errors.constData();

    const QString log = ProjectProtocolText(QStringLiteral("web"));
    EXPECT_TRUE(log.contains(QRegularExpression(QStringLiteral("Status +Die Dateiliste zum Projekt web"))))
        << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Status  Ordner \"") + folder + QStringLiteral("\" auf dem Server erstellt")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("DFÜ"))) << log.toStdString();
}
