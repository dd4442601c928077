// A server that names a file's size only in its folder's listing: its 150
// reply names none and it refuses SIZE. A whole download still comes on
// every download path, without a "!" line or an error, held against a
// listing made after the transfer: also where the server list shows an
// older, larger size (the file shrank since). Where the listing names no
// such file, names it as a link (whose size column is the length of its
// target's name, never the file's size), or the folder cannot be listed,
// nothing names the size: the download then counts by its orderly end, with
// a status line that says so, and the failed listing is no error. A cancel
// while the folder is listed leaves the local file as it was. (A download
// cut short of the listed size fails on every path, also where the server
// list shows an older, smaller size: see test_failed_downloads.cpp.) A run
// over several such files of one folder lists that folder once, after its
// last transfer (the scripted server's transcript counts the listings).
#include "DownloadPaths.h"
#include "HostileFtp.h"
#include "TempDir.h"

#include "transfer/TransferRuns.h"
#include "uikit/ProgressWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>

namespace {

struct UnsizedCase {
    const char* name;
    const char* mode;  // the scripted server's mode
    const char* shown; // the size the server list shows for good.txt (listed before)
    bool found;        // a listing of the folder names good.txt (as a file or a link)
    bool listed;       // its listing names good.txt as a file with 5,000,000 bytes
    int size;          // the bytes its RETR sends
};

const UnsizedCase kCases[] = {
    {"whole", "unsized:whole:502:listed", "5.000.000", true, true, 5000000},
    {"shrunk", "unsized:whole:502:listed", "9.000.000", true, true, 5000000},
    {"unlisted", "unsized:cut:502:unlisted", "5.000.000", false, false, 1000000},
    {"listing_reset", "unsized:cut:550:reset", "5.000.000", false, false, 1000000},
    // A link to a file of 3 bytes whose target's name has 72 characters,
    // and a link to "../b.bin" (8) whose file came to 1,000,000 bytes.
    {"link_long_target", "unsized:tiny:502:link72", "72", true, false, 3},
    {"link_up", "unsized:cut:502:linkup", "8", true, false, 1000000},
};

// The first `size` bytes of the scripted server's good.txt.
QByteArray ScriptedContent(int size)
{
    QByteArray bytes;
    bytes.reserve(size + 16);
    while (bytes.size() < size)
        bytes += "0123456789abcdef";
    bytes.truncate(size);
    return bytes;
}

// The window on a scripted server, the errors of its last run watched.
template <class Case>
class UnsizedWindow : public ::testing::TestWithParam<Case> {
protected:
    // False where the project's test user is missing.
    bool openOn(const HostileFtpServer& server)
    {
        if (!w.open(ServerKind::Ftp, server.port()))
            return false;
        QObject::connect(w.window->engine.data(), &TransferEngine::runFinished, w.window.get(),
                         [this](const RunResult& result) { runErrors = result.errors; });
        return true;
    }
    ClientWindow w;
    int runErrors = -1;
};

class UnsizedDownloads : public UnsizedWindow<UnsizedCase> {};

} // namespace

TEST_P(UnsizedDownloads, DownloadCountsWhereNoSizeSaysItIsShort)
{
    const UnsizedCase& c = GetParam();
    const QString file = QStringLiteral("good.txt");
    ScriptedAnswers yes({}, mres::Yes); // the download questions
    for (const DownloadPathCase& p : kDownloadPaths)
        w.put(QLatin1String(p.folder) + QLatin1Char('/') + file, "lokal\n");
    HostileFtpServer server{QLatin1String(c.mode)};
    ASSERT_FALSE(server.port().isEmpty());
    if (!openOn(server))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    QByteArray shownInEditor;
    w.window->ShowInternal = [&](const QString&, const QString& copy) { shownInEditor = ReadBytes(copy); };
    const QByteArray fromServer = ScriptedContent(c.size);

    for (const DownloadPathCase& p : kDownloadPaths) {
        // Without the file in the listing the paths that walk the server's
        // folder find nothing to fetch.
        if (!c.found && p.walksFolder)
            continue;
        ShowViewOf(w, p);
        const QString folder = QLatin1String(p.folder);
        SCOPED_TRACE(folder.toStdString());
        const QString local = w.localPath(folder + QLatin1Char('/') + file);
        const QByteArray edit = folder.toUtf8() + " lokal bearbeitet\n";
        WriteBytes(local, edit);
        w.panes.extraServerItems = {{file, QLatin1String(c.shown), QStringLiteral("rw- r-- r--"), true}};
        const int errorsBefore = w.window->protocol().RunErrorCount();
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());
        runErrors = -1;
        shownInEditor.clear();

        DownloadByPath(w, p.path, folder, file);

        const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
        const std::string shown = lines.join('\n').toStdString();
        if (p.path == DownloadPath::ViewInEditor) {
            EXPECT_EQ(shownInEditor, fromServer) << shown;
            EXPECT_EQ(ReadBytes(local), edit);
        } else {
            EXPECT_EQ(ReadBytes(local), fromServer) << shown;
            EXPECT_EQ(runErrors, 0) << shown;
        }
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
        EXPECT_TRUE(lines.filter(QStringLiteral("wurde nicht empfangen")).isEmpty()) << shown;
        EXPECT_EQ(w.window->protocol().RunErrorCount(), errorsBefore) << shown;
        // Where nothing named the size, a status line says so.
        const QStringList unsized = lines.filter(QStringLiteral("Der Server nennt keine Größe für "))
                                        .filter(QLatin1Char('/') + folder + QLatin1Char('/') + file);
        EXPECT_EQ(unsized.size(), c.listed ? 0 : 1) << shown;
        for (const QString& line : unsized)
            EXPECT_TRUE(line.contains(QStringLiteral("Status"))) << line.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UnsizedDownloads, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// Several files of one folder that nothing sizes: the run holds them all
// against one listing of their folder, made after their last transfer,
// never one listing per file. A file the listing shows longer than received
// fails alone, with its "!" line and the local file as it was; the others
// take their places.
struct UnsizedFolderCase {
    const char* name;
    const char* mode;   // the scripted server's mode
    const char* longer; // the file the listing shows longer than received, or ""
};

const UnsizedFolderCase kFolderCases[] = {
    {"all_listed", "unsized:whole:502:folder", ""},
    {"one_longer", "unsized:whole:550:folder-longer", "drei.txt"},
};

class UnsizedFolderDownloads : public UnsizedWindow<UnsizedFolderCase> {};

// The server's log lines "command VERB ARG" from line `from` on.
QStringList ServerCommands(const QString& log, qsizetype from)
{
    const QStringList lines = QString::fromUtf8(ReadBytes(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.mid(from).filter(QRegularExpression(QStringLiteral("^command ")));
}

} // namespace

TEST_P(UnsizedFolderDownloads, FolderIsHeldAgainstOneListingAfterItsLastTransfer)
{
    const UnsizedFolderCase& c = GetParam();
    const QStringList files{QStringLiteral("good.txt"), QStringLiteral("zwei.txt"), QStringLiteral("drei.txt")};
    ScriptedAnswers yes({}, mres::Yes); // the download questions
    for (const DownloadPathCase& p : kDownloadPaths)
        for (const QString& file : files)
            w.put(QLatin1String(p.folder) + QLatin1Char('/') + file, "lokal\n");
    TestDir logs;
    const QString log = logs.file(QStringLiteral("server.log"));
    HostileFtpServer server(QLatin1String(c.mode), {}, log);
    ASSERT_FALSE(server.port().isEmpty());
    if (!openOn(server))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    const QByteArray fromServer = ScriptedContent(5000000);

    for (const DownloadPathCase& p : kDownloadPaths) {
        // Viewing in the editor takes one file.
        if (p.path == DownloadPath::ViewInEditor)
            continue;
        ShowViewOf(w, p);
        const QString folder = QLatin1String(p.folder);
        SCOPED_TRACE(folder.toStdString());
        w.panes.extraServerItems.clear();
        for (const QString& file : files) {
            WriteBytes(w.localPath(folder + QLatin1Char('/') + file), folder.toUtf8() + " lokal bearbeitet\n");
            w.panes.extraServerItems.push_back({file, QStringLiteral("5.000.000"), QStringLiteral("rw- r-- r--"), true});
        }
        const int errorsBefore = w.window->protocol().RunErrorCount();
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());
        const qsizetype logBefore = QString::fromUtf8(ReadBytes(log)).count(QLatin1Char('\n'));
        runErrors = -1;

        DownloadByPath(w, p.path, folder, files);

        const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
        const std::string shown = lines.join('\n').toStdString();
        // Every file came across; after the first of them, the folder was
        // listed once, after the last.
        const QStringList commands = ServerCommands(log, logBefore);
        const std::string transcript = commands.join('\n').toStdString();
        const auto firstRetr = std::find_if(commands.cbegin(), commands.cend(), [](const QString& line) {
            return line.startsWith(QLatin1String("command RETR "));
        });
        const QStringList afterFirst = commands.mid(firstRetr - commands.cbegin());
        EXPECT_EQ(afterFirst.filter(QRegularExpression(QStringLiteral("^command RETR "))).size(), files.size()) << transcript;
        EXPECT_EQ(afterFirst.filter(QRegularExpression(QStringLiteral("^command LIST "))).join('\n').toStdString(),
                  (QStringLiteral("command LIST ") + w.serverPath(folder)).toStdString())
            << transcript;
        EXPECT_TRUE(afterFirst.value(afterFirst.size() - 1).startsWith(QStringLiteral("command LIST "))) << transcript;

        for (const QString& file : files) {
            const QString local = w.localPath(folder + QLatin1Char('/') + file);
            const QStringList failed = lines.filter(QStringLiteral("wurde nicht empfangen")).filter(QLatin1Char('/') + file);
            if (file == QLatin1String(c.longer)) {
                EXPECT_EQ(ReadBytes(local), folder.toUtf8() + " lokal bearbeitet\n") << shown;
                ASSERT_EQ(failed.size(), 1) << shown;
                EXPECT_TRUE(failed.first().contains(QStringLiteral("! Fehler"))) << shown;
                EXPECT_TRUE(failed.first().contains(QStringLiteral("5.000.000 von 6.000.000 Bytes"))) << shown;
            } else {
                EXPECT_EQ(ReadBytes(local), fromServer) << file.toStdString() << "\n" << shown;
                EXPECT_TRUE(failed.isEmpty()) << shown;
            }
        }
        // The run counts it (the client's runs count on over its session).
        EXPECT_EQ(w.window->protocol().RunErrorCount() - errorsBefore, *c.longer ? 1 : 0) << shown;
        EXPECT_EQ(runErrors > 0, *c.longer != 0) << shown;
        // No temporary file is left, held or not.
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
        EXPECT_TRUE(QDir(QFileInfo(TransferRuns::TempDownloadFile()).path())
                        .entryList({QStringLiteral("Fup-*")}, QDir::Files)
                        .isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, UnsizedFolderDownloads, ::testing::ValuesIn(kFolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancel while the folder is listed for the size: the download takes the
// local file's place only once its size is known, so the local file stays,
// and the cancel is no error.
TEST(UnsizedDownloadCancel, CancelWhileTheSizeIsListedKeepsTheLocalFile)
{
    ClientWindow w;
    const QString folder = QStringLiteral("markiert");
    const QString file = QStringLiteral("good.txt");
    ScriptedAnswers yes({}, mres::Yes); // the download question
    w.put(folder + QLatin1Char('/') + file, "lokal\n");
    HostileFtpServer server{QStringLiteral("unsized:whole:502:pause")};
    ASSERT_FALSE(server.port().isEmpty());
    if (!w.open(ServerKind::Ftp, server.port()))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    w.window->SetViewMode(0);
    const QString local = w.localPath(folder + QLatin1Char('/') + file);
    const QByteArray edit = "lokal bearbeitet\n";
    WriteBytes(local, edit);
    const int errorsBefore = w.window->protocol().RunErrorCount();
    const int linesBefore = int(w.window->protocol().ProtokollLines().size());

    // "Abbrechen" in the progress window once the listing is under way.
    bool clicked = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (clicked
            || w.window->protocol().ProtokollLines().mid(linesBefore).filter(QStringLiteral("Here comes the directory")).isEmpty())
            return;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* progress = qobject_cast<TFormProgress*>(top)) {
                progress->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
                clicked = true;
            }
    });
    watch.start(20);
    DownloadByPath(w, DownloadPath::MarkedDownload, folder, file);
    watch.stop();

    const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
    const std::string shown = lines.join('\n').toStdString();
    ASSERT_TRUE(clicked) << shown;
    EXPECT_EQ(ReadBytes(local), edit) << shown;
    EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
    EXPECT_TRUE(lines.filter(QStringLiteral("wurde nicht empfangen")).isEmpty()) << shown;
    EXPECT_TRUE(lines.filter(QStringLiteral("Zeitüberschreitung")).isEmpty()) << shown;
    EXPECT_EQ(w.window->protocol().RunErrorCount(), errorsBefore) << shown;
}

// The session ends at the command after the first download of a folder
// that nothing sizes, while that download is held for the folder's
// listing: the listing cannot be made, so the held file stands by its
// orderly end, as where the folder cannot be listed. The file whose
// transfer the lost session ended gets one line naming the cause, the
// run's last line names the file it did not reach, and no line of the FTP
// client's own ("FTP component not connected") is written.
TEST(UnsizedDownloadSessionEnd, HeldDownloadsOfALostSessionWriteOnlyTheLossLines)
{
    ClientWindow w;
    const QString folder = QStringLiteral("markiert");
    // In the file list's order: drei.txt, good.txt, zwei.txt.
    const QStringList files{QStringLiteral("drei.txt"), QStringLiteral("good.txt"), QStringLiteral("zwei.txt")};
    ScriptedAnswers yes({}, mres::Yes); // the download question
    for (const QString& file : files)
        w.put(folder + QLatin1Char('/') + file, "lokal\n");
    HostileFtpServer server{QStringLiteral("unsized:whole-close:502:folder")};
    ASSERT_FALSE(server.port().isEmpty());
    if (!w.open(ServerKind::Ftp, server.port()))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    w.window->SetViewMode(0);
    const int linesBefore = int(w.window->protocol().ProtokollLines().size());

    DownloadByPath(w, DownloadPath::MarkedDownload, folder, files);

    const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
    const std::string shown = lines.join('\n').toStdString();
    EXPECT_EQ(ReadBytes(w.localPath(folder + QStringLiteral("/drei.txt"))), ScriptedContent(5000000)) << shown;
    EXPECT_EQ(ReadBytes(w.localPath(folder + QStringLiteral("/good.txt"))), "lokal\n") << shown;
    EXPECT_EQ(lines.filter(QStringLiteral("component"), Qt::CaseInsensitive), QStringList()) << shown;
    EXPECT_EQ(lines.filter(QStringLiteral("Connection closed")), QStringList()) << shown;
    const QString loss = QStringLiteral("der Server hat die Verbindung nach dem Befehl PASV getrennt");
    const QStringList errors = lines.filter(QStringLiteral("! Fehler"));
    ASSERT_EQ(errors.size(), 2) << shown;
    EXPECT_TRUE(errors[0].contains(QStringLiteral("Die Datei /markiert/good.txt wurde nicht empfangen (") + loss
                                   + QStringLiteral("):")))
        << shown;
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral("Der Lauf endet vorzeitig, ") + loss
                                   + QStringLiteral(": 1 Datei nicht empfangen: /markiert/zwei.txt")))
        << shown;
}
