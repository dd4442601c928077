// Every download that replaces a local file keeps the old one, on each of
// the program's download paths: the two-pane client's "Empfangen", its
// project download ("&Downloader"), a server folder dropped on a local
// folder, and the file list's "Markierte Dateien  jetzt downloaden" and
// "Stapel vom Server empfangen" (the engine's download). With the desktop's
// trash the old file goes there; without one (the data folder on another
// file system) it goes into the program's folder for replaced files, never
// beside the page and never over a file. A protocol line names where it
// went. A kept copy never reaches the server: neither where no trash takes
// it nor where the site is the top of a file system of its own (whose
// trash ".Trash-<uid>" lies in the site).
#include "DownloadPaths.h"
#include "FullDisk.h"

#include "dialogs/ModalAnswers.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QDialog>
#include <QTemporaryDir>

namespace {

using Path = DownloadPath;
using PathCase = DownloadPathCase;

const PathCase kPaths[] = {
    {Path::Empfangen, "empfangen", false, true},     {Path::Downloader, "downloader", false, true},
    {Path::FolderDrop, "abgelegt", false, true},     {Path::MarkedDownload, "markiert", true, false},
    {Path::StackDownload, "stapel", true, false},
};

struct TrashCase {
    const char* suffix;
    bool trash;
};

const TrashCase kTrash[] = {{"mit", true}, {"ohne", false}};

const QString kFile = QStringLiteral("seite.htm");

class ReplacedFiles : public ::testing::TestWithParam<ServerKind> {
protected:
    static QString folderOf(const PathCase& p, const TrashCase& t)
    {
        return QLatin1String(p.folder) + QLatin1Char('-') + QLatin1String(t.suffix);
    }

    // Runs the download of `path` for `folder/seite.htm`, as the user starts it.
    void download(Path path, const QString& folder) { DownloadByPath(w, path, folder, kFile); }

    // The protocol line that names `path` as the place of a kept file.
    bool protocolNames(const QString& path, bool inTrash) const
    {
        const QString text = inTrash ? QStringLiteral("Die bisherige Datei liegt im Papierkorb: ")
                                     : QStringLiteral("Die bisherige Datei wurde gesichert als: ");
        const QStringList lines = w.window->protocol().ProtokollLines().filter(text + path);
        return lines.size() == 1 && lines.first().contains(QStringLiteral("Status"));
    }

    // The file in the trash with `content`; empty when there is none or more.
    QString inTrash(const QByteArray& content) const
    {
        const QString files = w.cfg.path() + QStringLiteral("/data/Trash/files");
        QStringList found;
        for (const QString& name : QDir(files).entryList(QDir::Files))
            if (ReadBytes(files + QLatin1Char('/') + name) == content)
                found << files + QLatin1Char('/') + name;
        return found.size() == 1 ? found.first() : QString();
    }

    // The file in the program's folder for replaced files with `content`;
    // empty when there is none or more.
    QString inReplaced(const QByteArray& content) const
    {
        const QString folder = w.prog.path() + QStringLiteral("/Ersetzt");
        QStringList found;
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            if (ReadBytes(folder + QLatin1Char('/') + name) == content)
                found << folder + QLatin1Char('/') + name;
        return found.size() == 1 ? found.first() : QString();
    }

    ClientWindow w;
};

} // namespace

TEST_P(ReplacedFiles, EveryDownloadKeepsTheFileItReplaces)
{
    ScriptedAnswers yes({}, mres::Yes); // host key, the download questions
    // A data folder on another file system than the site: no trash takes
    // the site's files.
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/fennoxer-XXXXXX"));
    ASSERT_TRUE(otherFileSystem.isValid());
    const QByteArray trashHome = qgetenv("XDG_DATA_HOME");
    // The local files exist before the project opens, so that the list holds them.
    for (const PathCase& p : kPaths)
        for (const TrashCase& t : kTrash) {
            w.put(folderOf(p, t) + QLatin1Char('/') + kFile, "lokal 0\n");
            if (!t.trash)
                w.put(folderOf(p, t) + QLatin1Char('/') + kFile + QStringLiteral(".bak"), "eigene Sicherung\n");
        }
    if (!w.open(GetParam()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";

    bool listView = false;
    for (const PathCase& p : kPaths) {
        if (p.fileList && !listView) {
            w.window->SetViewMode(0);
            listView = true;
        }
        for (int round = 1; round <= 2; ++round) {
            for (const TrashCase& t : kTrash) {
                const QString folder = folderOf(p, t);
                SCOPED_TRACE(folder.toStdString() + " round " + std::to_string(round));
                qputenv("XDG_DATA_HOME", t.trash ? trashHome : QFile::encodeName(otherFileSystem.path()));
                const QString local = w.localPath(folder + QLatin1Char('/') + kFile);
                const QByteArray edit = folder.toUtf8() + " lokal bearbeitet " + QByteArray::number(round) + '\n';
                const QByteArray fromServer = "vom Server " + QByteArray::number(round) + '\n';
                WriteBytes(local, edit);
                WriteBytes(w.serverPath(folder + QLatin1Char('/') + kFile), fromServer);
                w.giveToUser();

                download(p.path, folder);

                EXPECT_EQ(ReadBytes(local), fromServer) << w.protocolText().toStdString();
                if (t.trash) {
                    const QString kept = inTrash(edit);
                    EXPECT_FALSE(kept.isEmpty()) << w.protocolText().toStdString();
                    EXPECT_TRUE(protocolNames(kept, true)) << w.protocolText().toStdString();
                    EXPECT_FALSE(QFileInfo::exists(local + QStringLiteral(".bak")));
                } else {
                    const QString kept = inReplaced(edit);
                    EXPECT_FALSE(kept.isEmpty()) << w.protocolText().toStdString();
                    EXPECT_TRUE(protocolNames(kept, false)) << w.protocolText().toStdString();
                    EXPECT_EQ(ReadBytes(local + QStringLiteral(".bak")), "eigene Sicherung\n");
                }
            }
        }
    }
    qputenv("XDG_DATA_HOME", trashHome);
    // Nothing went into a trash on the other file system, and the folders
    // hold nothing else: no temporary copy is left.
    EXPECT_TRUE(QDir(otherFileSystem.filePath(QStringLiteral("Trash/files"))).isEmpty());
    for (const PathCase& p : kPaths) {
        EXPECT_EQ(QDir(w.localPath(folderOf(p, kTrash[0]))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{kFile});
        EXPECT_EQ(QDir(w.localPath(folderOf(p, kTrash[1]))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{kFile, kFile + QStringLiteral(".bak")}));
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ReplacedFiles, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });

namespace {

struct SiteCase {
    const char* name;
    bool topOfFileSystem; // else: no trash takes the site's files
};

const SiteCase kSites[] = {{"ohne_papierkorb", false}, {"eigener_datentraeger", true}};

// Every file below `folder`, hidden ones too, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << QDir(folder).relativeFilePath(it.next());
    all.sort();
    return all;
}

class KeptCopies : public ::testing::TestWithParam<SiteCase>, protected LoopbackProject {
protected:
    void TearDown() override { window.reset(); } // while the box answers still stand
    // The project on the plain vsftpd, the window shown with the project
    // loaded; false when the server is not running.
    bool open()
    {
        if (!makeServerFolder(QStringLiteral("fx_kept")) || !storeProject(LoopbackServerSettings(LoopbackServer::Ftp)))
            return false;
        createWindow();
        window->show();
        window->ApplicationEvents1Idle(); // loads the project
        return window->CurrentProject() == QStringLiteral("Kunde");
    }
    void check() { window->action(QStringLiteral("ActionDateiListeAktualisieren"))->trigger(); }
    QString serverPath(const QString& rel) const { return serverDir + QLatin1Char('/') + rel; }
    QString localPath(const QString& rel) const { return root() + QLatin1Char('/') + rel; }
    QString protocolText() const { return window ? window->protocol().ProtokollLines().join('\n') : QString(); }
};

} // namespace

// A page the file list downloads over its local copy, then the check and a
// publish of the site: the old page lies where the protocol says, outside
// the site, and the server gets no copy of it and nothing of a trash
// folder; what the desktop put into the trash of a site that is a file
// system of its own is neither listed nor sent.
TEST_P(KeptCopies, NoKeptCopyAndNoTrashReachesTheServer)
{
    const SiteCase& site = GetParam();
    ScriptedAnswers yes({}, mres::Yes);
    QTemporaryDir otherFileSystem(QStringLiteral("/dev/shm/fennoxer-XXXXXX"));
    ASSERT_TRUE(otherFileSystem.isValid());
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", dataHome); });
    std::unique_ptr<FullDisk> stick;
    if (site.topOfFileSystem) {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs as the site needs root (CI runs as root)";
        ASSERT_TRUE(QDir().mkpath(root()));
        stick = std::make_unique<FullDisk>(8 << 20, root());
        if (!stick->mounted())
            GTEST_SKIP() << "no tmpfs could be mounted on the site folder";
        // What a desktop file manager put into the stick's trash.
        WriteBytes(localPath(QStringLiteral(".Trash-0/files/geloescht.php")), "<?php $pw = 'papierkorb';\n");
        WriteBytes(localPath(QStringLiteral(".Trash-0/info/geloescht.php.trashinfo")),
                   "[Trash Info]\nPath=" + QFile::encodeName(localPath(QStringLiteral("geloescht.php")))
                       + "\nDeletionDate=2026-12-01T10:00:00\n");
    } else {
        qputenv("XDG_DATA_HOME", QFile::encodeName(otherFileSystem.path()));
    }
    const QByteArray old = "<?php $pw = 'alt-geheim';\n";
    const QByteArray fromServer = "<?php $pw = getenv('PW');\n";
    put(QStringLiteral("config.php"), old);
    put(QStringLiteral("index.htm"), "Start 1\n");
    if (!open())
        GTEST_SKIP() << "loopback server not started (CTest fixture ftp_servers)";
    window->SetViewMode(0);
    check();
    runAndWait();
    ASSERT_EQ(ReadBytes(serverPath(QStringLiteral("config.php"))), old) << protocolText().toStdString();

    // The server's page is newer: the file list downloads it.
    WriteBytes(serverPath(QStringLiteral("config.php")), fromServer);
    giveToUser();
    const int row = window->fileList().FindEntry(CaptionFromRelativePath(QStringLiteral("config.php")));
    ASSERT_GE(row, 0);
    window->ClearEntrySelection();
    window->SelectEntries({row});
    window->action(QStringLiteral("ActionDowloadMark"))->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    ASSERT_EQ(ReadBytes(localPath(QStringLiteral("config.php"))), fromServer) << protocolText().toStdString();

    // The protocol names where the old page went: outside the site.
    const QString text = QStringLiteral("Die bisherige Datei wurde gesichert als: ");
    const QStringList lines = window->protocol().ProtokollLines().filter(text);
    ASSERT_EQ(lines.size(), 1) << protocolText().toStdString();
    const QString kept = lines.first().mid(lines.first().indexOf(text) + text.size()).trimmed();
    EXPECT_EQ(ReadBytes(kept), old) << kept.toStdString();
    EXPECT_TRUE(kept.startsWith(prog.path() + QStringLiteral("/Ersetzt/"))) << kept.toStdString();
    EXPECT_FALSE(kept.startsWith(root() + QLatin1Char('/'))) << kept.toStdString();

    // A local edit, the check, and the publish.
    put(QStringLiteral("index.htm"), "Start 2, länger als zuvor\n");
    check();
    runAndWait();
    EXPECT_EQ(ReadBytes(serverPath(QStringLiteral("index.htm"))), "Start 2, länger als zuvor\n") << protocolText().toStdString();
    EXPECT_EQ(filesBelow(serverDir), (QStringList{QStringLiteral("config.php"), QStringLiteral("index.htm")}))
        << protocolText().toStdString();
    EXPECT_EQ(ReadBytes(serverPath(QStringLiteral("config.php"))), fromServer);
    QStringList local{QStringLiteral("config.php"), QStringLiteral("index.htm")};
    if (site.topOfFileSystem)
        local << QStringLiteral(".Trash-0/files/geloescht.php") << QStringLiteral(".Trash-0/info/geloescht.php.trashinfo");
    local.sort();
    EXPECT_EQ(filesBelow(root()), local);
    for (const FileListEntry& e : window->fileList().Entries())
        EXPECT_FALSE(e.Caption.contains(QStringLiteral("Trash"))) << e.Caption.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Sites, KeptCopies, ::testing::ValuesIn(kSites),
                         [](const auto& info) { return std::string(info.param.name); });
