// The built program's exit codes: "run once and end" tells scripts and
// service managers whether a project of the run had errors, and a scheduled
// start while another instance runs is handed over to it or says that
// nothing ran. The servers are scripted ones (tests/common/hostile_ftp.py).
#include "../engine_connect/EngineFixture.h"
#include "../mainwindow/ProgramFolderRun.h"
#include "FullDisk.h"
#include "HostileFtp.h"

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

// The test's own view of the program folder, for the project stores.
class ProgramFolderScope {
public:
    explicit ProgramFolderScope(const TempProgramFolder& pf) { SetProgramFolder(pf.prog() + QLatin1Char('/')); }
    ~ProgramFolderScope() { SetProgramFolder(QString()); }
};

// A project whose site holds one page and whose server is the scripted one
// on `port`, marked for the scheduler.
void addProject(const TempProgramFolder& pf, const QString& name, const QString& port)
{
    const QString root = pf.root() + QStringLiteral("/sites/") + name;
    QDir().mkpath(root);
    QFile page(root + QStringLiteral("/index.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    page.write("<html>Start</html>\r\n");
    const QStringList values{QStringLiteral("root=") + root,     QStringLiteral("url=127.0.0.1"),
                             QStringLiteral("port=") + port,     QStringLiteral("user=anonymous"),
                             QStringLiteral("pw=") + Stored(QStringLiteral("secret")),
                             QStringLiteral("usever=1"),         QStringLiteral("dir=/"),
                             QStringLiteral("timeout=3")};
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    ASSERT_TRUE(store.write(name, (values.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
    Registry(pf.registryFile()).writeString(kProjectListKey, name, QStringLiteral("true"));
}

// The scheduler on, "run once and end".
void armScheduler(const TempProgramFolder& pf)
{
    IniFile ini(pf.file(QStringLiteral("FTPFennoxer.ini")));
    ASSERT_TRUE(ini.load());
    ini.writeBool(QStringLiteral("Planer"), QStringLiteral("CheckBox3_Checked"), true);
    ini.writeInteger(QStringLiteral("Planer"), QStringLiteral("ComboBox1_ItemIndex"), 1);
    ASSERT_TRUE(ini.updateFile());
}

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
    const struct Case {
        const char* mode;
        int code;
    } cases[] = {{"plain", 0}, {"refuse-553", kExitRunHadErrors}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        HostileFtpServer server(QString::fromLatin1(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        addProject(pf, QStringLiteral("web"), server.port());
        armScheduler(pf);
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), c.code) << errors.constData();
    }
}

TEST(PlanerExitCodes, ScheduledStartIsRunByTheRunningInstance)
{
    TempProgramFolder pf;
    ProgramFolderScope scope(pf);
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    addProject(pf, QStringLiteral("web"), server.port());
    QProcess first;
    pf.start(first);
    QByteArray seen;
    ASSERT_TRUE(TempProgramFolder::waitForOutput(first, seen, "Instanz wartet")) << seen.constData();
    armScheduler(pf); // only now: the running instance did not start the scheduler itself

    QByteArray errors;
    EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
    EXPECT_TRUE(errors.contains("Geplanter Start an die laufende Instanz übergeben")) << errors.constData();
    // The running instance sends the project and writes its journal.
    EXPECT_TRUE(waitForFile(GetConfigFolder(QStringLiteral("web")), QStringLiteral("*.ftpsnd"), 30000));
    EXPECT_EQ(TempProgramFolder::end(first, seen), 0) << seen.constData();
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
