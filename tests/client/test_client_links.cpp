// Links and a folder the server lets its user enter but not read, on
// vsftpd, pure-ftpd, proftpd and sshd, through the two-pane client of the
// program's window: the project download ("&Downloader"), a server folder
// dropped on a local folder, and the folder size. A link to a folder is
// neither fetched nor walked: one line names it, and it is no error; a link
// to a file is fetched as the file, found with SIZE, never with CWD. The
// unreadable folder is a failed listing with a "!" line that shows the
// server's reply, where the server says so (proftpd lists it as empty and
// says nothing), and the folder size then says that its sum is only a lower
// bound. Only those replies tell: folder names and replies that merely hold
// their words are read.
#include "ClientFixture.h"
#include "HostileFtp.h"
#include "ListingTree.h"

#include "projects/GeneralTools.h"

#include "mainwindow/ClientCommands.h"

#include <QPushButton>

namespace {

struct LinkCase {
    ListingServer server;
    // What the "!" line of the unreadable folder shows of the server's
    // reply; nullptr where the server gives no sign of the failure.
    const char* unreadReply;
};

const LinkCase kLinkCases[] = {
    {kListingServers[0], "226 Transfer done (but failed to open directory)."},
    {kListingServers[1], "226-Sorry, we were unable to read [.]"},
    {kListingServers[2], nullptr},
    {{"sftp", "sshd", "SSH_HOST", "SSH_PORT", "3"}, "Zugriff verweigert (SFTP server: Permission denied)"},
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.server.name;
}

class ClientLinks : public ::testing::TestWithParam<LinkCase>, public ClientFixture {
protected:
    QStringList linesFrom(int first) const { return window->protocol().ProtokollLines().mid(first); }
    int lineCount() const { return int(window->protocol().ProtokollLines().size()); }
    QString text() const { return window->protocol().ProtokollLines().join(QLatin1Char('\n')); }
    static QStringList errorLines(const QStringList& lines)
    {
        QStringList out;
        for (const QString& line : lines)
            if (Protocol::IsErrorLine(line))
                out << line;
        return out;
    }
    // The "!" line that names the unreadable folder with the server's reply.
    QString unreadLine() const
    {
        return QStringLiteral("Der Ordner ") + serverDir + QLatin1Char('/') + kUnreadableFolder
               + QStringLiteral(" konnte nicht gelesen werden: ") + QString::fromUtf8(GetParam().unreadReply);
    }
    // The lines (of `lines`) that leave out the link `relative` as a link to a folder.
    QStringList linkLines(const QStringList& lines, const QString& relative) const
    {
        return lines.filter(QStringLiteral("Verweis auf einen Ordner, nicht empfangen: ") + serverDir + QLatin1Char('/')
                            + relative);
    }
    // The text of the box that "Wieviel Platz belegt dieser Ordner?" of the
    // folder node `node` shows.
    QString folderSizeText(TMyTreeNode* node)
    {
        clickNode(node);
        const size_t asked = boxes.asked().size();
        client->iFolderSize->trigger();
        EXPECT_GT(boxes.asked().size(), asked);
        return boxes.asked().size() > asked ? boxes.asked().back().message : QString();
    }
    // Checks the lines one command wrote: the unreadable folder's "!" line
    // where the server says so and no other error, and the folder links it
    // met, each once and none as an error.
    void expectLines(const QStringList& lines, bool readsUnreadable, const QStringList& links, int errorsBefore) const
    {
        const QStringList errors = errorLines(lines);
        const bool named = readsUnreadable && GetParam().unreadReply;
        ASSERT_EQ(errors.size(), named ? 1 : 0) << errors.join(QLatin1Char('\n')).toStdString();
        if (named)
            EXPECT_TRUE(errors.first().endsWith(unreadLine())) << errors.first().toStdString();
        EXPECT_EQ(window->protocol().ErrorCount(), errorsBefore + (named ? 1 : 0));
        for (const QString& link : kFolderLinks) {
            const QStringList found = linkLines(lines, link);
            EXPECT_EQ(found.size(), links.contains(link) ? 1 : 0) << link.toStdString() << "\n" << text().toStdString();
            for (const QString& line : found)
                EXPECT_FALSE(Protocol::IsErrorLine(line)) << line.toStdString();
        }
    }
};

} // namespace

TEST_P(ClientLinks, FolderLinksAreLeftOutByNameAndAnUnreadableFolderFailsWithTheServersReply)
{
    const QStringList server = ListingServerSettings(GetParam().server);
    if (server.isEmpty() || !makeServerFolder(QStringLiteral("fx_links")))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server, ssh_server)";
    ASSERT_TRUE(storeProject(server));
    ASSERT_TRUE(WriteLinkTree(serverDir, userName));
    createWindow();
    ASSERT_TRUE(startWithF9()) << text().toStdString();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text().toStdString();
    ASSERT_EQ(top->Path, serverDir);

    // The project download of the top: the plain files and the file behind
    // the link to a file, nothing of the folder links (one line each).
    clickNode(top);
    int first = lineCount();
    int errors = window->protocol().ErrorCount();
    QTest::mouseClick(client->btnDownloader, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    EXPECT_EQ(TreeOf(root()), LinkTreeDownload()) << text().toStdString();
    expectLines(linesFrom(first), true, kFolderLinks, errors);
    // A link is asked with SIZE first: the link to a file answers it and is
    // never tried with CWD (pure-ftpd answers each refused CWD of a session
    // later than the one before); a link to a folder is still entered.
    if (QLatin1String(GetParam().server.usever) != QLatin1String("3")) {
        const QStringList sent = linesFrom(first);
        const QString fileLink = serverDir + QLatin1Char('/') + kFileLink;
        EXPECT_TRUE(sent.filter(QStringLiteral("CWD ") + fileLink).isEmpty()) << text().toStdString();
        EXPECT_FALSE(sent.filter(QStringLiteral("SIZE ") + fileLink).isEmpty()) << text().toStdString();
        EXPECT_FALSE(sent.filter(QStringLiteral("CWD ") + serverDir + QStringLiteral("/ordner-verweis")).isEmpty())
            << text().toStdString();
    }

    // The folder "ordner" dropped on a local folder: its file, not the link
    // that leads back into it.
    TMyTreeNode* ordner = child(top, QStringLiteral("ordner"));
    ASSERT_NE(ordner, nullptr) << text().toStdString();
    clickNode(ordner);
    const QString dropped = prog.path() + QStringLiteral("/abgelegt");
    ASSERT_TRUE(QDir().mkpath(dropped));
    first = lineCount();
    errors = window->protocol().ErrorCount();
    window->clientCommands().ShellTree2DragDrop(ClientPane::ServerTree, dropped);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    const std::map<QString, QByteArray> droppedFiles{{kFileLinkTarget, LinkTreeDownload().at(kFileLinkTarget)}};
    EXPECT_EQ(TreeOf(dropped), droppedFiles) << text().toStdString();
    expectLines(linesFrom(first), false, {QStringLiteral("ordner/selbst")}, errors);

    // The folder size of the top counts the files it reads and the link to
    // a file as that file (never the listed length of its target's name),
    // no link to a folder; where the server said that a folder could not be
    // read, the box says that the sum lacks it.
    first = lineCount();
    errors = window->protocol().ErrorCount();
    const auto files = LinkTreeDownload();
    const qint64 bytes = files.at(QStringLiteral("index.htm")).size() + 2 * files.at(kFileLinkTarget).size();
    const QString partial = QStringLiteral("Dieser Ordner belegt mindestens ") + SizeToText64(bytes)
                            + QStringLiteral("\n1 Ordner konnte nicht gelesen werden (siehe Protokoll).");
    EXPECT_EQ(folderSizeText(top).toStdString(),
              (GetParam().unreadReply ? partial : QStringLiteral("Dieser Ordner belegt ") + SizeToText64(bytes))
                  .toStdString())
        << text().toStdString();
    expectLines(linesFrom(first), true, {}, errors);
    // A tree read whole says its sum alone.
    EXPECT_EQ(folderSizeText(ordner).toStdString(),
              (QStringLiteral("Dieser Ordner belegt ") + SizeToText64(files.at(kFileLinkTarget).size())).toStdString())
        << text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ClientLinks, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) { return std::string(info.param.server.name); });

namespace {

// The files of the scripted server's mode "unread-lookalikes" (path below
// "/" → content: its own path from "/" and a line end).
std::map<QString, QByteArray> LookalikeTreeFiles()
{
    const QString first = QStringLiteral("failed to open directory");
    const QStringList folders{first, first + QStringLiteral("/unable to read [x] failed to open directory"),
                              QStringLiteral("Sorry, we were unable to read [.]")};
    QStringList paths{QStringLiteral("index.htm"), QStringLiteral("impressum.htm")};
    for (const QString& folder : folders)
        for (int i = 1; i <= 10; ++i)
            paths << folder + QStringLiteral("/seite%1.htm").arg(i, 2, 10, QLatin1Char('0'));
    std::map<QString, QByteArray> files;
    for (const QString& path : paths)
        files[path] = QStringLiteral("/%1\n").arg(path).toUtf8();
    return files;
}

class ClientUnreadLookalikes : public ::testing::TestWithParam<const char*>, public ClientFixture {};

} // namespace

// A server whose folder names hold the words of the replies that say a
// folder could not be read, and whose 226 names the folder ("path") or
// carries a line about its welcome file ("welcome"): the project download
// brings every file and writes no "!" line.
TEST_P(ClientUnreadLookalikes, ProjectDownloadBringsEveryFile)
{
    HostileFtpServer server(QStringLiteral("unread-lookalikes:") + QLatin1String(GetParam()));
    ASSERT_FALSE(server.port().isEmpty());
    useAccount(QStringLiteral("anonymous"), QStringLiteral("gast"));
    ASSERT_TRUE(storeProject({QStringLiteral("url=127.0.0.1"), QStringLiteral("port=") + server.port(),
                              QStringLiteral("usever=1")}));
    createWindow();
    const auto text = [this] { return window->protocol().ProtokollLines().join(QLatin1Char('\n')).toStdString(); };
    ASSERT_TRUE(startWithF9()) << text();
    TMyTreeNode* top = rootNode();
    ASSERT_NE(top, nullptr) << text();
    clickNode(top);
    const int errors = window->protocol().ErrorCount();
    QTest::mouseClick(client->btnDownloader, Qt::LeftButton);
    ASSERT_TRUE(WaitUntil([&] { return !window->engine->isRunning(); }));
    settle();
    const auto files = LookalikeTreeFiles();
    ASSERT_EQ(files.size(), 32u);
    EXPECT_EQ(TreeOf(root()), files) << text();
    EXPECT_EQ(window->protocol().ErrorCount(), errors) << text();
}

INSTANTIATE_TEST_SUITE_P(Replies, ClientUnreadLookalikes, ::testing::Values("path", "welcome"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });
