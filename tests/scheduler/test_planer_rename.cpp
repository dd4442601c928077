// A project rename cut off at each of its steps (the process killed there,
// as a crash or a power cut would) is completed or undone at the next start
// of the built program: the project then runs under one of its two names,
// with its settings, its file list and its scheduler mark, and nothing
// says that its archive cannot be read.
#include "HostileFtp.h"
#include "ScheduledProject.h"

#include "projects/ProjectRenameJournal.h"

#include <QDirIterator>

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Renames the project in a child process that the rename kills after the
// step; the child's end status.
int renameKilledAfter(const TempProgramFolder& pf, int step, const QString& from, const QString& to)
{
    const pid_t child = ::fork();
    if (child == 0) {
        qputenv("FENNOXER_TEST_RENAME_KILL_AFTER", QByteArray::number(step));
        Registry registry(pf.registryFile());
        QString error;
        RenameProject(registry, from, to, error);
        ::_exit(error.isEmpty() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

// The hidden files a rename leaves while it runs, below the configuration folder.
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
    const struct Case {
        int step;
        const char* after;
        bool completed;
    } cases[] = {
        {1, "the note is written", false},
        {2, "the first archive is copied for the new name", false},
        {3, "every archive is copied", false},
        {4, "the new name is in the project list", false},
        {5, "the folder has the new name", true},
        {6, "the first original is set aside", true},
        {7, "the first copy is in its place", true},
        {8, "every copy is in its place", true},
        {9, "the originals are removed", true},
        {10, "the old name left the project list", true},
    };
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        TempProgramFolder pf;
        ASSERT_TRUE(copyTree(sent.prog() + QStringLiteral("/Config"), pf.prog() + QStringLiteral("/Config")));
        ASSERT_TRUE(QFile::copy(sent.file(QStringLiteral("FTPFennoxer.ini")), pf.file(QStringLiteral("FTPFennoxer.ini"))));
        QDir().mkpath(QFileInfo(pf.registryFile()).absolutePath());
        ASSERT_TRUE(QFile::copy(sent.registryFile(), pf.registryFile()));
        ProgramFolderScope scope(pf);
        QByteArray errors;

        const int status = renameKilledAfter(pf, c.step, from, to);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_TRUE(QFileInfo::exists(RenameJournalPath()));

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

        const QString kept = c.completed ? to : from;
        const QString gone = c.completed ? from : to;
        Registry registry(pf.registryFile());
        EXPECT_EQ(registry.readString(kProjectListKey, kept), QStringLiteral("true"));
        EXPECT_FALSE(registry.valueExists(kProjectListKey, gone));
        EXPECT_FALSE(QFileInfo::exists(GetConfigFolder(gone)));
        EXPECT_FALSE(QFileInfo::exists(RenameJournalPath()));
        EXPECT_EQ(renameLeftovers(), QStringList());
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
