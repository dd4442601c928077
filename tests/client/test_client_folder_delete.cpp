// "Ordner löschen" in the two-pane client of the program's window removes
// the server folder and never what a link in it leads to: on vsftpd,
// pure-ftpd, proftpd and sshd, which list a link as a link (also one whose
// name holds " -> "), and on a proftpd with
// "ShowSymlinks off", which lists a link to a folder as a folder and tells
// it apart only by its MLST facts. There a link shown as a folder node is
// removed as a link when it is the folder deleted. After each delete the
// panes show what the server holds: the folder that held the deleted one,
// or, where the tree's root was deleted, the root's parent.
#include "ClientFixture.h"
#include "HostileFtp.h"
#include "ListingTree.h"
#include "TempDir.h"

#include <QLabel>

namespace {

struct DeleteCase {
    ListingServer server;
    // Whether the server lists a link to a folder as a folder.
    bool linksAsFolders;
};

const DeleteCase kDeleteCases[] = {
    {kListingServers[0], false},
    {kListingServers[1], false},
    {kListingServers[2], false},
    {{"proftpd_nolinks", "proftpd", "PROFTPD_HOST", "PROFTPD_NOLINKS_PORT"}, true},
    {{"sftp", "sshd", "SSH_HOST", "SSH_PORT", "3"}, false},
};

void PrintTo(const DeleteCase& c, std::ostream* os)
{
    *os << c.server.name;
}

// The sibling folder the links lead to, and its files.
const QString kOutside = QStringLiteral("draussen");
std::map<QString, QByteArray> OutsideFiles()
{
    return {{kOutside + QStringLiteral("/1.htm"), "eins"},
            {kOutside + QStringLiteral("/2.htm"), "zwei"},
            {kOutside + QStringLiteral("/3.htm"), "drei"}};
}

class ClientFolderDelete : public ::testing::TestWithParam<DeleteCase>, public ClientFixture {
protected:
    QString text() const { return window->protocol().ProtokollLines().join(QLatin1Char('\n')); }
    QString serverPath(const QString& relative) const { return serverDir + QLatin1Char('/') + relative; }
    // "Ordner löschen" of the folder node `node`, answered with "Ja".
    void deleteFolder(TMyTreeNode* node)
    {
        clickNode(node);
        const size_t asked = boxes.asked().size();
        window->action(QStringLiteral("ActionrmDir"))->trigger();
        ASSERT_EQ(boxes.asked().size(), asked + 1);
        EXPECT_TRUE(boxes.asked()[asked].message.endsWith(
            QStringLiteral("Sollen die Ordner auf dem Server wirklich gelöscht werden ?")));
        ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
        settle();
    }
};

} // namespace

TEST_P(ClientFolderDelete, DeletesTheFolderAndNothingALinkInItLeadsTo)
{
    const QStringList server = ListingServerSettings(GetParam().server);
    if (server.isEmpty() || !makeServerFolder(QStringLiteral("fx_folderdel")))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server, ssh_server)";
    ASSERT_TRUE(storeProject(server));
    //   weg/seite.htm, weg/unter/tief.htm   the folder deleted
    //   weg/verweis -> ../draussen          a link in it to its sibling
    //   weg/"pfeil -> draussen" -> ../draussen  one whose name holds an arrow
    //   draussen/1.htm … 3.htm              the sibling, which stays whole
    //   verweis-oben -> draussen            a link beside them
    const std::map<QString, QByteArray> outside = OutsideFiles();
    for (const auto& [path, bytes] : outside)
        putServer(path, bytes);
    putServer(QStringLiteral("weg/seite.htm"), "seite");
    putServer(QStringLiteral("weg/unter/tief.htm"), "tief");
    ASSERT_TRUE(QFile::link(QStringLiteral("../") + kOutside, serverPath(QStringLiteral("weg/verweis"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("../") + kOutside, serverPath(QStringLiteral("weg/pfeil -> draussen"))));
    ASSERT_TRUE(QFile::link(kOutside, serverPath(QStringLiteral("verweis-oben"))));
    giveToUser();
    createWindow();
    ASSERT_TRUE(startWithF9()) << text().toStdString();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text().toStdString();
    const int errors = window->protocol().ErrorCount();

    TMyTreeNode* weg = child(top, QStringLiteral("weg"));
    ASSERT_NE(weg, nullptr) << text().toStdString();
    deleteFolder(weg);
    EXPECT_EQ(TreeOf(serverDir), outside) << text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(serverPath(QStringLiteral("weg")))) << text().toStdString();
    EXPECT_EQ(child(rootNode(), QStringLiteral("weg")), nullptr);
    // The panes show the folder that held it, not the deleted folder's files.
    EXPECT_FALSE(captions(client->lvRemoteFiles).contains(QStringLiteral("seite.htm")))
        << captions(client->lvRemoteFiles).join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(client->SelectedServerPath(), rootNode()->Path);

    // The link beside them is a folder node only where the server lists it
    // as a folder; deleted there, it goes as a link.
    TMyTreeNode* link = child(rootNode(), QStringLiteral("verweis-oben"));
    ASSERT_EQ(link != nullptr, GetParam().linksAsFolders) << text().toStdString();
    if (link) {
        deleteFolder(link);
        EXPECT_FALSE(QFileInfo(serverPath(QStringLiteral("verweis-oben"))).isSymLink()) << text().toStdString();
        EXPECT_EQ(child(rootNode(), QStringLiteral("verweis-oben")), nullptr);
    }
    EXPECT_EQ(TreeOf(serverDir), outside) << text().toStdString();
    EXPECT_EQ(window->protocol().ErrorCount(), errors) << text().toStdString();
    EXPECT_EQ(window->protocol().ProtokollLines().filter(QStringLiteral("SSH meldet Fehler")), QStringList())
        << text().toStdString();

    // The tree's root folder itself: the panes move to its parent and list
    // it, and show neither the folder nor its files.
    const QString rootPath = rootNode()->Path;
    const QString parent = rootPath.left(rootPath.lastIndexOf(QLatin1Char('/')));
    ASSERT_FALSE(parent.isEmpty()) << rootPath.toStdString();
    clickNode(rootNode());
    ASSERT_TRUE(childCaptions(rootNode()).contains(kOutside));
    deleteFolder(rootNode());
    EXPECT_FALSE(QFileInfo::exists(serverDir)) << text().toStdString();
    ASSERT_NE(rootNode(), nullptr) << text().toStdString();
    EXPECT_EQ(rootNode()->Path, parent) << text().toStdString();
    EXPECT_EQ(child(rootNode(), QFileInfo(serverDir).fileName()), nullptr) << text().toStdString();
    EXPECT_EQ(client->acLabelServer->text().section(QStringLiteral("  Ordner: "), 1), parent);
    for (const QString& gone : {kOutside, QStringLiteral("verweis-oben")})
        EXPECT_FALSE(captions(client->lvRemoteFiles).contains(gone)) << gone.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientFolderDelete, ::testing::ValuesIn(kDeleteCases),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) {
                             return std::string(info.param.server.name);
                         });

namespace {
class ClientFolderDeleteFacts : public ::testing::Test, public ClientFixture {};
} // namespace

// A server that offers MLST and answers it without facts (a 250 with no
// facts line) tells nothing of what it lists as a folder: the folder delete
// does not enter it, deletes nothing it leads to, and says so in a "!" line;
// the folder stays.
TEST_F(ClientFolderDeleteFacts, FactlessMlstReplyLeavesTheFolderAndWhatItLeadsTo)
{
    TestDir logs;
    const QString log = logs.file(QStringLiteral("server.log"));
    HostileFtpServer server(QStringLiteral("mlst-no-facts"), {}, log);
    ASSERT_FALSE(server.port().isEmpty());
    useAccount(QStringLiteral("anonymous"), QStringLiteral("gast"));
    ASSERT_TRUE(storeProject({QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + server.port(),
                                QStringLiteral("usever=1")}));
    createWindow();
    const auto text = [&] { return window->protocol().ProtokollLines().join(QLatin1Char('\n')).toStdString(); };
    ASSERT_TRUE(startWithF9()) << text();
    TMyTreeNode* link = child(rootNode(), QStringLiteral("verweis"));
    ASSERT_NE(link, nullptr) << text();
    clickNode(link);
    const int lines = int(window->protocol().ProtokollLines().size());
    const size_t asked = boxes.asked().size();
    window->action(QStringLiteral("ActionrmDir"))->trigger();
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    ASSERT_GT(boxes.asked().size(), asked);
    EXPECT_TRUE(boxes.asked()[asked].message.endsWith(
        QStringLiteral("Sollen die Ordner auf dem Server wirklich gelöscht werden ?")));

    QFile served(log);
    const QByteArray deletes = served.open(QIODevice::ReadOnly) ? served.readAll() : QByteArray();
    EXPECT_FALSE(deletes.contains("struck DELE")) << deletes.toStdString() << text();
    EXPECT_NE(child(rootNode(), QStringLiteral("verweis")), nullptr) << text();
    const QStringList written = window->protocol().ProtokollLines().mid(lines);
    const QStringList unchecked = written.filter(QStringLiteral("Der Ordner /verweis konnte nicht geprüft werden: "));
    ASSERT_EQ(unchecked.size(), 1) << text();
    EXPECT_TRUE(Protocol::IsErrorLine(unchecked.first())) << text();
    // The folder was never entered.
    EXPECT_TRUE(written.filter(QRegularExpression(QStringLiteral("ende +CWD /verweis"))).isEmpty()) << text();
}
