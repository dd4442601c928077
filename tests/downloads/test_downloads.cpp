// The download run brings a server folder tree byte-identical over FTP and
// SFTP (through the temporary file) and updates the entries; a refused
// download leaves the local file alone; the deletions remove exactly the
// queued files and, for the one run, their entries; the client's upload
// answers the bytes sent; the transfer question.
#include "../engine_connect/EngineFixture.h"
#include "../ssh/SshTestSupport.h"

#include "projects/BoxText.h"
#include "projects/FileCaption.h"
#include "projects/FileList.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "transfer/TransferQueue.h"
#include "transfer/TransferRuns.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace {

// Returns the file's bytes, or the marker "<missing>" when it cannot be opened. A missing file
// therefore never matches expected content, not even the empty content of "leer.txt".
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Creates the parent folders first, so nested relative paths such as "a/b/c.htm" can be written.
// ASSERT_TRUE here only leaves this helper; the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// bounded(256) yields 0..255, so every byte value can occur. A transfer that converts line breaks
// or text would alter such content and fail the comparison.
QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Builds a list entry for a relative path with the given state and its status text. Column 3 gets
// a fixed text, which ScanDateText of an entry the run leaves alone still returns afterwards.
FileListEntry entry(const QString& relative, int state)
{
    FileListEntry e;
    e.Caption = CaptionFromRelativePath(relative);
    e.State = state;
    e.StatusText = FileStateText(state);
    e.setColumnText(3, QStringLiteral("01.01.2020-00:00:00"));
    return e;
}

// Chooses which loopback server the parameterised suite connects to.
enum class Kind { Ftp, Sftp };

// One project on one server, connected, with a server folder of its own
// below the test user's home and a file list.
class ServerRuns : public ::testing::TestWithParam<Kind> {
protected:
    // Each test gets its own program folder, server folder and project settings. If the server kit
    // is absent, GTEST_SKIP leaves SetUp and skips the test body.
    void SetUp() override
    {
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        // Example: pid 4242 with Kind::Ftp gives "fx_downloads_4242_ftp". The two parameters and
        // concurrent processes therefore never share a server folder.
        name = QStringLiteral("fx_downloads_%1_%2")
                   .arg(QCoreApplication::applicationPid())
                   .arg(GetParam() == Kind::Ftp ? QStringLiteral("ftp") : QStringLiteral("sftp"));
        QMap<QString, QString> settings;
        if (GetParam() == Kind::Ftp) {
            Servers s;
            if (!ReadServers(s))
                GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";
            home = s.home;
            user = s.user;
            settings = {{QStringLiteral("url"), s.host},         {QStringLiteral("user"), s.user},
                        {QStringLiteral("pw"), Stored(s.password)}, {QStringLiteral("port"), s.port},
                        {QStringLiteral("usever"), QStringLiteral("1")}, {QStringLiteral("timeout"), QStringLiteral("10")}};
        } else {
            const SshServerInfo s = LoopbackSshd();
            if (!s.valid())
                GTEST_SKIP() << "loopback sshd not started (fixture ssh_server)";
            home = s.home;
            user = s.user;
            settings = {{QStringLiteral("usever"), QStringLiteral("3")}, {QStringLiteral("url"), s.host},
                        {QStringLiteral("port"), QString::number(s.port)}, {QStringLiteral("user"), s.user},
                        {QStringLiteral("pw"), Stored(s.password)},      {QStringLiteral("timeout"), QStringLiteral("10")}};
        }
        // canonicalFilePath resolves links, so serverFolder is the real path that the local file
        // checks below read and write.
        home = QFileInfo(home).canonicalFilePath();
        serverFolder = home + QLatin1Char('/') + name;
        // Leftovers of an earlier run under the same name are removed before the folder is made
        // afresh.
        QDir(serverFolder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(serverFolder));
        // The folder is created as root; it is handed to the server user so the server may write
        // and delete in it.
        giveToUser();
        // "dir" is the folder relative to the user's home, which is how the project addresses it;
        // "root" is the local side.
        settings.insert(QStringLiteral("dir"), name);
        settings.insert(QStringLiteral("root"), local.path());
        engine = std::make_unique<Engine>(settings);
        // An empty known-hosts folder per test means connecting raises its questions again. The
        // scripted answers say Yes to each box, also by default; they end with SetUp.
        engine->connection.KnownHostsFolder = keys.path();
        ScriptedAnswers yes({mres::Yes}, mres::Yes);
        engine->connection.ActionConnectToServerExecute();
        // On failure, the engine's collected text is printed to show why the session did not come
        // up.
        ASSERT_TRUE(engine->connection.SessionReady()) << engine->Text().toStdString();
        // Built in dependency order: the list, then the queue that takes the list, then the runs
        // that take the queue. TearDown releases them in reverse.
        list = std::make_unique<FileList>(engine->project, archives, &engine->services);
        queueRuns = std::make_unique<TransferQueue>(engine->connection, engine->project, engine->protocol, *list,
                                                    &engine->services);
        runs = std::make_unique<TransferRuns>(*queueRuns, engine->connection, engine->project, *list,
                                              &engine->services);
    }
    // Runs are released before the queue they refer to. The guards cover a fixture skipped before
    // engine or serverFolder were set.
    void TearDown() override
    {
        runs.reset();
        queueRuns.reset();
        if (engine)
            engine->connection.ClientAbortAsync();
        if (!serverFolder.isEmpty())
            QDir(serverFolder).removeRecursively();
        SetProgramFolder(QString());
    }
    // The test writes as root; the server's user must own what it changes.
    void giveToUser() const
    {
        // Recursive, so files written into subfolders after SetUp change owner as well; the exit
        // code is ignored.
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, serverFolder});
    }
    // Joins without a separator, unlike serverPath, so rel is appended directly to LocalRoot.
    QString localPath(const QString& rel) const { return engine->project.LocalRoot() + rel; }
    QString serverPath(const QString& rel) const { return serverFolder + QLatin1Char('/') + rel; }
    // Appends one task to the queue's SendList; the list owns it from here on.
    void add(const QString& localFile, const QString& serverFile, qint64 size)
    {
        auto task = std::make_unique<TSendObj>();
        task->LocalFile = localFile;
        task->ServerFile = serverFile;
        task->Size = size;
        queueRuns->SendList.push_back(std::move(task));
    }
    // queue takes the size from the server file (downloads, deletions); queueLocal takes it from
    // the local file (uploads). A file that does not exist gives size 0.
    void queue(const QString& rel) { add(localPath(rel), serverPath(rel), QFileInfo(serverPath(rel)).size()); }
    void queueLocal(const QString& rel) { add(localPath(rel), serverPath(rel), QFileInfo(localPath(rel)).size()); }

    TestDir prog, local, keys;
    QString name, home, user, serverFolder;
    ProjectArchives archives;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<FileList> list;
    std::unique_ptr<TransferQueue> queueRuns;
    std::unique_ptr<TransferRuns> runs;
};

TEST_P(ServerRuns, DownloadOfAFolderTreeArrivesByteIdentical)
{
    // Covers CRLF text, a nested folder two levels deep, a 700 KiB binary and an empty file.
    const QMap<QString, QByteArray> tree{{QStringLiteral("index.htm"), "<html>\r\n</html>\r\n"},
                                         {QStringLiteral("a/b/c.htm"), "tief unten\n"},
                                         {QStringLiteral("bilder/foto.bin"), randomBytes(700 * 1024)},
                                         {QStringLiteral("leer.txt"), QByteArray()}};
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        writeFile(serverPath(it.key()), it.value());
    // Only two of the entries belong to queued files; "anders.htm" lets the test see that
    // untouched entries keep state and date.
    list->SetEntries({entry(QStringLiteral("index.htm"), 6), entry(QStringLiteral("a/b/c.htm"), 4),
                      entry(QStringLiteral("anders.htm"), 3)});
    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        queue(it.key());
    QStringList targets;
    // The original retrieve function is kept and called from the wrapper. This way every download
    // target is recorded while the real transfer still happens.
    auto retrieve = runs->RetrFileFromServer;
    runs->RetrFileFromServer = [&](const QString& server, const QString& target) {
        targets << target;
        return retrieve(server, target);
    };

    // One call works through the whole queue, which is why SendList is empty afterwards. The
    // argument is false here and true in the resume test.
    runs->DownloadNext(false);
    // Four queued files give four downloads, each into the temporary file rather than into the
    // final path.
    EXPECT_EQ(targets, QStringList(tree.size(), TransferRuns::TempDownloadFile()));
    EXPECT_TRUE(QFileInfo(localPath(QStringLiteral("a/b"))).isDir());

    for (auto it = tree.cbegin(); it != tree.cend(); ++it)
        EXPECT_EQ(readAll(localPath(it.key())), it.value()) << it.key().toStdString();
    EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
    EXPECT_TRUE(queueRuns->SendList.empty());
    EXPECT_EQ(engine->services.okSounds, 1);
    // State 6 becomes 0 with both dates the file's time; state 4 stays; the size shows.
    const FileListEntry& index = list->Entry(0);
    EXPECT_EQ(index.State, 0);
    EXPECT_EQ(index.ScanDateText(), FileTimeToText(QFileInfo(localPath(QStringLiteral("index.htm"))).lastModified()));
    EXPECT_EQ(index.SentDate, index.ScanDate);
    // "<html>\r\n</html>\r\n" is 6+2+7+2 = 17 bytes; the CRLFs survive the download.
    EXPECT_EQ(index.SizeText(), QStringLiteral("17"));
    EXPECT_EQ(list->Entry(1).State, 4);
    EXPECT_EQ(list->Entry(2).State, 3);
    EXPECT_EQ(list->Entry(2).ScanDateText(), QStringLiteral("01.01.2020-00:00:00"));
}

TEST_P(ServerRuns, RefusedDownloadLeavesTheLocalFileUntouched)
{
    // Both passes start from the same local content, so each pass checks the refused download on
    // its own.
    for (const bool noTemp : {false, true}) {
        SCOPED_TRACE(noTemp);
        writeFile(localPath(QStringLiteral("bleibt.htm")), "alter Inhalt");
        QByteArray text;
        SettingsList settings;
        // The project switches the temporary file off in the second pass.
        if (noTemp) {
            // The project text gains the setting, the project is read again and the connection is
            // rebuilt so the setting takes effect.
            engine->text.append("\r\ncbNoTemp=true\r\n");
            engine->project.ReadProjektFile(QStringLiteral("Testprojekt"));
            ScriptedAnswers yes({mres::Yes}, mres::Yes);
            engine->connection.ActionConnectToServerExecute();
            ASSERT_TRUE(engine->connection.SessionReady());
        }
        // The server file does not exist; the claimed size 10 does not matter for the outcome.
        add(localPath(QStringLiteral("bleibt.htm")), serverPath(QStringLiteral("fehlt.htm")), 10);
        runs->DownloadNext(false);
        EXPECT_EQ(readAll(localPath(QStringLiteral("bleibt.htm"))), QByteArray("alter Inhalt"));
        // Neither a temporary file nor any other file may remain in the local root.
        EXPECT_EQ(QDir(local.path()).entryList(QDir::Files), QStringList{QStringLiteral("bleibt.htm")});
    }
}

// The local target is a non-empty folder of the same name. Its download must fail with one logged
// error, while the next queued file still arrives.
TEST_P(ServerRuns, DownloadOntoAFolderFailsAndTheRunGoesOn)
{
    writeFile(serverPath(QStringLiteral("ordner.htm")), "neu");
    writeFile(serverPath(QStringLiteral("gut.htm")), "gut");
    ASSERT_TRUE(QDir().mkpath(localPath(QStringLiteral("ordner.htm/innen"))));
    queue(QStringLiteral("ordner.htm"));
    queue(QStringLiteral("gut.htm"));
    const int errorsBefore = engine->protocol.ErrorCount();
    runs->DownloadNext(false);
    EXPECT_TRUE(QFileInfo(localPath(QStringLiteral("ordner.htm/innen"))).isDir());
    EXPECT_EQ(readAll(localPath(QStringLiteral("gut.htm"))), QByteArray("gut"));
    EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
    EXPECT_TRUE(engine->Text().contains(QStringLiteral("Konnte nicht ersetzt werden (das Ziel ist ein Ordner): ") +
                                        localPath(QStringLiteral("ordner.htm"))))
        << engine->Text().toStdString();
    EXPECT_EQ(engine->protocol.ErrorCount(), errorsBefore + 1);
}

TEST_P(ServerRuns, ResumeWritesIntoTheLocalFileAndIsRefusedOverSftp)
{
    // Each local file holds the first 15000 of the 40000 server bytes, so resuming has to append
    // the remaining 25000.
    const QByteArray whole = randomBytes(40000);
    for (const char* rel : {"teil1.bin", "teil2.bin"}) {
        writeFile(serverPath(QLatin1String(rel)), whole);
        writeFile(localPath(QLatin1String(rel)), whole.left(15000));
    }
    giveToUser();
    queue(QStringLiteral("teil1.bin"));
    queue(QStringLiteral("teil2.bin"));
    // No scripted answers, so every box gets OK by default and is recorded for the count below.
    ScriptedAnswers boxes({}, mres::OK);
    runs->DownloadNext(true);
    EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
    int refused = 0;
    for (const auto& a : boxes.asked())
        refused += a.message == QStringLiteral("Resume bei SFTP noch nicht implementiert");
    for (const char* rel : {"teil1.bin", "teil2.bin"}) {
        if (GetParam() == Kind::Ftp)
            EXPECT_EQ(readAll(localPath(QLatin1String(rel))), whole) << rel;
        else
            EXPECT_EQ(readAll(localPath(QLatin1String(rel))), whole.left(15000)) << rel;
    }
    // SFTP refuses both files with one box each, and the local parts stay as they were; FTP shows
    // no such box.
    EXPECT_EQ(refused, GetParam() == Kind::Sftp ? 2 : 0);
    EXPECT_TRUE(queueRuns->SendList.empty());
}

TEST_P(ServerRuns, DeletionsRemoveExactlyTheQueuedFilesAndTheirEntries)
{
    // "direkt.htm" is reserved for the direct deletion further down and stays queued out of this
    // first run.
    for (const char* rel : {"weg1.htm", "sub/weg2.htm", "bleibt.htm", "direkt.htm"})
        writeFile(serverPath(QLatin1String(rel)), "x");
    giveToUser();
    list->SetEntries({entry(QStringLiteral("weg1.htm"), 6), entry(QStringLiteral("sub/weg2.htm"), 6),
                      entry(QStringLiteral("bleibt.htm"), 6), entry(QStringLiteral("direkt.htm"), 6)});
    queue(QStringLiteral("weg1.htm"));
    queue(QStringLiteral("sub/weg2.htm"));
    // Each deleted file is one byte ("x"), so two deletions give BytesDone 2. Their entries go,
    // leaving "bleibt.htm" and "direkt.htm".
    queueRuns->DeleteNextFileOnServer();
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("weg1.htm"))));
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("sub/weg2.htm"))));
    EXPECT_TRUE(QFileInfo::exists(serverPath(QStringLiteral("bleibt.htm"))));
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Entry(0).Caption, QStringLiteral("..\\bleibt.htm"));
    EXPECT_EQ(queueRuns->BytesDone, 2);
    EXPECT_TRUE(queueRuns->SendList.empty());

    // The direct deletion keeps the entries whatever the server answers.
    queue(QStringLiteral("direkt.htm"));
    // A queued file missing on the server does not stop the direct run, and the list still holds 2
    // entries.
    add(localPath(QStringLiteral("gibtsnicht.htm")), serverPath(QStringLiteral("gibtsnicht.htm")), 0);
    queueRuns->DeleteNextDirect();
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("direkt.htm"))));
    EXPECT_TRUE(QFileInfo::exists(serverPath(QStringLiteral("bleibt.htm"))));
    EXPECT_EQ(list->Count(), 2);

    // In the two-pane client view the deletion neither removes entries nor counts bytes.
    engine->services.viewMode = 1;
    queue(QStringLiteral("bleibt.htm"));
    queueRuns->DeleteNextFileOnServer();
    engine->services.viewMode = 0;
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("bleibt.htm"))));
    EXPECT_EQ(list->Count(), 2);
    EXPECT_EQ(queueRuns->BytesDone, 0);
}

TEST_P(ServerRuns, ClientUploadAnswersTheBytesSent)
{
    // 300 KiB random content plus the 5 bytes of "klein" are expected back as the return value.
    const QByteArray big = randomBytes(300 * 1024);
    writeFile(localPath(QStringLiteral("gross.bin")), big);
    writeFile(localPath(QStringLiteral("klein.htm")), "klein");
    list->SetEntries({entry(QStringLiteral("gross.bin"), 3), entry(QStringLiteral("klein.htm"), 4)});
    queueLocal(QStringLiteral("gross.bin"));
    queueLocal(QStringLiteral("klein.htm"));
    // A missing local file with a claimed 99 bytes adds nothing. The result is 307200 + 5 =
    // 307205, the bytes really sent, not the queued sizes.
    add(localPath(QStringLiteral("fehlt.htm")), serverPath(QStringLiteral("fehlt.htm")), 99);
    EXPECT_EQ(runs->UploadNextClient(false), qint64(big.size()) + 5);
    EXPECT_EQ(readAll(serverPath(QStringLiteral("gross.bin"))), big);
    EXPECT_EQ(readAll(serverPath(QStringLiteral("klein.htm"))), QByteArray("klein"));
    // The uploaded entry in state 3 becomes 0 with equal dates; the one in state 4 keeps its
    // state.
    EXPECT_EQ(list->Entry(0).State, 0);
    EXPECT_EQ(list->Entry(0).SentDate, list->Entry(0).ScanDate);
    EXPECT_EQ(list->Entry(1).State, 4);

    // The editor's one-file upload.
    writeFile(localPath(QStringLiteral("editor.htm")), "neu gespeichert");
    // True for a sent file, false when the local file does not exist.
    EXPECT_TRUE(runs->UploadSingleFile(localPath(QStringLiteral("editor.htm")), serverPath(QStringLiteral("editor.htm"))));
    EXPECT_EQ(readAll(serverPath(QStringLiteral("editor.htm"))), QByteArray("neu gespeichert"));
    EXPECT_FALSE(runs->UploadSingleFile(localPath(QStringLiteral("nicht-da.htm")), serverPath(QStringLiteral("x.htm"))));
}

// The name generator gives the suffixes "Ftp" and "Sftp" in test names.
INSTANTIATE_TEST_SUITE_P(Servers, ServerRuns, ::testing::Values(Kind::Ftp, Kind::Sftp),
                         [](const auto& info) { return info.param == Kind::Ftp ? "Ftp" : "Sftp"; });

TEST(TransferQuestion, ThreeFilesToSendWithTargetOnly)
{
    // Source is set before InitTransDialog; with 1 and 3 the question names only the target, sends
    // and counts 3 files.
    TTransDialog d;
    d.Source = QStringLiteral("alt");
    InitTransDialog(d, 1, 3);
    d.Size = 2048;
    d.Target = QStringLiteral("/htdocs");
    EXPECT_EQ(TransferQuestion(d), QStringLiteral("Es sollen 3 Dateien gesendet\r\rZiel :  ")
                                       + BoxName(QStringLiteral("/htdocs")) + QStringLiteral("\r\rZu übertragen sind ")
                                       + SizeToText64(2048)
                                       + QStringLiteral("\r\rSollen die Dateien jetzt gesendet werden?"));
    // With 0 the question turns to receiving and names the source. 1234 files are written with a
    // point as the thousands separator.
    InitTransDialog(d, 0, 1234);
    d.Source = QStringLiteral("/web");
    EXPECT_TRUE(TransferQuestion(d).startsWith(QStringLiteral("Es sollen 1.234 Dateien empfangen\r\rQuelle: ")
                                               + BoxName(QStringLiteral("/web")) + QStringLiteral("\r\r")));
    // Answers are used in order: Yes makes the first ConfirmTransfer true, No the second false.
    ScriptedAnswers answers({mres::Yes, mres::No});
    EXPECT_TRUE(ConfirmTransfer(d));
    EXPECT_FALSE(ConfirmTransfer(d));
}

TEST(TransferPaths, ParentAndFolderTests)
{
    // Both separators are understood; a name without one has an empty parent.
    EXPECT_EQ(ExtractParentPath(QStringLiteral("/a/b/c.htm")), QStringLiteral("/a/b"));
    EXPECT_EQ(ExtractParentPath(QStringLiteral("a\\b\\c.htm")), QStringLiteral("a\\b"));
    EXPECT_EQ(ExtractParentPath(QStringLiteral("c.htm")), QString());
    EXPECT_FALSE(LocalFolderExists(QString()));
    EXPECT_TRUE(LocalFolderExists(QDir::tempPath()));
}

} // namespace
