// The built program's exit codes: "run once and end" tells scripts and
// service managers whether a project of the run had errors, and a scheduled
// start while another instance runs is handed over to it or says that
// nothing ran. The servers are scripted ones (tests/common/hostile_ftp.py),
// and vsftpd where a hand-over must bring the file to the server.
#include "CraftedZip.h"
#include "FullDisk.h"
#include "HostileFtp.h"
#include "ScheduledProject.h"

#include "mainwindow/MainWindow.h"
#include "projects/ConfigBackup.h"
#include "projects/UiServices.h"
#include "projects/ZipServices.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/SettingsStore.h"
#include "transfer/PlanerRun.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <functional>
#include <sys/mount.h>
#include <unistd.h>

namespace {

bool waitForFile(const QString& folder, const QString& pattern, int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (!QDir(folder).entryList({pattern}, QDir::Files).isEmpty())
            return true;
        QThread::msleep(100);
    }
    return false;
}

} // namespace

TEST(PlanerExitCodes, RunOnceAndEndTellsWhetherAProjectHadErrors)
{
    // A server that closes the connection cleanly in the middle of the
    // login is a lost connection too: exit code 2 and a "!" line that says
    // what the login waited for.
    const struct Case {
        const char* mode;
        int code;
        const char* line;
    } cases[] = {{"plain", 0, nullptr},
                 {"refuse-553", kExitRunHadErrors, "553 Could not create file"},
                 {"cut-pwd", kExitRunHadErrors, "es fehlt die Antwort auf PWD"},
                 {"cut-feat", kExitRunHadErrors, "es fehlt die Antwort auf FEAT"},
                 {"close-after-cwd", kExitRunHadErrors, "es fehlt die Antwort auf CWD; letzte Antwort: 211"},
                 {"close-after-opts", kExitRunHadErrors, "es fehlt die Antwort auf OPTS UTF8 ON; letzte Antwort: 211"},
                 // The password comes back in Base64 ("secret"): masked.
                 {"echo-password", 0, "230 Logged in with ********"},
                 // A size past 64 bits fails the file, never wraps.
                 {"huge-size", kExitRunHadErrors, "213 99999999999999999999"},
                 // Failures no server reply names say why without a code.
                 {"silent-at:STOR:1", kExitRunHadErrors, "index.html wurde nicht gesendet: Zeitüberschreitung"},
                 // The session ends at the CWD into the project's folder
                 // before its files: the run's last line says so, no line
                 // claims a folder that could not be made.
                 {"close-at:CWD:2", kExitRunHadErrors,
                  "Der Lauf endet vorzeitig, der Server hat die Verbindung nach dem Befehl CWD / getrennt: 1 Datei nicht "
                  "gesendet"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        HostileFtpServer server(QString::fromLatin1(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        // Each upload's size is checked with SIZE.
        addProject(pf, QStringLiteral("web"), server.port(), {QStringLiteral("HostFileSize=true")});
        armScheduler(pf);
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), c.code) << errors.constData();
        const QString log = ProjectProtocolText(QStringLiteral("web"));
        EXPECT_FALSE(log.contains(QStringLiteral("3875820019684212735"))) << log.toStdString();
        if (c.line)
            EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << log.toStdString();
        if (c.code == 0)
            EXPECT_FALSE(log.contains(QStringLiteral("! Fehler"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("konnte nicht erstellt werden"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("c2VjcmV0"))) << log.toStdString();
        EXPECT_EQ(linesWithCodesNoServerSent(log), QStringList()) << log.toStdString();
    }
}

TEST(PlanerExitCodes, ScheduledStartIsRunByTheRunningInstance)
{
    // Every scheduled run ends with the scheduler paused and stores that
    // mark; no start reads it back, so a later scheduled start is handed
    // over also while the user has the program open.
    Servers ftp;
    if (!ReadServers(ftp))
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
    const struct Case {
        const char* what;
        bool earlierRun;  // a scheduled run before (it stores the pause mark)
        bool firstByHand; // the running instance started as a user starts it
    } cases[] = {{"first scheduled start, unattended instance", false, false},
                 {"after a scheduled run, instance opened by hand", true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        const ServerHomeFolder server(ftp, QStringLiteral("fx_handover"));
        addProject(pf, QStringLiteral("web"), ftp.port,
                   {QStringLiteral("url=") + ftp.host, QStringLiteral("user=") + ftp.user,
                    QStringLiteral("pw=") + Stored(ftp.password),
                    QStringLiteral("dir=") + QFileInfo(server.path).fileName()});
        if (c.earlierRun) {
            armScheduler(pf);
            QByteArray errors;
            ASSERT_EQ(pf.run({}, &errors), 0) << errors.constData();
            IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
            ASSERT_TRUE(ini.load());
            ASSERT_TRUE(ini.readBool(QStringLiteral("Form1"), QStringLiteral("iNoTimePlaner_Checked"), false));
            // Off while the user works, so that the start by hand runs nothing.
            ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), false);
            ASSERT_TRUE(ini.updateFile());
        }
        writeSite(pf, QStringLiteral("web"), {{QStringLiteral("neu.html"), "<html>Neu</html>\r\n"}});
        QProcess first;
        pf.unattended = !c.firstByHand;
        pf.start(first);
        pf.unattended = true; // the second start as cron runs it
        QByteArray seen;
        ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();
        armScheduler(pf); // only now: the running instance did not start the scheduler itself

        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
        EXPECT_TRUE(errors.contains("Geplanter Start an die laufende Instanz übergeben")) << errors.constData();
        // The running instance sends the new page and writes its journal.
        EXPECT_TRUE(waitForFile(server.path, QStringLiteral("neu.html"), kWaitCeilingMs));
        EXPECT_TRUE(waitForFile(GetConfigFolder(QStringLiteral("web")), QStringLiteral("*.ftpsnd"), kWaitCeilingMs));
        EXPECT_EQ(TempProgramFolder::end(first, seen), 0) << seen.constData();
    }
}

TEST(PlanerExitCodes, ScheduledStartTheRunningInstanceCannotTakeSaysSo)
{
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    QProcess first;
    pf.start(first);
    QByteArray seen;
    ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();
    // Marked only now: the running instance knows no project to run.
    addProject(pf, QStringLiteral("web"), ClosedPort());
    armScheduler(pf);

    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitScheduledStartNotRun) << errors.constData();
    EXPECT_TRUE(errors.contains("Geplanter Start nicht ausgeführt")) << errors.constData();
    EXPECT_TRUE(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains("Geplanter Start nicht ausgeführt"));
    EXPECT_EQ(TempProgramFolder::end(first, seen), 0) << seen.constData();
    EXPECT_TRUE(seen.contains("keine Projekte für den Zeitplaner markiert")) << seen.constData();
}

TEST(PlanerExitCodes, ScanLinesCountWhenAFileCannotReachTheServer)
{
    // The first run's missing file list is a notice (the plain case above
    // ends with 0); a link the scan refuses keeps a file from the server and
    // counts, also when the transfer after it connects and succeeds.
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    addProject(pf, QStringLiteral("web"), server.port());
    const QString outside = pf.root() + QStringLiteral("/outside.txt");
    QFile target(outside);
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("secret");
    target.close();
    ASSERT_TRUE(QFile::link(outside, pf.root() + QStringLiteral("/sites/web/link.txt")));
    armScheduler(pf);
    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), kExitRunHadErrors) << errors.constData();
    const QString log = ProjectProtocolText(QStringLiteral("web"));
    EXPECT_TRUE(log.contains(QStringLiteral("link.txt"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Die Dateiliste zum Projekt web"))) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("! Fehler Die Dateiliste"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("STOR index.html"))) << log.toStdString();
}

TEST(PlanerExitCodes, CraftedRestoreLeavesTheSchedulersProjectListIntact)
{
    // Two crafted backups: a program key whose raw value ends in "\" in
    // front of the project list, and a key of 20,000 empty steps. The
    // restore from the window refuses both; the built program then still
    // runs the marked project.
    const QByteArray head = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer";
    const QByteArray projects = "[HKEY_CURRENT_USER\\Software\\Nuvik\\Fennoxer\\Projekte]\r\n\"web\"=\"false\"\r\n";
    const struct Case {
        const char* what;
        QByteArray reg;
    } cases[] = {{"value ending in a backslash", head + "]\r\n@=x\\\\\r\n" + projects},
                 {"20,000 empty steps", head + "\\" + QByteArray(20000, '\\') + "x]\r\n@=\"x\"\r\n" + projects}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        HostileFtpServer server(QStringLiteral("plain"));
        ASSERT_FALSE(server.port().isEmpty());
        addProject(pf, QStringLiteral("web"), server.port());
        {
            ZipComponent backup;
            backup.ZipName = pf.file(kRestoreArchiveName);
            backup.Password = kDefaultBackupPassword;
            ASSERT_EQ(backup.ZipFromStream(c.reg, QStringLiteral("fennoxer.reg")), 1);
        }
        qputenv("XDG_CONFIG_HOME", pf.config().toLocal8Bit());
        {
            ScriptedAnswers answers{{}, mres::Yes};
            TForm1 window;
            ASSERT_TRUE(window.FormCreate());
            window.action(QStringLiteral("ActionRestore"))->trigger();
            bool refused = false;
            for (const auto& asked : answers.asked())
                refused = refused || asked.details.startsWith(QStringLiteral("Die Einstellungen aus fennoxer.reg"));
            EXPECT_TRUE(refused);
        }
        Registry after(pf.registryFile());
        EXPECT_EQ(after.readString(kProjectListKey, QStringLiteral("web")), QStringLiteral("true"));
        QFile stored(pf.registryFile());
        EXPECT_LT(stored.size(), 4096);

        armScheduler(pf);
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
        EXPECT_TRUE(ProjectProtocolText(QStringLiteral("web")).contains(QStringLiteral("STOR index.html")));
    }
}

TEST(PlanerExitCodes, ArchiveBombIsRefusedInBoundedMemory)
{
    // "dateien.zip" of 3 MB that unpacks to 3 GiB: the run says the list is
    // damaged and ends with 2, without holding the entry in memory.
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    addProject(pf, QStringLiteral("web"), server.port());
    const crafted::Deflated bomb = crafted::deflatedZeros(quint64(3) << 30);
    QFile list(GetConfigFolder(QStringLiteral("web")) + QStringLiteral("dateien.zip"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(crafted::singleEntryZip("web", bomb, quint32(bomb.size)));
    list.close();
    armScheduler(pf);

    const QString peak = pf.root() + QStringLiteral("/peak.txt");
    QProcess p;
    p.setProcessEnvironment(pf.environment());
    p.setWorkingDirectory(pf.root());
    p.start(QStringLiteral("/usr/bin/time"), {QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), peak, pf.exe()});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), kExitRunHadErrors) << p.readAllStandardError().constData();
    QFile peakFile(peak);
    ASSERT_TRUE(peakFile.open(QIODevice::ReadOnly));
    // time(1) puts "Command exited with non-zero status 2" in front.
    const qint64 peakKb = peakFile.readAll().trimmed().split('\n').last().toLongLong();
    EXPECT_GT(peakKb, 0);
    EXPECT_LT(peakKb * 1024, ZipComponent::kMaxStreamEntrySize / 2) << peakKb;
    const QString log = ProjectProtocolText(QStringLiteral("web"));
    EXPECT_TRUE(log.contains(QStringLiteral("das Archiv ist beschädigt"))) << log.toStdString();
}

// "Run once and end" failures that leave no protocol file: a settings
// archive cut short or protected with another password (and no ".bkk"), a
// read-only project folder, a project folder that fills up. Each says why
// in the error file beside the program; nothing the run did is lost
// without a word.
TEST(PlanerExitCodes, FailuresWithoutAProtocolFileAreInTheErrorFile)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "the read-only and full project folders need tmpfs mounts (root)";
    struct Case {
        const char* what;
        // Prepares the project folder after the project was stored in it.
        std::function<void(const QString& folder, FullDisk& disk)> prepare;
        int code;
        QByteArray errorFileHolds; // empty: the journal is written instead
    };
    const QString settings = QStringLiteral("projekt.zip");
    const std::vector<Case> cases = {
        {"cut settings archive",
         [&](const QString& folder, FullDisk&) {
             QFile f(folder + settings);
             ASSERT_TRUE(f.resize(f.size() / 2));
         },
         kExitRunHadErrors, "Die Projektdatei web konnte nicht gelesen werden"},
        {"settings archive with another password",
         [&](const QString& folder, FullDisk&) {
             QString error;
             ASSERT_TRUE(ProjectArchives::WriteArchiveFile(folder + settings, QStringLiteral("anders"), "url=x\r\n", error));
         },
         kExitRunHadErrors, "Die Projektdatei web konnte nicht gelesen werden"},
        {"read-only project folder",
         [](const QString& folder, FullDisk&) {
             ASSERT_EQ(::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
         },
         kExitRunHadErrors, "dateien.zip\" konnte nicht geschrieben werden"},
        {"a few KB free in the project folder",
         [](const QString&, FullDisk& disk) {
             disk.fill();
             QFile filler(disk.file(QStringLiteral(".filler")));
             ASSERT_TRUE(filler.resize(filler.size() - 8 * 1024));
         },
         -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        HostileFtpServer server(QStringLiteral("plain"));
        ASSERT_FALSE(server.port().isEmpty());
        const QString folder = GetConfigFolder(QStringLiteral("web"));
        QDir().mkpath(folder);
        FullDisk disk(256 * 1024, folder);
        ASSERT_TRUE(disk.mounted());
        addProject(pf, QStringLiteral("web"), server.port());
        armScheduler(pf);
        c.prepare(folder, disk);
        QByteArray errors;
        const int code = pf.run({}, &errors);
        const QByteArray errorFile = pf.read(QStringLiteral("FTPFennoxer.fehler.txt"));
        if (c.code >= 0) {
            EXPECT_EQ(code, c.code) << errors.constData();
        }
        if (!c.errorFileHolds.isEmpty()) {
            EXPECT_TRUE(errorFile.contains("Projekt web: ! Fehler ")) << errorFile.constData();
            EXPECT_TRUE(errorFile.contains(c.errorFileHolds)) << errorFile.constData() << "\n" << errors.constData();
        } else {
            // The journal of the sent page, or the line that says it is not written.
            const QStringList journals = QDir(folder).entryList({QStringLiteral("*.ftpsnd")}, QDir::Files);
            QByteArray journal;
            if (!journals.isEmpty()) {
                QFile f(folder + journals.first());
                f.open(QIODevice::ReadOnly);
                journal = f.readAll();
            }
            EXPECT_TRUE(journal.contains("index.html") || errorFile.contains("Übertragungsjournal"))
                << journals.join(QLatin1Char(',')).toStdString() << "\n" << journal.constData() << "\n"
                << errorFile.constData() << "\n" << errors.constData();
            // A protocol that did not fit says so in the error file.
            if (QDir(folder).entryList({QStringLiteral("*.ftplog")}, QDir::Files).isEmpty()) {
                EXPECT_TRUE(errorFile.contains("Das Protokoll konnte nicht")) << errorFile.constData();
            }
        }
    }
}
