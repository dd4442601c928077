// A project rename cut off at each of its steps (the process killed from
// outside right after each call that changes a name on disk, KillAtStep.h,
// as a crash or a power cut there would) is completed or undone at the next
// start of the built program: the project then runs under one of its two
// names, with its settings, its file list and its scheduler mark, and
// nothing says that its archive cannot be read.
#include "HostileFtp.h"
#include "KillAtStep.h"
#include "ScheduledProject.h"

#include "projects/ProjectRenameJournal.h"

#include <QDirIterator>

#include <functional>

namespace {

// Renames the project in a helper that does what the program's rename
// does; it is killed after its `step`-th name-changing call (0: it runs to
// its end).
StepRun renameKilledAfter(const TempProgramFolder& pf, int step, const QString& from, const QString& to)
{
    return RunKilledAfterStep(qEnvironmentVariable("FENNOXER_BINARY_DIR") + QStringLiteral("/tests/common/fennoxer_rename_once"),
                              {pf.prog(), pf.registryFile(), from, to}, pf.environment(), step);
}

// The hidden files a rename leaves while it runs, below the configuration
// folder.
QStringList renameLeftovers()
{
    QStringList found;
    QDirIterator it(GetConfigFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.endsWith(QLatin1String(".neuer-name")) || name.endsWith(QLatin1String(".alter-name")))
            found << name;
    }
    return found;
}

bool copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + source.mid(from.size());
        if (!QDir().mkpath(QFileInfo(target).absolutePath()) || !QFile::copy(source, target))
            return false;
    }
    return true;
}

QByteArray archiveEntry(const QString& project, const QString& file)
{
    QByteArray content;
    QString error;
    if (!ProjectArchives::ReadArchiveFile(GetConfigFolder(project) + file, project, content, error))
        return "<" + error.toUtf8() + ">";
    return content;
}

} // namespace

TEST(PlanerRename, RenameKilledAtEachStepOpensUnderOneNameAtTheNextStart)
{
    const QString from = QStringLiteral("web");
    const QString to = QStringLiteral("Neuer Name");
    // Once: a first run sends the page and stores the file list. Each case
    // starts from a copy of that program folder and registry; the site and
    // the server stay the same.
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    TempProgramFolder sent;
    QByteArray settings;
    {
        ProgramFolderScope scope(sent);
        addProject(sent, from, server.port());
        armScheduler(sent);
        QByteArray errors;
        ASSERT_EQ(sent.run({}, &errors), 0) << errors.constData();
        ASSERT_TRUE(protocolText(from).contains(QStringLiteral("STOR index.html")));
        settings = archiveEntry(from, QStringLiteral("projekt.zip"));
        ASSERT_FALSE(settings.startsWith('<')) << settings.constData();
        ASSERT_FALSE(archiveEntry(from, QStringLiteral("dateien.zip")).startsWith('<'));
    }
    const QString site = sent.root() + QStringLiteral("/sites/web/");
    const auto copyOfSent = [&](const TempProgramFolder& pf) {
        ASSERT_TRUE(copyTree(sent.prog() + QStringLiteral("/Config"), pf.prog() + QStringLiteral("/Config")));
        ASSERT_TRUE(QFile::copy(sent.file(QStringLiteral("FTPFennoxer.ini")), pf.file(QStringLiteral("FTPFennoxer.ini"))));
        QDir().mkpath(QFileInfo(pf.registryFile()).absolutePath());
        ASSERT_TRUE(QFile::copy(sent.registryFile(), pf.registryFile()));
    };

    // How many steps the rename takes: once run to its end.
    int steps = 0;
    {
        TempProgramFolder pf;
        ASSERT_NO_FATAL_FAILURE(copyOfSent(pf));
        ProgramFolderScope scope(pf);
        const StepRun run = renameKilledAfter(pf, 0, from, to);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exitCode, 0);
        ASSERT_EQ(Registry(pf.registryFile()).valueNames(kProjectListKey), QStringList{to});
        ASSERT_EQ(archiveEntry(to, QStringLiteral("projekt.zip")), settings);
        // The note, each archive stored again and swapped, the list twice:
        // far more than ten steps.
        ASSERT_GT(run.steps, 10);
        steps = run.steps;
        RecordProperty("steps", steps);
    }

    // Cut off after each step: the name the next start keeps, and whether
    // the note was there to settle the rename.
    QStringList keptNames;
    int undoneWithNote = 0, completedWithNote = 0;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE("killed after step " + std::to_string(step));
        TempProgramFolder pf;
        ASSERT_NO_FATAL_FAILURE(copyOfSent(pf));
        ProgramFolderScope scope(pf);
        QByteArray errors;

        const StepRun run = renameKilledAfter(pf, step, from, to);
        ASSERT_TRUE(run.started);
        ASSERT_TRUE(run.killed);
        const bool noted = QFileInfo::exists(RenameJournalPath());

        // A second page: the next run sends it and not the first again.
        QFile page(site + QStringLiteral("zwei.html"));
        if (!page.exists()) {
            ASSERT_TRUE(page.open(QIODevice::WriteOnly));
            page.write("<html>Zwei</html>\r\n");
            page.close();
        }
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
        EXPECT_FALSE(errors.contains("konnte nicht gelesen werden")) << errors.constData();
        EXPECT_FALSE(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")).contains("konnte nicht gelesen werden"));

        // Exactly one of the two names is left, with its scheduler mark.
        Registry registry(pf.registryFile());
        const QStringList names = registry.valueNames(kProjectListKey);
        ASSERT_EQ(names.size(), 1) << names.join(QLatin1Char('|')).toStdString();
        const QString kept = names.first();
        ASSERT_TRUE(kept == from || kept == to) << kept.toStdString();
        const QString gone = kept == to ? from : to;
        keptNames << kept;
        if (noted)
            ++(kept == to ? completedWithNote : undoneWithNote);
        EXPECT_EQ(registry.readString(kProjectListKey, kept), QStringLiteral("true"));
        EXPECT_FALSE(QFileInfo::exists(GetConfigFolder(gone)));
        EXPECT_FALSE(QFileInfo::exists(RenameJournalPath()));
        EXPECT_EQ(renameLeftovers().join(QLatin1Char(' ')).toStdString(), "");
        EXPECT_EQ(archiveEntry(kept, QStringLiteral("projekt.zip")), settings);
        EXPECT_FALSE(archiveEntry(kept, QStringLiteral("dateien.zip")).startsWith('<'));
        // Both runs' protocols are in the project's folder; the second sent
        // only the new page.
        const QDir folder(GetConfigFolder(kept));
        const QStringList protocols = folder.entryList({QStringLiteral("*.ftplog")}, QDir::Files, QDir::Name);
        ASSERT_EQ(protocols.size(), 2) << protocols.join(QLatin1Char(' ')).toStdString();
        QFile second(folder.filePath(protocols.last()));
        ASSERT_TRUE(second.open(QIODevice::ReadOnly));
        const QString log = QString::fromUtf8(second.readAll());
        EXPECT_TRUE(log.contains(QStringLiteral("STOR zwei.html"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QStringLiteral("STOR index.html"))) << log.toStdString();
    }
    // The name changes once, from the old to the new, and never back; the
    // start settled cut-off renames both ways.
    const qsizetype firstNew = keptNames.indexOf(to);
    ASSERT_GT(firstNew, 0) << keptNames.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(keptNames.mid(firstNew), QStringList(keptNames.size() - firstNew, to))
        << keptNames.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(undoneWithNote, 0);
    EXPECT_GT(completedWithNote, 0);
}

// Notes that match no rename, in a program folder that was copied or
// restored: "run once and end" runs the marked project as if there were no
// note, writes no list entry for the names it holds, and the error file
// says once what became of the note. A note that is no regular file stays.
TEST(PlanerRename, NoteThatMatchesNothingSettlesNothing)
{
    const struct Case {
        const char* what;
        std::function<bool(const QString&)> make;
        bool stays;
        const char* says;
    } cases[] = {
        {"names two projects that do not exist",
         [](const QString&) {
             QString error;
             return WriteRenameJournal({QStringLiteral("alt"), QStringLiteral("neu"), QStringLiteral("true")}, error);
         },
         false, "Die Notiz einer Umbenennung von alt in neu passt zu keinem Projekt"},
        {"cannot be read",
         [](const QString& path) {
             QFile f(path);
             return f.open(QIODevice::WriteOnly) && f.write("Unsinn") == 6;
         },
         false, "Die unlesbare Notiz einer Projekt-Umbenennung"},
        {"a folder", [](const QString& path) { return QDir().mkpath(path); }, true, "ist keine gewöhnliche Datei"},
    };
    HostileFtpServer server(QStringLiteral("plain"));
    ASSERT_FALSE(server.port().isEmpty());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempProgramFolder pf;
        ProgramFolderScope scope(pf);
        addProject(pf, QStringLiteral("web"), server.port());
        armScheduler(pf);
        ASSERT_TRUE(c.make(RenameJournalPath()));
        QByteArray errors;
        EXPECT_EQ(pf.run({}, &errors), 0) << errors.constData();
        EXPECT_TRUE(protocolText(QStringLiteral("web")).contains(QStringLiteral("STOR index.html")));
        EXPECT_EQ(Registry(pf.registryFile()).valueNames(kProjectListKey), QStringList{QStringLiteral("web")});
        EXPECT_EQ(QFileInfo::exists(RenameJournalPath()), c.stays);
        const QString errorFile = QString::fromUtf8(pf.read(QStringLiteral("FTPFennoxer.fehler.txt")));
        EXPECT_EQ(errorFile.count(QLatin1Char('\n')), 1) << errorFile.toStdString();
        EXPECT_TRUE(errorFile.contains(QString::fromUtf8(c.says))) << errorFile.toStdString();
        if (c.stays) {
            EXPECT_TRUE(errorFile.contains(RenameJournalPath())) << errorFile.toStdString();
            EXPECT_FALSE(errorFile.contains(QStringLiteral("Projekts  in"))) << errorFile.toStdString();
        }
    }
}
