// A server file whose download is cut (the data connection reset, or closed
// after 1,000,000 of its 5,000,000 bytes, and the server answers 226 all the
// same)
// never replaces the local file: the client's download keeps the good file
// where it is, writes a "!" line with the cause and leaves no fragment. A
// listing that is cut is no listing. A data connection that the server
// resets before the client saw it open (also one the server opened at PORT)
// fails its file with the reset, and the next file of the session comes
// whole. A session that ends in the middle of a command on several files
// (the server falls silent on the first one) names the files the command
// did not reach.
#include "ClientFixture.h"
#include "DownloadPaths.h"

#include "HostileFtp.h"

#include "dialogs/FennoxerEditor.h"
#include "ftpclient/SslFtpClient.h"
#include "transfer/TransferRuns.h"

#include <QAction>

namespace {

// A scripted server's mode, over TLS or not, and the cause the "!" line
// names.
struct CutCase {
    const char* mode;
    bool tls;
    const char* cause;
};

// Opens the window's project on the scripted server; over TLS the data
// connections are protected (PROT P) and the server's certificate is taken
// when asked.
bool OpenOnScripted(ClientWindow& w, const HostileFtpServer& server, bool tls)
{
    return w.open(ServerKind::Ftp, server.port(), false, tls ? QStringList{QStringLiteral("SSLType=1")} : QStringList{});
}

// The good file kept, the second file whole, one "!" line for the cut file
// with its cause, none for the second, and the session still up.
void ExpectCutFileKeptAndSecondWhole(ClientWindow& w, const QString& folder, const QByteArray& good, const CutCase& c)
{
    const QString protocol = w.protocolText();
    const QStringList lines = w.window->protocol().ProtokollLines();
    EXPECT_EQ(ReadBytes(w.localPath(folder + QStringLiteral("good.txt"))), good) << protocol.toStdString();
    EXPECT_EQ(ReadBytes(w.localPath(folder + QStringLiteral("second.txt"))), QByteArray("hello")) << protocol.toStdString();
    const QStringList failed = lines.filter(QStringLiteral("good.txt wurde nicht empfangen ("));
    ASSERT_EQ(failed.size(), 1) << protocol.toStdString();
    EXPECT_TRUE(failed.first().contains(QString::fromUtf8(c.cause))) << failed.first().toStdString();
    // No line says that the second file failed.
    for (const QString& line : lines.filter(QStringLiteral("second.txt")))
        EXPECT_FALSE(line.contains(QLatin1Char('!'))) << protocol.toStdString();
    EXPECT_TRUE(w.window->engine->connection().SessionReady()) << protocol.toStdString();
}

} // namespace

TEST(ClientCutDownloads, CutDownloadKeepsTheLocalFileAndSaysWhy)
{
    const CutCase cases[] = {
        {"retr-reset", false, "Connection reset by peer (#10054)"},
        // The 150 names the size.
        {"retr-close", false, "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen"},
        // Only the listing gave the size.
        {"retr-close-unsized", false, "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen"},
        {"retr-reset", true, "Connection reset by peer (#10054)"},
        {"retr-close", true, "Datenverbindung ohne TLS-Abschluss (close_notify) beendet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " tls" : " plain"));
        HostileFtpServer server(QLatin1String(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        if (!OpenOnScripted(w, server, c.tls))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        if (c.tls)
            ASSERT_TRUE(w.window->engine->connection().MainClient()->DataTls()) << w.protocolText().toStdString();
        const QByteArray good = Pattern(5000, 9);
        WriteBytes(w.localPath(QStringLiteral("good.txt")), good);
        w.panes.serverFolder = QStringLiteral("/dl");
        w.panes.extraServerItems = {{QStringLiteral("good.txt"), QStringLiteral("5.000.000"), QStringLiteral("rw- r-- r--"), true}};
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QStringLiteral("ActionClientDownload"))->trigger();

        const QString protocol = w.protocolText();
        EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("good.txt"))), good) << protocol.toStdString();
        EXPECT_EQ(TreeOf(w.root()).size(), 1u) << protocol.toStdString();
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
        const QStringList causeLines = w.window->protocol().ProtokollLines().filter(QString::fromUtf8(c.cause));
        ASSERT_FALSE(causeLines.isEmpty()) << protocol.toStdString();
        // One failed file is one "!" line, naming the cause, and one error.
        QStringList errorLines;
        for (const QString& line : w.window->protocol().ProtokollLines())
            if (Protocol::IsErrorLine(line))
                errorLines << line;
        ASSERT_EQ(errorLines.size(), 1) << protocol.toStdString();
        EXPECT_TRUE(errorLines.first().contains(QString::fromUtf8(c.cause))) << protocol.toStdString();
        EXPECT_EQ(w.window->protocol().ErrorCount(), 1) << protocol.toStdString();
        // Nothing was put in place: no earlier file was kept aside.
        EXPECT_FALSE(protocol.contains(QStringLiteral("Die bisherige Datei"))) << protocol.toStdString();
        EXPECT_TRUE(w.window->engine->connection().SessionReady());
    }
}

TEST(ClientCutDownloads, CutListingIsNoListing)
{
    HostileFtpServer server(QStringLiteral("list-reset"));
    ASSERT_FALSE(server.port().isEmpty());
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, server.port()))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    bool shown = false;
    w.window->textEditor = [&](QWidget*, const EditorInput&) { shown = true; };
    w.window->action(QStringLiteral("ActionShowAsciiDir"))->trigger();
    EXPECT_FALSE(shown);
    const QStringList failed =
        w.window->protocol().ProtokollLines().filter(QStringLiteral("Der Ordner / konnte nicht gelesen werden: "));
    ASSERT_EQ(failed.size(), 1) << w.protocolText().toStdString();
    EXPECT_TRUE(failed.first().contains(QStringLiteral("Connection reset by peer (#10054)"))) << failed.first().toStdString();
    // That line is the failed listing's only "!" line.
    int errorLines = 0;
    for (const QString& line : w.window->protocol().ProtokollLines())
        errorLines += Protocol::IsErrorLine(line) ? 1 : 0;
    EXPECT_EQ(errorLines, 1) << w.protocolText().toStdString();
}

TEST(ClientCutDownloads, FileAfterACutOneComesWhole)
{
    // Two files in one run; the server cuts the first and answers it with
    // 226 or 426, at once or only after the cut was seen. The second file
    // is fetched whole: its download reads its own reply, not the late one
    // of the file before.
    const CutCase cases[] = {
        {"first-retr:reset:226:late", false, "Connection reset by peer (#10054)"},
        {"first-retr:close:226:now", false, "Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen"},
        {"first-retr:close:426:late", false, "Transfer of the cut file ended"},
        {"first-retr:close:226:late", true, "Datenverbindung ohne TLS-Abschluss (close_notify) beendet"},
        {"first-retr:reset:426:late", true, "Transfer of the cut file ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " tls" : " plain"));
        HostileFtpServer server(QLatin1String(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        if (!OpenOnScripted(w, server, c.tls))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        const QByteArray good = Pattern(5000, 9);
        WriteBytes(w.localPath(QStringLiteral("good.txt")), good);
        w.panes.serverFolder = QStringLiteral("/dl");
        w.panes.extraServerItems = {
            {QStringLiteral("good.txt"), QStringLiteral("5.000.000"), QStringLiteral("rw- r-- r--"), true},
            {QStringLiteral("second.txt"), QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true}};
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QStringLiteral("ActionClientDownload"))->trigger();

        ExpectCutFileKeptAndSecondWhole(w, QString(), good, c);
    }
}

TEST(ClientCutDownloads, ProjectDownloadFetchesTheFileAfterACutOne)
{
    // The project download of a server folder ("&Downloader") fetches
    // good.txt and second.txt of the folder "dl" in one session; good.txt
    // is cut and its reply comes only after the cut was seen.
    const CutCase cases[] = {
        {"first-retr:reset:226:late", false, "Connection reset by peer (#10054)"},
        {"first-retr:close:426:late", false, "Transfer of the cut file ended"},
        {"first-retr:close:226:late", true, "Datenverbindung ohne TLS-Abschluss (close_notify) beendet"},
        {"first-retr:reset:426:late", true, "Transfer of the cut file ended"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " tls" : " plain"));
        ScriptedAnswers yes({}, mres::Yes); // the download question
        HostileFtpServer server(QLatin1String(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        const QByteArray good = Pattern(5000, 9);
        w.put(QStringLiteral("dl/good.txt"), good);
        w.put(QStringLiteral("dl/second.txt"), "alt\n");
        if (!OpenOnScripted(w, server, c.tls))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        w.giveToUser();
        DownloadByPath(w, DownloadPath::Downloader, QStringLiteral("dl"), QStringLiteral("good.txt"));

        ExpectCutFileKeptAndSecondWhole(w, QStringLiteral("dl/"), good, c);
    }
}

TEST(ClientCutDownloads, MarkedDownloadFetchesTheFileAfterACutOne)
{
    // "Markierte Dateien jetzt downloaden" with good.txt and second.txt
    // marked in the file list, at the top of the site or in its folder
    // "dl"; good.txt is cut.
    for (const char* folderName : {"", "dl"}) {
        const QString folder = QLatin1String(folderName);
        SCOPED_TRACE(std::string("folder '") + folderName + "'");
        HostileFtpServer server(QStringLiteral("first-retr:close:226:now"));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        const QString prefix = folder.isEmpty() ? QString() : folder + QLatin1Char('/');
        const QString good = prefix + QStringLiteral("good.txt"), second = prefix + QStringLiteral("second.txt");
        const QByteArray goodBytes = Pattern(5000, 9);
        w.put(good, goodBytes);
        w.put(second, "alt\n");
        if (!w.open(ServerKind::Ftp, server.port()))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        w.window->SetViewMode(0);

        MarkAndDownload(w, {good, second});

        const QString protocol = w.protocolText();
        const QStringList lines = w.window->protocol().ProtokollLines();
        EXPECT_EQ(ReadBytes(w.localPath(good)), goodBytes) << protocol.toStdString();
        EXPECT_EQ(ReadBytes(w.localPath(second)), QByteArray("hello")) << protocol.toStdString();
        const QStringList failed = lines.filter(QStringLiteral("/good.txt wurde nicht empfangen ("));
        ASSERT_EQ(failed.size(), 1) << protocol.toStdString();
        EXPECT_TRUE(
            failed.first().contains(QStringLiteral("Download unvollständig: 1.000.000 von 5.000.000 Bytes empfangen")))
            << failed.first().toStdString();
        for (const QString& line : lines.filter(QStringLiteral("second.txt")))
            EXPECT_FALSE(line.contains(QLatin1Char('!'))) << protocol.toStdString();
    }
}

TEST(ClientCutDownloads, DataConnectionResetBeforeItOpenedFailsOnlyItsFile)
{
    // Two files in one run; the server resets the first one's data
    // connection before the client saw it open (the client stands still
    // right after the command went out until the server did, as a busy
    // program would) and answers it with 226 or 426, at once or late. The
    // file fails with the reset, or the server's failure reply, as its cause,
    // never as refused; the second file is fetched whole with its own reply.
    struct ResetCase {
        const char* mode;
        bool tls;
        bool passive;
        const char* cause;
    };
    const char* const kReset = "Connection reset by peer (#10054)";
    const ResetCase cases[] = {
        {"early-reset:RETR:226:late", false, true, kReset},
        {"early-reset:RETR:226:now", false, false, kReset},
        {"early-reset:RETR:426:late", true, true, "Data connection was reset"},
        {"early-reset:RETR:226:late", true, false, kReset},
        // The server opened the connection at PORT and resets it once the
        // command came, before its "125 Data connection already open".
        {"port-reset:RETR:226", false, false, kReset},
        {"port-reset:RETR:226", true, false, kReset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.tls ? " tls" : " plain") + (c.passive ? " passive" : " active"));
        TestDir logs;
        HostileFtpServer server(QLatin1String(c.mode), {}, logs.file(QStringLiteral("server.log")));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        QStringList settings{QStringLiteral("usever=") + (c.passive ? QStringLiteral("1") : QStringLiteral("0"))};
        if (c.tls)
            settings << QStringLiteral("SSLType=1");
        if (!w.open(ServerKind::Ftp, server.port(), false, settings))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        Protocol& protocol = w.window->protocol();
        bool held = false;
        QObject::connect(&protocol, &Protocol::lineAdded, &protocol, [&](int row) {
            const QString line = protocol.ProtokollLine(row);
            if (!held && line.contains(QStringLiteral("RETR ")) && line.contains(QStringLiteral("good.txt"))) {
                held = true;
                EXPECT_TRUE(server.holdUntilLogged("struck early-reset"));
            }
        });
        const QByteArray good = Pattern(5000, 9);
        WriteBytes(w.localPath(QStringLiteral("good.txt")), good);
        w.panes.serverFolder = QStringLiteral("/dl");
        w.panes.extraServerItems = {{QStringLiteral("good.txt"), QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true},
                                    {QStringLiteral("second.txt"), QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true}};
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QStringLiteral("ActionClientDownload"))->trigger();

        const QString text = w.protocolText();
        EXPECT_TRUE(held) << text.toStdString();
        EXPECT_EQ(text.contains(QStringLiteral("PORT ")), !c.passive) << text.toStdString();
        ExpectCutFileKeptAndSecondWhole(w, QString(), good, {c.mode, c.tls, c.cause});
        EXPECT_FALSE(text.contains(QStringLiteral("Connection refused"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("abgewiesen"))) << text.toStdString();
    }
}

TEST(ClientCutDownloads, LostSessionNamesTheFilesNotReached)
{
    // Three files selected for "Empfangen", "Senden" or deleting on the
    // server; the server answers the first RETR or STOR with 150 and then
    // never again, or never answers the first DELE, so that the time-out
    // ends the session. The first file fails with the time-out; one "!"
    // line names the two files the command did not reach.
    enum class Command { Download, Upload, Delete };
    struct LostCase {
        const char* mode;
        Command command;
        const char* action;
        const char* left; // the files not reached, as the line names them
    };
    const LostCase cases[] = {
        {"early-reset:RETR:226:never", Command::Download, "ActionClientDownload",
         "2 Dateien nicht empfangen: /dl/second.txt, /dl/third.txt"},
        {"early-reset:STOR:226:never", Command::Upload, "ActionClientUploadFile",
         "2 Dateien nicht gesendet: %1/second.txt, %1/third.txt"},
        {"silent-at:DELE:1", Command::Delete, "ActionDeleteFilesOnServer",
         "2 Dateien nicht gelöscht: /dl/second.txt, /dl/third.txt"},
    };
    const QStringList names{QStringLiteral("good.txt"), QStringLiteral("second.txt"), QStringLiteral("third.txt")};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        ScriptedAnswers yes({}, mres::Yes); // the deletion's question
        HostileFtpServer server(QLatin1String(c.mode));
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        w.timeoutSeconds = 2;
        if (!OpenOnScripted(w, server, false))
            GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
        w.panes.serverFolder = QStringLiteral("/dl");
        if (c.command == Command::Upload) {
            for (const QString& name : names)
                WriteBytes(w.localPath(name), "hochladen\n");
            w.panes.localSelected = {names.begin(), names.end()};
            w.panes.localFocus = true;
        } else {
            for (const QString& name : names)
                w.panes.extraServerItems.push_back({name, QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true});
        }
        w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
        w.window->action(QLatin1String(c.action))->trigger();

        const QString protocol = w.protocolText();
        EXPECT_FALSE(w.window->engine->connection().SessionReady()) << protocol.toStdString();
        QStringList errorLines;
        for (const QString& line : w.window->protocol().ProtokollLines())
            if (Protocol::IsErrorLine(line))
                errorLines << line;
        EXPECT_EQ(errorLines.size(), 2) << protocol.toStdString();
        if (errorLines.size() != 2)
            continue;
        EXPECT_TRUE(errorLines.first().contains(QStringLiteral("good.txt"))) << protocol.toStdString();
        const QString& notReached = errorLines.last();
        EXPECT_TRUE(notReached.contains(QStringLiteral("keine Antwort des Servers"))) << notReached.toStdString();
        EXPECT_TRUE(notReached.contains(QString::fromUtf8(c.left).arg(w.root()))) << notReached.toStdString();
        if (c.command == Command::Download)
            EXPECT_FALSE(QFileInfo::exists(w.localPath(QStringLiteral("second.txt"))));
    }
}

TEST(ClientCutDownloads, FolderDeleteCutAtItsFolderNamesTheFolder)
{
    // "Ordner löschen" of /dl: its file is deleted, then the server closes
    // the session at the folder's RMD. One "!" line names the folder and
    // the cause, none of the FTP client's own.
    ScriptedAnswers yes({}, mres::Yes); // the question and "trotzdem weiter machen ?"
    HostileFtpServer server(QStringLiteral("close-at:RMD:1"));
    ASSERT_FALSE(server.port().isEmpty());
    ClientWindow w;
    w.timeoutSeconds = 2;
    if (!OpenOnScripted(w, server, false))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    w.panes.serverFolder = QStringLiteral("/");
    w.panes.serverFolders = {QStringLiteral("/dl")};
    w.window->ApplicationEvents1Idle();
    w.window->action(QStringLiteral("ActionrmDir"))->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.window->engine->isRunning(); }, 60000));
    const QString protocol = w.protocolText();
    QStringList errorLines;
    for (const QString& line : w.window->protocol().ProtokollLines())
        if (Protocol::IsErrorLine(line))
            errorLines << line;
    ASSERT_EQ(errorLines.size(), 1) << protocol.toStdString();
    EXPECT_TRUE(errorLines.first().endsWith(QStringLiteral(
        "Der Ordner /dl konnte auf dem Server nicht gelöscht werden: der Server hat die Verbindung nach dem Befehl RMD /dl getrennt")))
        << protocol.toStdString();
}
