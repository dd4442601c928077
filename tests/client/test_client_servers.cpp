// The two-pane client against the loopback servers (plain FTP, explicit
// FTPS, SFTP), driven through the window with keys and the mouse: F9 shows
// both panes; a folder is listed once on its first selection and never
// again from memory; a folder rename sends the rename and the child nodes
// carry the new path; the folder size equals what du -b says of the files
// on the server's disk; UTF-8 names show as written; names that cannot be
// paths and links never become nodes or entries.
#include "ClientFixture.h"

#include "projects/GeneralTools.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// du -b over every file below the folder (links and folders not counted).
qint64 duBytes(const QString& folder)
{
    QProcess sh;
    sh.start(QStringLiteral("sh"),
             {QStringLiteral("-c"), QStringLiteral("find \"$1\" -type f -print0 | du -bc --files0-from=- | tail -1"),
              QStringLiteral("sh"), folder});
    sh.waitForFinished(30000);
    return QString::fromUtf8(sh.readAllStandardOutput()).split(QLatin1Char('\t')).value(0).toLongLong();
}

class ClientServers : public ::testing::TestWithParam<ServerKind>, public ClientFixture {};

} // namespace

TEST_P(ClientServers, F9ShowsBothPanesAndTheTreeIsListedLazily)
{
    if (!open(GetParam()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    putLocal(QStringLiteral("index.html"), "<html/>");
    putLocal(QStringLiteral("style.css"), "body{}");
    QDir().mkpath(root() + QStringLiteral("/nur_ordner/unten"));
    putServer(QStringLiteral("index.html"), "<html>server</html>");
    putServer(QStringLiteral("Übersicht ä.txt"), "utf8");
    putServer(QStringLiteral("alt/seite.html"), QByteArray(1234, 'x'));
    putServer(QStringLiteral("alt/img/bild.png"), QByteArray(70001, 'p'));
    putServer(QStringLiteral("alt/img/klein.gif"), QByteArray(17, 'g'));
    putServer(QStringLiteral("Grüße/Übersicht ä.txt"), "utf8");
    putServer(QStringLiteral("seltsam/ok.txt"), "ok");
    putServer(QStringLiteral("seltsam/back\\slash.txt"), "b");
    QFile::link(QStringLiteral("../alt"), serverDir + QStringLiteral("/seltsam/verweis"));
    QFile::link(QStringLiteral("ok.txt"), serverDir + QStringLiteral("/seltsam/datei-verweis"));
    QDir().mkpath(serverDir + QStringLiteral("/leer"));
    createWindow();

    ASSERT_TRUE(startWithF9()) << window->protocol().ProtokollLines().join('\n').toStdString();
    EXPECT_TRUE(window->protocol().ProtokollLines().filter(QStringLiteral("Status   Get First Dir")).size() == 1);

    // Local side: the project's folder, its files with German texts.
    EXPECT_EQ(QDir(client->LocalFolder()).canonicalPath(), QDir(root()).canonicalPath());
    ASSERT_EQ(captions(client->lvLokalFiles), (QStringList{QStringLiteral("index.html"), QStringLiteral("style.css")}));
    EXPECT_EQ(client->lvLokalFiles->headerItem()->text(0), QStringLiteral("Lokale Dateien    2"));
    EXPECT_EQ(client->lvLokalFiles->topLevelItem(0)->text(2), QStringLiteral("7"));
    EXPECT_EQ(client->lvLokalFiles->topLevelItem(0)->text(1),
              DateTimeToText(QFileInfo(root() + QStringLiteral("/index.html")).lastModified()));

    // Server side: the root is the project's server folder with its sub-folders.
    TMyTreeNode* root = rootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->Path, serverDir);
    EXPECT_TRUE(root->Loaded);
    EXPECT_EQ(childCaptions(root), (QStringList{QStringLiteral("alt"), QStringLiteral("Grüße"), QStringLiteral("leer"),
                                                QStringLiteral("seltsam")}));
    EXPECT_TRUE(root->isSelected());
    // UTF-8 names as written.
    ASSERT_EQ(captions(client->lvRemoteFiles), (QStringList{QStringLiteral("index.html"), QStringLiteral("Übersicht ä.txt")}));
    EXPECT_EQ(client->lvRemoteFiles->topLevelItem(0)->text(2), QStringLiteral("19"));

    // The first selection of a folder lists it once, the second not at all.
    const int listedBefore = client->ListingsRead, listBefore = listCommands();
    TMyTreeNode* alt = child(root, QStringLiteral("alt"));
    ASSERT_NE(alt, nullptr);
    EXPECT_FALSE(alt->Loaded);
    clickNode(alt);
    EXPECT_TRUE(alt->Loaded);
    EXPECT_EQ(client->ListingsRead, listedBefore + 1);
    if (GetParam() != ServerKind::Sftp)
        EXPECT_EQ(listCommands(), listBefore + 1);
    ASSERT_EQ(captions(client->lvRemoteFiles), QStringList{QStringLiteral("seite.html")});
    EXPECT_EQ(client->lvRemoteFiles->topLevelItem(0)->text(2), QStringLiteral("1.234"));
    EXPECT_TRUE(client->acLabelServer->text().endsWith(QStringLiteral("  Ordner: ") + serverDir + QStringLiteral("/alt")));
    clickNode(root);
    clickNode(alt);
    EXPECT_EQ(client->ListingsRead, listedBefore + 1);
    if (GetParam() != ServerKind::Sftp)
        EXPECT_EQ(listCommands(), listBefore + 1);
    EXPECT_EQ(captions(client->lvRemoteFiles), QStringList{QStringLiteral("seite.html")});

    // An empty folder is listed again at every selection (over SFTP the
    // listing holds its ".." line, so it counts as read).
    TMyTreeNode* leer = child(root, QStringLiteral("leer"));
    ASSERT_NE(leer, nullptr);
    clickNode(leer);
    const bool sftp = GetParam() == ServerKind::Sftp;
    EXPECT_EQ(leer->Loaded, sftp);
    EXPECT_EQ(client->lvRemoteFiles->topLevelItemCount(), 0);
    EXPECT_EQ(client->lvRemoteFiles->headerItem()->text(0), QStringLiteral("Server Dateien    0"));
    const int afterEmpty = client->ListingsRead;
    clickNode(root);
    clickNode(leer);
    EXPECT_EQ(client->ListingsRead, afterEmpty + (sftp ? 0 : 1));

    // A folder with a UTF-8 name, listed where the session speaks UTF-8.
    TMyTreeNode* gruesse = child(root, QStringLiteral("Grüße"));
    ASSERT_NE(gruesse, nullptr);
    if (GetParam() != ServerKind::Ftps) {
        clickNode(gruesse);
        EXPECT_EQ(captions(client->lvRemoteFiles), QStringList{QStringLiteral("Übersicht ä.txt")});
    }

    // Names that cannot be paths and links: no node, no entry.
    TMyTreeNode* seltsam = child(root, QStringLiteral("seltsam"));
    ASSERT_NE(seltsam, nullptr);
    clickNode(seltsam);
    EXPECT_EQ(seltsam->childCount(), 0);
    EXPECT_EQ(captions(client->lvRemoteFiles), QStringList{QStringLiteral("ok.txt")});

    // Rename of a folder with F2: the rename goes out, the nodes below carry the new path.
    clickNode(alt);
    TMyTreeNode* img = child(alt, QStringLiteral("img"));
    ASSERT_NE(img, nullptr);
    QTest::keyClick(client->tvServer, Qt::Key_F2);
    auto* editor = client->tvServer->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("neu"));
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
    EXPECT_EQ(alt->text(0), QStringLiteral("neu"));
    EXPECT_EQ(alt->Path, serverDir + QStringLiteral("/neu"));
    EXPECT_EQ(img->Path, serverDir + QStringLiteral("/neu/img"));
    EXPECT_TRUE(QFileInfo(serverDir + QStringLiteral("/neu/img/bild.png")).isFile());
    EXPECT_FALSE(QFileInfo::exists(serverDir + QStringLiteral("/alt")));
    if (GetParam() != ServerKind::Sftp) {
        const QStringList lines = window->protocol().ProtokollLines();
        EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("ende +RNFR ") + serverDir + QStringLiteral("/alt$"))).isEmpty());
        EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("ende +RNTO ") + serverDir + QStringLiteral("/neu$"))).isEmpty());
    }

    // The folder size of the renamed tree equals du -b of its files on the server's disk.
    clickNode(alt);
    const size_t asked = boxes.asked().size();
    client->iFolderSize->trigger();
    ASSERT_GT(boxes.asked().size(), asked);
    EXPECT_EQ(boxes.asked().back().message,
              QStringLiteral("Dieser Ordner belegt ") + SizeToText64(duBytes(serverDir + QStringLiteral("/neu"))));

    // "Eine Ebene höher": the parent becomes the root.
    QTest::mouseClick(client->btnCdUp, Qt::LeftButton);
    settle();
    ASSERT_NE(rootNode(), nullptr);
    EXPECT_EQ(rootNode()->Path, home);
    EXPECT_NE(child(rootNode(), QFileInfo(serverDir).fileName()), nullptr);

    // The end of the client: back to view 0.
    QTest::keyClick(window.get(), Qt::Key_F9, Qt::AltModifier);
    EXPECT_EQ(window->ViewMode(), 0);
    EXPECT_TRUE(window->action(QStringLiteral("ActionStarteClient"))->isEnabled());
}

// A project whose server folder does not exist yet: the client opens on
// the server's start folder (the test user's home) and says why; there the
// folder can be made.
TEST_P(ClientServers, MissingProjectFolderOpensOnTheStartFolderWithAMessage)
{
    if (!open(GetParam()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    const QString existing = serverDir;
    const QString missing = serverDir + QStringLiteral("/fehlt/noch");
    serverDir = missing;
    ASSERT_TRUE(storeProject(LoopbackServerSettings(GetParam() == ServerKind::Ftp    ? LoopbackServer::FtpUtf8
                                                    : GetParam() == ServerKind::Ftps ? LoopbackServer::FtpsExplicit
                                                                                     : LoopbackServer::Sftp)));
    serverDir = existing;
    putLocal(QStringLiteral("index.html"), "<html/>");
    createWindow();

    ASSERT_TRUE(startWithF9()) << window->protocol().ProtokollLines().join('\n').toStdString();
    TMyTreeNode* root = rootNode();
    ASSERT_NE(root, nullptr) << window->protocol().ProtokollLines().join('\n').toStdString();
    EXPECT_EQ(QFileInfo(root->Path).canonicalFilePath(), QFileInfo(home).canonicalFilePath());
    EXPECT_NE(child(root, QFileInfo(existing).fileName()), nullptr);
    bool told = false;
    for (const auto& a : boxes.asked())
        told = told || (a.message.contains(QStringLiteral("Der Ordner \"") + missing
                                           + QStringLiteral("\" des Projekts existiert auf dem Server nicht."))
                        && a.message.contains(QStringLiteral("Geöffnet ist der Startordner des Servers")));
    EXPECT_TRUE(told);
    EXPECT_FALSE(window->protocol().ProtokollLines().filter(QStringLiteral("Status  Der Ordner \"") + missing).isEmpty())
        << window->protocol().ProtokollLines().join('\n').toStdString();
    // Nothing was made on the way.
    EXPECT_FALSE(QFileInfo::exists(existing + QStringLiteral("/fehlt")));
    QTest::keyClick(window.get(), Qt::Key_F9, Qt::AltModifier);
    EXPECT_EQ(window->ViewMode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientServers,
                         ::testing::Values(ServerKind::Ftp, ServerKind::Ftps, ServerKind::Sftp), KindName);
