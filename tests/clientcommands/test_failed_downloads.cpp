// A download that fails leaves the local file as it was on every download
// path of the program: the two-pane client's "Empfangen", its project
// download ("&Downloader"), a server folder or file dropped on a local
// folder, viewing a server file in the editor, and the file list's "Markierte
// Dateien jetzt downloaden" and "Stapel vom Server empfangen". The file is
// neither replaced by a fragment nor sent to the trash, nothing is left
// beside it, and the protocol holds a "!" line with the cause, which counts
// as an error.
//
// The failures: over SFTP the server file shrinks on the server's disk
// after the first block came (the download then ends before the size the
// server gave); over FTP and SFTP the server refuses to read the file; over
// FTP a scripted server ends the data connection in order after 1,000,000
// of the 5,000,000 bytes and answers 226, its 150 reply naming no size (as
// pure-ftpd's never does), so that only the server's SIZE tells, also on
// the paths that know no size from a listing (the file list's runs and the
// editor); and where the server refuses SIZE too (502 or 550), only a
// listing of the file's folder names the size, read after the transfer on
// every path (the server list's size may be older than the file).
//
// A full local disk (the program's temporary folder, where every path
// writes a download first) fails the download at once, long before the
// time-out, with the system's error, and the session goes on: once the disk
// has room again, the next download comes whole.
#include "DownloadPaths.h"
#include "FullDisk.h"
#include "HostileFtp.h"

#include "dialogs/ModalAnswers.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "transfer/Connection.h"
#include "transfer/TransferRuns.h"

#include <QAction>
#include <QCommandLinkButton>
#include <QDialog>
#include <QElapsedTimer>
#include <QScopeGuard>

namespace {

using Path = DownloadPath;

enum class Failure { Shrunk, Refused, CutInOrder, DiskFull };

struct FailureCase {
    ServerKind server;
    Failure failure;
    const char* name;
    const char* file;  // the server file downloaded
    const char* cause; // what the "!" line names in brackets (nullptr: the server's reply)
    const char* mode;  // the scripted server's mode (CutInOrder)
    const char* shown = "5.000.000"; // the size the server list shows (CutInOrder)
};

const char* const kDiskFull = "die lokale Datei kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger";

const FailureCase kFailures[] = {
    {ServerKind::Sftp, Failure::Shrunk, "sftp_cut", "seite.htm",
     "Die Datei endet vorzeitig: 307.200 von 2.097.152 Bytes empfangen", nullptr},
    {ServerKind::Sftp, Failure::Refused, "sftp_refused", "seite.htm", nullptr, nullptr},
    {ServerKind::Ftp, Failure::Refused, "ftp_refused", "seite.htm", nullptr, nullptr},
    {ServerKind::Ftp, Failure::DiskFull, "ftp_disk_full", "seite.htm", kDiskFull, nullptr},
    {ServerKind::Sftp, Failure::DiskFull, "sftp_disk_full", "seite.htm", kDiskFull, nullptr},
    // The scripted server's mode "retr-close-unsized" cuts every RETR; its
    // SIZE and its listings name good.txt with 5,000,000 bytes.
    {ServerKind::Ftp, Failure::CutInOrder, "ftp_cut_unsized", "good.txt",
     "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen", "retr-close-unsized"},
    // SIZE refused: only the listings name the 5,000,000 bytes.
    {ServerKind::Ftp, Failure::CutInOrder, "ftp_cut_size_502", "good.txt",
     "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen", "unsized:cut:502:listed"},
    {ServerKind::Ftp, Failure::CutInOrder, "ftp_cut_size_550", "good.txt",
     "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen", "unsized:cut:550:listed"},
    // The server list shows an older size: the file had 1,000 bytes when it
    // was listed and has grown since; only a listing made now names its size.
    {ServerKind::Ftp, Failure::CutInOrder, "ftp_cut_grown_since_listed", "good.txt",
     "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen", "unsized:cut:502:listed", "1.000"},
};
// Larger than several read blocks, so that the download is under way when
// the file shrinks.
constexpr int kServerSize = 2 * 1024 * 1024;
// Where the local disk is full: more than the network holds, so that the
// server is still sending when the client drops the data connection.
constexpr int kLargeServerSize = 16 * 1024 * 1024;
constexpr int kCutSize = 300 * 1024;
// The project's time-out where the local disk is full: a download that
// waited for it would take far longer than one that fails at once.
constexpr int kLongTimeoutSeconds = 60;

class FailedDownloads : public ::testing::TestWithParam<FailureCase> {
protected:
    // Runs the download of `path` for `folder/file`, as the user starts it.
    void download(Path path, const QString& folder, const QString& file) { DownloadByPath(w, path, folder, file); }

    QStringList trashFiles() const
    {
        return QDir(w.cfg.path() + QStringLiteral("/data/Trash/files")).entryList(QDir::Files | QDir::Hidden);
    }

    ClientWindow w;
};

} // namespace

TEST_P(FailedDownloads, EveryPathKeepsTheLocalFileAndWritesTheCause)
{
    const FailureCase& fc = GetParam();
    const QString file = QLatin1String(fc.file);
    const bool scripted = fc.failure == Failure::CutInOrder;
    ScriptedAnswers yes({}, mres::Yes); // host key, the download questions
    const bool diskFull = fc.failure == Failure::DiskFull;
    const QByteArray fromServer = Pattern(diskFull ? kLargeServerSize : kServerSize, 5);
    // The local files exist before the project opens, so that the list holds them.
    for (const DownloadPathCase& p : kDownloadPaths)
        w.put(QLatin1String(p.folder) + QLatin1Char('/') + file, "lokal\n");
    std::unique_ptr<HostileFtpServer> server;
    if (scripted) {
        server = std::make_unique<HostileFtpServer>(QLatin1String(fc.mode));
        ASSERT_FALSE(server->port().isEmpty());
    }
    if (diskFull)
        w.timeoutSeconds = kLongTimeoutSeconds;
    if (!w.open(fc.server, scripted ? server->port() : QString()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    // Every path writes its download into the program's temporary folder
    // first; the editor's copy goes to the system's temporary folder.
    std::unique_ptr<FullDisk> disk;
    const QByteArray tmpBefore = qgetenv("TMPDIR");
    const auto restoreTmp = qScopeGuard([&] { qputenv("TMPDIR", tmpBefore); });
    if (diskFull) {
        const QString temp = ExtractParentPath(TransferRuns::TempDownloadFile());
        ASSERT_TRUE(QDir().mkpath(temp));
        // Room for the whole file once the disk is released.
        disk = std::make_unique<FullDisk>(2 * kLargeServerSize, temp);
        if (!disk->mounted())
            GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
        qputenv("TMPDIR", QFile::encodeName(temp));
        disk->fill();
    }

    // Over SFTP the server file shrinks once its first block has come.
    QString cutFile;
    QObject::connect(&w.window->engine->connection(), &Connection::bytesMoved, w.window.get(), [&](qint64) {
        if (cutFile.isEmpty())
            return;
        QFile f(std::exchange(cutFile, QString()));
        EXPECT_TRUE(f.resize(kCutSize)) << f.errorString().toStdString();
    });
    int runErrors = -1;
    QObject::connect(w.window->engine.data(), &TransferEngine::runFinished, w.window.get(),
                     [&](const RunResult& result) { runErrors = result.errors; });
    QString shownInEditor;
    w.window->ShowInternal = [&](const QString&, const QString& copy) { shownInEditor = copy; };

    for (const DownloadPathCase& p : kDownloadPaths) {
        ShowViewOf(w, p);
        const QString folder = QLatin1String(p.folder);
        SCOPED_TRACE(folder.toStdString());
        const QString local = w.localPath(folder + QLatin1Char('/') + file);
        const QString server = w.serverPath(folder + QLatin1Char('/') + file);
        const QByteArray edit = folder.toUtf8() + " lokal bearbeitet\n";
        WriteBytes(local, edit);
        if (scripted) {
            // The server list shows what the scripted server listed.
            w.panes.extraServerItems = {{file, QLatin1String(fc.shown), QStringLiteral("rw- r-- r--"), true}};
        } else {
            WriteBytes(server, fromServer);
            w.giveToUser();
        }
        if (fc.failure == Failure::Refused)
            ASSERT_TRUE(QFile::setPermissions(server, {}));
        else if (fc.failure == Failure::Shrunk)
            cutFile = server;
        const QStringList trashBefore = trashFiles();
        const int errorsBefore = w.window->protocol().RunErrorCount();
        runErrors = -1;
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());
        shownInEditor.clear();
        QElapsedTimer took;
        took.start();

        download(p.path, folder, file);

        if (diskFull) {
            // At once, not after the time-out, with one "!" line; the
            // client's session goes on (the file list's runs end theirs).
            EXPECT_LT(took.elapsed(), kLongTimeoutSeconds * 1000 / 3) << w.protocolText().toStdString();
            if (!p.fileList)
                EXPECT_TRUE(w.window->engine->connection().SessionReady()) << w.protocolText().toStdString();
            int errorLines = 0;
            for (const QString& line : w.window->protocol().ProtokollLines().mid(linesBefore))
                errorLines += Protocol::IsErrorLine(line) ? 1 : 0;
            EXPECT_EQ(errorLines, 1) << w.protocolText().toStdString();
        }

        EXPECT_TRUE(cutFile.isEmpty()) << "the download never began";
        cutFile.clear();
        EXPECT_EQ(ReadBytes(local), edit) << w.protocolText().toStdString();
        EXPECT_EQ(QDir(w.localPath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{file});
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
        EXPECT_EQ(trashFiles(), trashBefore);
        EXPECT_TRUE(shownInEditor.isEmpty());
        // One "!" line names the server file and the cause (the file list's
        // runs name the server file from the project's folder).
        const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
        const QStringList named = lines.filter(QLatin1Char('/') + folder + QLatin1Char('/') + file
                                               + QStringLiteral(" wurde nicht empfangen ("));
        ASSERT_EQ(named.size(), 1) << lines.join('\n').toStdString();
        EXPECT_TRUE(named.first().contains(QStringLiteral("! Fehler"))) << named.first().toStdString();
        if (fc.cause) {
            EXPECT_TRUE(named.first().contains(QLatin1Char('(') + QString::fromUtf8(fc.cause) + QLatin1Char(')')))
                << named.first().toStdString();
        }
        // It counts as an error: of the protocol, and of the run where the
        // engine ran one (viewing a file is no run of its own).
        EXPECT_GT(w.window->protocol().RunErrorCount(), errorsBefore);
        if (p.path != Path::ViewInEditor) {
            EXPECT_GT(runErrors, 0);
        }
        if (diskFull && p.path == Path::Empfangen) {
            // With room on the disk again, the next command of the same
            // session fetches the file whole.
            disk->release();
            const int before = int(w.window->protocol().ProtokollLines().size());
            download(p.path, folder, file);
            EXPECT_EQ(ReadBytes(local), fromServer) << w.protocolText().toStdString();
            for (const QString& line : w.window->protocol().ProtokollLines().mid(before))
                EXPECT_FALSE(Protocol::IsErrorLine(line)) << line.toStdString();
            disk->fill();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, FailedDownloads, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });
