// Transfers of the two-pane client against the loopback servers: the
// selected files up and down, resume, the folder sync, folder drops in both
// directions, the project-related download and viewing a server file.
#include "ClientFixture.h"

#include "dialogs/ModalAnswers.h"
#include "dialogs/FennoxerEditor.h"
#include "ftpclient/SslFtpClient.h"

#include <QAction>

namespace {

// Parameterised like the other suites: FTP and SFTP, each with a fresh window that is skipped if
// its server is missing.
class ClientTransfers : public ::testing::TestWithParam<ServerKind> {
protected:
    void SetUp() override
    {
        if (!w.open(GetParam()))
            GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    }
    ClientWindow w;
};

} // namespace

TEST_P(ClientTransfers, TwoOfThreeSelectedFilesGoUpAndAreDeselected)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "<html>a</html>\n");
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "<html>b</html>\n");
    // c.bin is 204803 bytes of pattern, large enough to need more than one buffer and not text.
    WriteBytes(w.localPath(QStringLiteral("c.bin")), Pattern(200 * 1024 + 3, 1));
    w.panes.localSelected = {QStringLiteral("a.htm"), QStringLiteral("c.bin")};

    // Without the focus in the local list nothing happens.
    w.panes.localFocus = false;
    // Called directly while the local list does not have the focus; the server must stay empty.
    w.commands().ActionClientUploadFileExecute();
    EXPECT_TRUE(TreeOf(w.serverDir).empty());

    w.panes.localFocus = true;
    w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
    w.window->action(QStringLiteral("ActionClientUploadFile"))->trigger();
    const auto server = TreeOf(w.serverDir);
    // Exactly two files arrive: the unselected b.htm stays local.
    ASSERT_EQ(server.size(), 2u) << w.protocolText().toStdString();
    EXPECT_EQ(server.at(QStringLiteral("a.htm")), ReadBytes(w.localPath(QStringLiteral("a.htm"))));
    EXPECT_EQ(server.at(QStringLiteral("c.bin")), ReadBytes(w.localPath(QStringLiteral("c.bin"))));
    EXPECT_TRUE(w.panes.localSelected.isEmpty());
    // Only the successful upload refreshed the list; the refused call did nothing at all.
    EXPECT_EQ(w.panes.refreshes, 1); // the refused first call did nothing at all
    EXPECT_TRUE(w.window->engine->queue().SendList.empty());
    // The sent files are deselected: with nothing selected the command is off.
    EXPECT_FALSE(w.window->action(QStringLiteral("ActionClientUploadFile"))->isEnabled());
    w.panes.localSelected = {QStringLiteral("b.htm")};
    w.window->ApplicationEvents1Idle();
    EXPECT_TRUE(w.window->action(QStringLiteral("ActionClientUploadFile"))->isEnabled());
}

TEST_P(ClientTransfers, RestOfAFileResumesToAnIdenticalCopy)
{
    // 307211 bytes locally; the server holds the first 122880 of them.
    const QByteArray whole = Pattern(300 * 1024 + 11, 2);
    WriteBytes(w.localPath(QStringLiteral("gross.bin")), whole);
    WriteBytes(w.serverPath(QStringLiteral("gross.bin")), whole.left(120 * 1024));
    w.giveToUser();
    w.panes.localSelected = {QStringLiteral("gross.bin")};
    w.window->action(QStringLiteral("iAppend"))->trigger();
    EXPECT_EQ(ReadBytes(w.serverPath(QStringLiteral("gross.bin"))), whole) << w.protocolText().toStdString();
    if (GetParam() == ServerKind::Ftp) { // only the rest went over the wire (REST)
        // Over FTP only the rest was sent: 307211 - 122880 = 184331 bytes.
        EXPECT_EQ(w.window->engine->connection().MainClient()->ByteCount(), whole.size() - 120 * 1024);
    }
}

TEST_P(ClientTransfers, SelectedServerFilesComeDownAndTheLocalListIsRefilled)
{
    WriteBytes(w.serverPath(QStringLiteral("x.htm")), "x\n");
    WriteBytes(w.serverPath(QStringLiteral("y.bin")), Pattern(90000, 3));
    WriteBytes(w.serverPath(QStringLiteral("z.htm")), "z\n");
    // The older local y.bin must be overwritten by the download.
    WriteBytes(w.localPath(QStringLiteral("y.bin")), "old");
    w.giveToUser();
    w.panes.serverSelected = {QStringLiteral("x.htm"), QStringLiteral("y.bin")};
    w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
    w.window->action(QStringLiteral("ActionClientDownload"))->trigger();
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("x.htm"))), "x\n");
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("y.bin"))), Pattern(90000, 3));
    // z.htm was not selected and stays on the server only.
    EXPECT_FALSE(QFileInfo::exists(w.localPath(QStringLiteral("z.htm"))));
    EXPECT_EQ(w.panes.reloads, 1);
    EXPECT_EQ(w.panes.refreshes, 0); // the server list is not read again
    EXPECT_TRUE(w.panes.serverSelected.isEmpty());
}

TEST_P(ClientTransfers, SyncCopiesOnlyTheMissingNamesAfterAsking)
{
    WriteBytes(w.localPath(QStringLiteral("a.htm")), "lokal a\n");
    WriteBytes(w.localPath(QStringLiteral("b.htm")), "lokal b\n");
    // B.HTM on the server and b.htm locally count as the same name, so neither is copied. That
    // leaves one file to send, a.htm, and one to receive, c.htm.
    WriteBytes(w.serverPath(QStringLiteral("B.HTM")), "server B\n");
    WriteBytes(w.serverPath(QStringLiteral("c.htm")), "server c\n");
    w.giveToUser();
    ScriptedAnswers answers({mres::Yes, mres::Yes}, mres::No);
    w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
    w.window->action(QStringLiteral("ActionClientSyncFiles"))->trigger();
    ASSERT_EQ(answers.asked().size(), 2u);
    EXPECT_TRUE(answers.asked()[0].message.startsWith(QStringLiteral("Es sollen 1 Dateien gesendet")));
    EXPECT_TRUE(answers.asked()[1].message.startsWith(QStringLiteral("Es sollen 1 Dateien empfangen")));
    EXPECT_EQ(ReadBytes(w.serverPath(QStringLiteral("a.htm"))), "lokal a\n");
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("c.htm"))), "server c\n");
    EXPECT_EQ(ReadBytes(w.localPath(QStringLiteral("b.htm"))), "lokal b\n"); // present on both sides: untouched
    EXPECT_FALSE(QFileInfo::exists(w.serverPath(QStringLiteral("b.htm"))));

    // Now both sides hold the same names.
    ScriptedAnswers again({}, mres::OK);
    w.commands().ActionClientSyncFilesExecute();
    ASSERT_EQ(again.asked().size(), 1u);
    EXPECT_EQ(again.asked()[0].message, QStringLiteral("Es sind weder Dateien zu senden noch zu empfangen."));
}

TEST_P(ClientTransfers, LocalFolderDroppedOnAServerFolderArrivesWhole)
{
    // The img tree has three files on three levels.
    QDir().mkpath(w.root() + QStringLiteral("/img/sub/tief"));
    WriteBytes(w.localPath(QStringLiteral("img/a.png")), Pattern(4000, 4));
    WriteBytes(w.localPath(QStringLiteral("img/sub/b.png")), Pattern(70000, 5));
    WriteBytes(w.localPath(QStringLiteral("img/sub/tief/c.txt")), "c\n");
    QDir().mkpath(w.serverPath(QStringLiteral("www")));
    w.giveToUser();
    w.panes.localFolder = w.root() + QStringLiteral("/img");
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.commands().tvServerDragDrop(ClientPane::LocalTree, w.serverPath(QStringLiteral("www")));
    ASSERT_EQ(yes.asked().size(), 1u);
    // The count covers every file below the dropped folder.
    EXPECT_TRUE(yes.asked()[0].message.startsWith(QStringLiteral("Es sollen 3 Dateien gesendet")));
    // The target line names the dragged folder below the target.
    EXPECT_TRUE(yes.asked()[0].message.contains(w.serverPath(QStringLiteral("www/img"))));
    EXPECT_EQ(TreeOf(w.serverPath(QStringLiteral("www/img"))), TreeOf(w.root() + QStringLiteral("/img")))
        << w.protocolText().toStdString();
    // The target folder, www, is the one added to the server tree.
    EXPECT_EQ(w.panes.added, QStringList{w.serverPath(QStringLiteral("www"))});
    EXPECT_EQ(w.panes.refreshes, 1);
    EXPECT_TRUE(w.window->engine->queue().SendList.empty());
}

TEST_P(ClientTransfers, DeclinedFolderDropSendsNothing)
{
    WriteBytes(w.localPath(QStringLiteral("img/a.png")), "a");
    w.panes.localFolder = w.root() + QStringLiteral("/img");
    ScriptedAnswers no({mres::No}, mres::No);
    // An empty target and the answer No: nothing is sent, but the tree is still refreshed.
    w.commands().tvServerDragDrop(ClientPane::LocalTree, QString());
    EXPECT_TRUE(TreeOf(w.serverDir).empty());
    EXPECT_EQ(w.panes.refreshes, 1); // the tree is refreshed in any case
}

TEST_P(ClientTransfers, ServerFolderDroppedOnALocalFolderLandsBelowIt)
{
    WriteBytes(w.serverPath(QStringLiteral("site/index.htm")), "<html/>\n");
    WriteBytes(w.serverPath(QStringLiteral("site/bilder/x.bin")), Pattern(150000, 6));
    WriteBytes(w.serverPath(QStringLiteral("site/bilder/leer/y.txt")), "");
    WriteBytes(w.localPath(QStringLiteral("ziel/site/index.htm")), "alt");
    w.giveToUser();
    w.panes.serverFolders = {w.serverPath(QStringLiteral("site"))};
    w.panes.serverFolder = w.serverPath(QStringLiteral("site"));
    const QString target = w.root() + QStringLiteral("/ziel");
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.commands().ShellTree2DragDrop(ClientPane::ServerTree, target);
    ASSERT_EQ(yes.asked().size(), 1u);
    EXPECT_TRUE(yes.asked()[0].message.contains(QStringLiteral("wird mit seinen Unterordnern nach")));
    EXPECT_EQ(TreeOf(target + QStringLiteral("/site")), TreeOf(w.serverPath(QStringLiteral("site"))))
        << w.protocolText().toStdString();
    // After the drop the local pane shows the target folder.
    EXPECT_EQ(w.panes.localFolder, target);
}

TEST_P(ClientTransfers, DownloaderFetchesTheSelectedFolderBelowTheLocalRoot)
{
    WriteBytes(w.serverPath(QStringLiteral("index.htm")), "start\n");
    WriteBytes(w.serverPath(QStringLiteral("img/logo.png")), Pattern(33333, 7));
    w.giveToUser();
    // The root selected: the whole tree into the local root.
    w.panes.serverFolders = {w.serverDir};
    ScriptedAnswers yes({mres::Yes, mres::Yes}, mres::No);
    w.commands().btnDownloaderClick();
    ASSERT_EQ(yes.asked().size(), 1u);
    EXPECT_TRUE(yes.asked()[0].message.startsWith(QStringLiteral("<b>Projektbezogener Download</b>\r\r")));
    EXPECT_EQ(TreeOf(w.root()), TreeOf(w.serverDir)) << w.protocolText().toStdString();

    // A sub-folder selected: into the same sub-folder of the local root.
    QDir(w.root()).removeRecursively();
    w.panes.serverFolders = {w.serverPath(QStringLiteral("img"))};
    w.panes.serverFolder = w.serverPath(QStringLiteral("img"));
    w.commands().btnDownloaderClick();
    // Only img/logo.png arrives; the root's index.htm is not fetched.
    EXPECT_EQ(TreeOf(w.root()), (std::map<QString, QByteArray>{{QStringLiteral("img/logo.png"), Pattern(33333, 7)}}));
    EXPECT_EQ(w.panes.localFolder, w.root() + QStringLiteral("/img"));
}

TEST_P(ClientTransfers, ViewingAServerFileUsesAPrivateCopyThatIsRemovedAfterwards)
{
    WriteBytes(w.serverPath(QStringLiteral("seite.htm")), "<p>Hallo</p>\n");
    WriteBytes(w.serverPath(QStringLiteral("paket.zip")), "PK");
    w.giveToUser();
    QString shownStatus, shownFile;
    QByteArray shownBytes;
    QFile::Permissions folderPermissions;
    // Records the status, the file, its bytes and its folder's permissions while the copy still
    // exists, because it is removed afterwards.
    w.window->ShowInternal = [&](const QString& status, const QString& file) {
        shownStatus = status;
        shownFile = file;
        shownBytes = ReadBytes(file);
        folderPermissions = QFileInfo(QFileInfo(file).absolutePath()).permissions();
    };
    // Two files selected: the one-file message, nothing fetched.
    w.panes.serverSelected = {QStringLiteral("seite.htm"), QStringLiteral("paket.zip")};
    {
        ScriptedAnswers ok({}, mres::OK);
        w.commands().ActionViewInternExecute();
        ASSERT_EQ(ok.asked().size(), 1u);
        EXPECT_EQ(ok.asked()[0].message, QStringLiteral("Es muß bzw. darf nur eine Datei markiert sein."));
    }
    EXPECT_TRUE(shownFile.isEmpty());
    // A binary file: nothing.
    w.panes.serverSelected = {QStringLiteral("paket.zip")};
    w.commands().ActionViewInternExecute();
    EXPECT_TRUE(shownFile.isEmpty());

    w.panes.serverSelected = {QStringLiteral("seite.htm")};
    w.window->itb12->setChecked(true);
    w.window->action(QStringLiteral("ActionViewIntern"))->trigger();
    EXPECT_EQ(shownStatus, w.serverPath(QStringLiteral("seite.htm")));
    EXPECT_EQ(shownBytes, "<p>Hallo</p>\n");
    EXPECT_EQ(QFileInfo(shownFile).fileName(), QStringLiteral("seite.htm"));
    // The folder of the copy is readable neither by the group nor by others.
    EXPECT_FALSE(folderPermissions & (QFile::ReadOther | QFile::ReadGroup));
    // The copy and its folder are both deleted after showing.
    EXPECT_FALSE(QFileInfo::exists(shownFile));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(shownFile).absolutePath()));
    // Showing the file leaves itb12 checked.
    EXPECT_TRUE(w.window->itb12->isChecked());
}

TEST_P(ClientTransfers, AsciiDirectoryShowsTheListingInTheEditor)
{
    WriteBytes(w.serverPath(QStringLiteral("eins.htm")), "1");
    w.giveToUser();
    EditorInput shown;
    w.window->textEditor = [&](QWidget*, const EditorInput& input) { shown = input; };
    w.window->action(QStringLiteral("ActionShowAsciiDir"))->trigger();
    EXPECT_EQ(shown.statusText, QStringLiteral(" Verzeichnis : ") + w.serverDir);
    // Lines are split on CRLF. Two header lines and a rule of 82 underscores come before the
    // listing.
    const QStringList lines = shown.text.split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[0], QStringLiteral("Sie sehen unter der Linie das Inhaltsverzeichnis, wie es der Server für den Ordner"));
    EXPECT_EQ(lines[1], QLatin1Char('"') + w.serverDir + QStringLiteral("\"   gesendet hat."));
    EXPECT_EQ(lines[2], QString(82, QLatin1Char('_')));
    // eins.htm appears on exactly one line of the listing.
    EXPECT_TRUE(lines.filter(QStringLiteral("eins.htm")).size() == 1) << shown.text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientTransfers, ::testing::Values(ServerKind::Ftp, ServerKind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });
