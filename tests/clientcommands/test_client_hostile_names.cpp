// Server names that would climb out of the target folder or name a path
// ("../evil", "a/b", "..") or hold a line break are never used as local
// paths: a scripted server lists them beside one plain file, and every
// download way of the client writes that one file and nothing else; the
// protocol names each refused one escaped, in one line.
#include "ClientFixture.h"

#include "HostileFtp.h"
#include "LogReplies.h"

#include "transfer/FtpDirParser.h"

#include <QAction>
#include <QRegularExpression>

TEST(ClientHostileNames, NamesThatAreNoPlainNamesAreRefusedForDownload)
{
    HostileFtpServer server(QStringLiteral("evil-names"));
    ASSERT_FALSE(server.port().isEmpty());
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, server.port()))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    TestDir base;
    const QString target = base.path() + QStringLiteral("/ziel/tiefer");
    QDir().mkpath(target);
    const auto hostileRows = [] {
        std::vector<ClientListItem> rows;
        for (const char* name : {"../evil", "a/b", "..", "cr\rDELE victim.htm", "lf\nDELE victim.htm", "good.txt"})
            rows.push_back({QLatin1String(name), QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true});
        return rows;
    };
    w.panes.serverFolder = QStringLiteral("/dl");
    w.panes.serverFolders = {QStringLiteral("/dl")};
    const std::map<QString, QByteArray> onlyGood{{QStringLiteral("ziel/tiefer/good.txt"), "hello"}};

    // The selected files dropped on a local folder.
    w.panes.extraServerItems = hostileRows();
    w.commands().ShellTree2DragDrop(ClientPane::ServerList, target);
    EXPECT_EQ(TreeOf(base.path()), onlyGood) << w.protocolText().toStdString();
    EXPECT_TRUE(w.protocolText().contains(QStringLiteral("Ungültiger Name vom Server, nicht empfangen: ../evil")));
    // A line break in a refused name is shown escaped, in one line.
    for (const char* shown : {"cr\\x0dDELE victim.htm", "lf\\x0aDELE victim.htm"})
        EXPECT_EQ(w.window->protocol()
                      .ProtokollLines()
                      .filter(QStringLiteral("Ungültiger Name vom Server, nicht empfangen: ") + QLatin1String(shown))
                      .size(),
                  1)
            << VisibleText(w.protocolText());
    EXPECT_EQ(w.window->protocol().ProtokollLines().filter(QRegularExpression(QStringLiteral("[\r\n] *DELE victim"))),
              QStringList())
        << VisibleText(w.protocolText());

    // "Dateien empfangen" into the selected local folder.
    QFile::remove(target + QStringLiteral("/good.txt"));
    w.panes.extraServerItems = hostileRows();
    w.panes.localFolder = target;
    w.window->ApplicationEvents1Idle(); // the idle pass switches the command by the selection
    w.window->action(QStringLiteral("ActionClientDownload"))->trigger();
    EXPECT_EQ(TreeOf(base.path()), onlyGood);

    // The whole server folder walked and dropped: the walk keeps only plain names.
    w.panes.extraServerItems.clear();
    QFile::remove(target + QStringLiteral("/good.txt"));
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.commands().ShellTree2DragDrop(ClientPane::ServerTree, target);
    EXPECT_EQ(TreeOf(base.path()), (std::map<QString, QByteArray>{{QStringLiteral("ziel/tiefer/dl/good.txt"), "hello"}}))
        << w.protocolText().toStdString();
}

TEST(ClientHostileNames, EndlessFolderTreeIsWalkedOnlyToTheDepthBound)
{
    // Every folder of this server lists one more: the folder download stops
    // 64 steps down, says so with a "!" line and takes the files above.
    HostileFtpServer server(QStringLiteral("endless-tree"));
    ASSERT_FALSE(server.port().isEmpty());
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, server.port()))
        GTEST_SKIP() << "no test user (CTest fixture ftp_servers)";
    TestDir base;
    w.panes.serverFolder = QStringLiteral("/dl");
    w.panes.serverFolders = {QStringLiteral("/dl")};
    ScriptedAnswers yes({mres::Yes}, mres::No);
    w.commands().ShellTree2DragDrop(ClientPane::ServerTree, base.path());
    const auto files = TreeOf(base.path());
    EXPECT_EQ(files.size(), size_t(kMaxServerTreeDepth + 1)) << w.protocolText().toStdString();
    QString deepest = QStringLiteral("dl");
    for (int i = 0; i < kMaxServerTreeDepth; ++i)
        deepest += QStringLiteral("/tiefer");
    EXPECT_EQ(files.count(deepest + QStringLiteral("/index.htm")), 1u);
    EXPECT_TRUE(w.protocolText().contains(QStringLiteral("! Fehler Der Ordner /dl") + deepest.mid(2)
                                          + QStringLiteral("/tiefer liegt mehr als 64 Ebenen unter /dl")))
        << w.protocolText().toStdString();
}
