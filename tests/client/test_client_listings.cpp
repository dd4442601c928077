// Folders whose names a server may read as patterns or options after LIST
// ("über uns", "Größe & Maß", "a[1]", "stern * frage ?", "-R"), on vsftpd,
// pure-ftpd and proftpd, through the two-pane client of the program's
// window: the server pane lists every such folder whole, the project
// download ("&Downloader") of the top brings every file, a folder the
// server's user cannot enter is a failed listing with a "!" line naming it
// (never an empty one), and the session is back in its folder afterwards;
// "LIST -a" (the project's option) goes without a path too.
#include "ClientFixture.h"
#include "ListingTree.h"

#include <QPushButton>

namespace {

class ClientListings : public ::testing::TestWithParam<ListingServer>, public ClientFixture {
protected:
    QStringList lines() const { return window->protocol().ProtokollLines(); }
    QString text() const { return lines().join(QLatin1Char('\n')); }
    // Error lines of the protocol that name `folder` as not read.
    int unreadLines(const QString& folder) const
    {
        int n = 0;
        for (const QString& line : lines())
            n += Protocol::IsErrorLine(line) && line.contains(QStringLiteral("Der Ordner ") + folder
                                                              + QStringLiteral(" konnte nicht gelesen werden: 550"));
        return n;
    }
    int emptyLines() const { return int(lines().filter(QStringLiteral("Server Ordner ist leer")).size()); }
    // The node of `relative` (below the root), its parents clicked on the way.
    TMyTreeNode* nodeOf(const QString& relative)
    {
        TMyTreeNode* node = rootNode();
        for (const QString& step : relative.split(QLatin1Char('/'))) {
            clickNode(node);
            node = child(node, step);
            if (!node)
                return nullptr;
        }
        return node;
    }
};

} // namespace

TEST_P(ClientListings, EveryFolderIsListedAndDownloadedWholeAndAClosedOneFailsByName)
{
    const QStringList server = ListingServerSettings(GetParam());
    if (server.isEmpty() || !makeServerFolder(QStringLiteral("fx_listings")))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server)";
    ASSERT_TRUE(storeProject(server));
    ASSERT_TRUE(WriteListingTree(serverDir, userName));
    createWindow();
    ASSERT_TRUE(startWithF9()) << text().toStdString();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text().toStdString();
    ASSERT_EQ(top->Path, serverDir);

    // Each folder lists its files and sub-folders as they are on the disk.
    const auto files = ListingTreeFiles();
    for (const QString& folder : ListingTreeFolders()) {
        if (folder == kClosedFolder)
            continue;
        SCOPED_TRACE(folder.toStdString());
        TMyTreeNode* node = nodeOf(folder);
        ASSERT_NE(node, nullptr) << text().toStdString();
        const int empty = emptyLines();
        clickNode(node);
        QStringList expected;
        for (const auto& [path, bytes] : files)
            if (QFileInfo(path).path() == folder)
                expected << QFileInfo(path).fileName();
        QStringList shown = captions(client->lvRemoteFiles);
        shown.sort();
        expected.sort();
        EXPECT_EQ(shown, expected) << text().toStdString();
        // "Server Ordner ist leer" only where the folder is empty.
        EXPECT_EQ(emptyLines(), empty + (folder == kEmptyFolder ? 1 : 0)) << text().toStdString();
        EXPECT_EQ(unreadLines(node->Path), 0) << text().toStdString();
    }
    EXPECT_EQ(childCaptions(nodeOf(QStringLiteral("a[1]"))), QStringList{QStringLiteral("b]2[")});

    // The closed folder: no files, a "!" line with the server's refusal.
    TMyTreeNode* closed = nodeOf(kClosedFolder);
    ASSERT_NE(closed, nullptr) << text().toStdString();
    const int empty = emptyLines();
    clickNode(closed);
    EXPECT_EQ(client->lvRemoteFiles->topLevelItemCount(), 0);
    EXPECT_EQ(unreadLines(closed->Path), 1) << text().toStdString();
    EXPECT_EQ(emptyLines(), empty) << text().toStdString();

    // The project download of the top: every file arrives, the closed
    // folder is named once more, and only the empty folder reads as empty.
    clickNode(top);
    const int emptyBefore = emptyLines();
    QTest::mouseClick(client->btnDownloader, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    EXPECT_EQ(TreeOf(root()), files) << text().toStdString();
    EXPECT_EQ(unreadLines(closed->Path), 2) << text().toStdString();
    EXPECT_EQ(emptyLines(), emptyBefore + 1) << text().toStdString();

    // The folders were entered to be listed; the session is back in its
    // own folder, as its PWD says.
    window->engine->sendKeepAlive();
    EXPECT_EQ(window->engine->connection().ServerCurrentDir, serverDir) << text().toStdString();
    EXPECT_TRUE(lines().filter(QRegularExpression(QStringLiteral("ende +LIST "))).isEmpty()) << text().toStdString();
}

// The project's option "'LIST -a' statt 'LIST' verwenden": the folder is
// entered all the same, and "LIST -a" goes without a path and shows the
// hidden files.
TEST_P(ClientListings, ListAllShowsHiddenFilesOfAFolderNamedLikeAPattern)
{
    QStringList server = ListingServerSettings(GetParam());
    if (server.isEmpty() || !makeServerFolder(QStringLiteral("fx_listall")))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server)";
    ASSERT_TRUE(storeProject(server << QStringLiteral("lista=true")));
    putServer(QStringLiteral("über uns [alt]/.htaccess"), "Require all denied\n");
    putServer(QStringLiteral("über uns [alt]/index.htm"), "<html/>\n");
    createWindow();
    ASSERT_TRUE(startWithF9()) << text().toStdString();
    TMyTreeNode* folder = child(rootNode(), QStringLiteral("über uns [alt]"));
    ASSERT_NE(folder, nullptr) << text().toStdString();
    clickNode(folder);
    QStringList shown = captions(client->lvRemoteFiles);
    shown.sort();
    EXPECT_EQ(shown, (QStringList{QStringLiteral(".htaccess"), QStringLiteral("index.htm")})) << text().toStdString();
    EXPECT_FALSE(lines().filter(QRegularExpression(QStringLiteral("ende +LIST -a$"))).isEmpty()) << text().toStdString();
    EXPECT_TRUE(lines().filter(QRegularExpression(QStringLiteral("ende +LIST -a "))).isEmpty()) << text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientListings, ::testing::ValuesIn(kListingServers),
                         [](const ::testing::TestParamInfo<ListingServer>& info) { return std::string(info.param.name); });
