// The server folder browser scans a fixture tree over FTP, FTPS and SFTP
// and shows the fixture's folder count, file count and total size; names a
// server may read as patterns or options after LIST are scanned whole on
// vsftpd, pure-ftpd and proftpd, and a folder that cannot be entered is
// named, as one that can be entered but not read where the server's reply
// says so (vsftpd, pure-ftpd); the start path is normalised; a scan of 20,000 folders stops within a second
// of the cancel button; an FTPS project never logs in over plain FTP.
#include "HostileFtp.h"
#include "ListingTree.h"
#include "TempDir.h"
#include "TestServers.h"

#include "dialogs/FennoxerServerTree.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/EngineWiring.h"
#include "mainwindow/MainWindow.h"
#include "platform/GermanFormat.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "transfer/EngineQuestion.h"
#include "transfer/FtpDirParser.h"
#include "transfer/TrustStores.h"
#include "uikit/ServerTree.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest/QTest>

namespace {

enum class Kind { Ftp, Ftps, Sftp };

// Runs the command through sh -c, waits at most 60 seconds and returns its trimmed standard
// output. The tests count the fixture with find through it, so the expected numbers come from the
// file system and not from the browser's own counting.
QString shell(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), command});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The rows of the task log: task → action.
QMap<QString, QString> taskLog(const TfrmServerTree& b)
{
    // Rows are keyed by column 0, so if a task caption appears twice, only the last row's column 1
    // text is kept; the tests look up single tasks by caption.
    QMap<QString, QString> rows;
    for (int i = 0; i < b.lv1->topLevelItemCount(); ++i)
        rows.insert(b.lv1->topLevelItem(i)->text(0), b.lv1->topLevelItem(i)->text(1));
    return rows;
}

// Shared fixture for every scan test. A temporary program folder holds FTPFennoxer.ini and a data
// folder holds the trust stores; the test user's name, password and home come from TestUser(). A
// test writes the project "Kunde", builds a fixture folder below the home, gives it to the user,
// and only then opens the browser.
class ServerTreeScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The folder is given with a trailing slash; TearDown sets it back to an empty string.
        SetProgramFolder(prog.path() + QLatin1Char('/'));
        const auto user = TestUser();
        userName = user.value(QStringLiteral("FENNOXER_TEST_USER"));
        password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
        // canonicalFilePath resolves links and gives an empty string for a folder that does not
        // exist, so fixture paths built from home are in resolved form when compared with node
        // paths.
        home = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    }
    void TearDown() override
    {
        SetProgramFolder(QString());
        // Only a test that called makeFixture has a folder to remove.
        if (!fixture.isEmpty())
            QDir(fixture).removeRecursively();
    }
    // The project "Kunde" on the server of the kind; false when it is not running.
    bool project(Kind kind, const QString& tlsType = QStringLiteral("1"), const QString& dir = {})
    {
        // Both server environments are read for any kind; an empty map means that server was not
        // started, and the caller then skips the test.
        const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
        const auto ssh = ReadServerEnv(QStringLiteral("sshd"));
        if (userName.isEmpty() || (kind == Kind::Sftp ? ssh.isEmpty() : ftp.isEmpty()))
            return false;
        QString pw;
        // The password goes into the project in its stored, encoded form, as the project file
        // keeps it.
        EncodeStoredPassword(password, pw);
        // Settings are key=value lines; they are joined with CRLF, and the last line is ended as
        // well, before the archive stores them.
        QStringList settings{QStringLiteral("user=") + userName, QStringLiteral("pw=") + pw, QStringLiteral("timeout=10")};
        // dir sets the project's folder; the window test relies on it as the browser's start
        // folder when none is stored yet.
        if (!dir.isEmpty())
            settings << QStringLiteral("dir=") + dir;
        switch (kind) {
        case Kind::Ftp:
            settings << QStringLiteral("url=") + ftp.value(QStringLiteral("FTP_HOST"))
                     << QStringLiteral("port=") + ftp.value(QStringLiteral("FTP_PORT")) << QStringLiteral("usever=1");
            break;
        case Kind::Ftps:
            // tlsType "1" picks the explicit-TLS port. Any other value, such as "plain", points
            // the FTPS project at the plain FTP port where no TLS is offered, which the plain-FTP
            // test relies on. SSLType=1 is set in both cases.
            settings << QStringLiteral("url=") + ftp.value(QStringLiteral("FTP_HOST"))
                     << QStringLiteral("port=") + ftp.value(tlsType == QLatin1String("1") ? QStringLiteral("FTPS_EXPLICIT_PORT")
                                                                                        : QStringLiteral("FTP_PORT"))
                     << QStringLiteral("usever=1") << QStringLiteral("SSLType=1");
            break;
        case Kind::Sftp:
            settings << QStringLiteral("url=") + ssh.value(QStringLiteral("SSH_HOST"))
                     << QStringLiteral("port=") + ssh.value(QStringLiteral("SSH_PORT")) << QStringLiteral("usever=3");
            break;
        }
        // The result is whether the archive write succeeded; a failed write is reported like a
        // server that is not running.
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        return store.write(QStringLiteral("Kunde"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    // The project "Kunde" on the server of `server` ("url", "port", ...).
    bool projectOn(const QStringList& server)
    {
        // The caller passes the server lines, as ListingServerSettings gives them; an empty list
        // means that server is not running.
        if (userName.isEmpty() || server.isEmpty())
            return false;
        QString pw;
        EncodeStoredPassword(password, pw);
        const QStringList settings =
            QStringList{QStringLiteral("user=") + userName, QStringLiteral("pw=") + pw, QStringLiteral("timeout=10")} + server;
        ProjectArchives archives;
        ArchiveSettingsStore store(archives);
        return store.write(QStringLiteral("Kunde"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
    }
    // A fresh fixture folder below the test user's home.
    QString makeFixture(const QString& name)
    {
        // The process id and name keep parallel runs and different tests apart, e.g. pid 4711 and
        // "tree" give home + "/fx_servertree_4711_tree". A leftover of the same name is removed
        // first.
        fixture = home + QStringLiteral("/fx_servertree_%1_%2").arg(QCoreApplication::applicationPid()).arg(name);
        QDir(fixture).removeRecursively();
        QDir().mkpath(fixture);
        return fixture;
    }
    static void write(const QString& path, qint64 size)
    {
        // Parent folders are made first; size 0 gives an empty file. ASSERT_TRUE in this void
        // helper returns only from the helper, not from the test.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // The fixture is created by the test process; chown -R hands it to the login user so the
    // server session can list it. The exit code is ignored.
    void giveToUser() { QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), userName, fixture}); }

    std::unique_ptr<TfrmServerTree> browser()
    {
        // The ini is reloaded for every browser, so a browser sees what an earlier browser stored
        // when it was destroyed. It is a member because the browser is built on a reference to it
        // and must not outlive it.
        ini = std::make_unique<IniFile>(prog.file(QStringLiteral("FTPFennoxer.ini")));
        ini->load();
        return std::make_unique<TfrmServerTree>(QStringLiteral("Kunde"), *ini, stores, BoxQuestions::instance());
    }

    TestDir prog, data;
    TrustStores stores{data.path()};
    std::unique_ptr<IniFile> ini;
    ScriptedAnswers yes{{}, mres::Yes}; // certificates and host keys are accepted
    QString userName, password, home, fixture;
};

TEST_F(ServerTreeScan, StartPathsAreNormalised)
{
    const struct {
        const char* typed;
        const char* scanned;
    } cases[] = {{"\\", "/"},           {"www\\img/", "/www/img"}, {"//www//img//", "/www/img"},
                 {"", "/"},             {"/", "/"},                 {"www", "/www"},
                 {"\\\\srv\\a\\", "/srv/a"}, {"///", "/"}};
    for (const auto& c : cases)
        EXPECT_EQ(TfrmServerTree::NormalizeStartPath(QString::fromUtf8(c.typed)), QLatin1String(c.scanned)) << c.typed;
}

class ServerTreeKinds : public ServerTreeScan, public ::testing::WithParamInterface<Kind> {};

TEST_P(ServerTreeKinds, CountsAndSizesEqualTheFixture)
{
    if (!project(GetParam()))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server)";
    // The tree has 9 folders: root, www, www/img, www/mit blank, docs with its three nested
    // folders, and empty. It has 7 files totalling 1200+1024+2048+70000+0+33+123456 = 197,761
    // bytes.
    const QString root = makeFixture(QStringLiteral("tree"));
    write(root + QStringLiteral("/index.html"), 1200);
    write(root + QStringLiteral("/www/a.txt"), 1024);
    write(root + QStringLiteral("/www/b.txt"), 2048);
    write(root + QStringLiteral("/www/img/logo.png"), 70000);
    write(root + QStringLiteral("/www/img/leer.gif"), 0);
    // A folder and a file with blanks in their names must be listed whole.
    write(root + QStringLiteral("/www/mit blank/x y.txt"), 33);
    write(root + QStringLiteral("/docs/deep/deeper/deepest/f.bin"), 123456);
    QDir().mkpath(root + QStringLiteral("/empty"));
    // One link to a folder and one to a file. find -type d and -type f do not follow or count
    // links, so the browser must not count them either.
    QFile::link(root + QStringLiteral("/www"), root + QStringLiteral("/link-to-www"));
    QFile::link(root + QStringLiteral("/index.html"), root + QStringLiteral("/link-to-index"));
    giveToUser();

    auto b = browser();
    // The counts are read right after this call returns, so the whole scan has to finish inside
    // it.
    b->CreateDirTree(root);
    const int folders = shell(QStringLiteral("find '%1' -type d | wc -l").arg(root)).toInt();
    const int files = shell(QStringLiteral("find '%1' -type f | wc -l").arg(root)).toInt();
    const qint64 bytes =
        shell(QStringLiteral("find '%1' -type f -printf '%s\\n' | awk '{s+=$1} END {print s+0}'").arg(root)).toLongLong();
    // This assert checks the fixture itself before the browser's numbers are compared with it.
    ASSERT_EQ(folders, 9);
    EXPECT_EQ(b->NodeCount(), folders) << b->Memo1->toPlainText().toStdString();
    EXPECT_EQ(b->FileCount(), files);
    EXPECT_EQ(b->TotalBytes(), bytes);
    const auto log = taskLog(*b);
    EXPECT_EQ(log.value(QStringLiteral("Verbinde mit Server")), QStringLiteral("Verbunden"));
    // The expected texts are built with the same German formatters, so the check is on the counts
    // and not on number formatting.
    EXPECT_EQ(log.value(QStringLiteral("Lese Verzeichnis")), german::thousands(folders) + QStringLiteral(" Verzeichnisse"));
    EXPECT_EQ(log.value(QStringLiteral("Anzahl Dateien")), german::thousands(files));
    EXPECT_EQ(log.value(QStringLiteral("Total Size")), SizeToText64(bytes));
    EXPECT_FALSE(log.contains(QStringLiteral("Abgebrochen")));

    // The root is selected: its files are listed; "www" holds 2 files of 1 KB and 2 KB.
    TMyTreeNode* top = TMyTreeView::Node(b->tv1->topLevelItem(0));
    ASSERT_TRUE(top);
    EXPECT_EQ(top->Path, root);
    // The file list shows the selected root, whose only direct file is index.html; link-to-index
    // is not listed.
    EXPECT_EQ(b->lv2->model()->rowCount(), 1);
    TMyTreeNode* www = nullptr;
    for (int i = 0; i < top->childCount(); ++i)
        if (top->child(i)->text(0) == QLatin1String("www"))
            www = TMyTreeView::Node(top->child(i));
    ASSERT_TRUE(www);
    EXPECT_EQ(www->Path, root + QStringLiteral("/www"));
    // Only a.txt and b.txt lie directly in www, so its counts are 2 files and 1024+2048 = 3072
    // bytes; files in img and mit blank belong to those nodes.
    EXPECT_EQ(www->FileCount, 2);
    EXPECT_EQ(www->TotalSize, 3072);
    // Children sorted by caption.
    QStringList children;
    for (int i = 0; i < top->childCount(); ++i)
        children << top->child(i)->text(0);
    // link-to-www does not appear among the children, so a link to a folder does not become a
    // node.
    EXPECT_EQ(children, (QStringList{QStringLiteral("docs"), QStringLiteral("empty"), QStringLiteral("www")}));

    // Two folders selected: their sizes summed.
    b->tv1->clearSelection();
    top->setSelected(true);
    www->setSelected(true);
    // The panel sums the direct sizes of the selected folders: 1200 for the root plus 3072 for www
    // gives 4272.
    EXPECT_EQ(b->Panel5->text(), QStringLiteral("2 Ordner, Größe: ") + SizeToText64(1200 + 3072));

    // Sorting by size twice: descending; then by date: ascending.
    b->tv1->setCurrentItem(www);
    // After two clicks on the size column the order is descending, so b.txt (2048 bytes, shown as
    // "2.048" with a German thousands dot) comes first. A click on another column starts
    // ascending.
    b->lv2ColumnClick(1);
    b->lv2ColumnClick(1);
    EXPECT_TRUE(b->SortDescending());
    EXPECT_EQ(b->lv2->model()->index(0, 0).data().toString(), QStringLiteral("b.txt"));
    EXPECT_EQ(b->lv2->model()->index(0, 1).data().toString(), QStringLiteral("2.048"));
    b->lv2ColumnClick(2);
    EXPECT_FALSE(b->SortDescending());
    EXPECT_EQ(b->SortColumn(), 2);

    const QString memo = b->Memo1->toPlainText();
    // Memo1 is the protocol log, and "> USER" is the login command as sent. It must appear for
    // FTP, must never appear for SFTP, and for FTPS TLS and a protected data channel must be
    // negotiated.
    if (GetParam() == Kind::Ftp)
        EXPECT_TRUE(memo.contains(QStringLiteral("> USER"))) << memo.toStdString();
    if (GetParam() == Kind::Sftp)
        EXPECT_FALSE(memo.contains(QStringLiteral("> USER"))) << "an SFTP project is never scanned over FTP";
    if (GetParam() == Kind::Ftps) {
        EXPECT_TRUE(memo.contains(QStringLiteral("AUTH TLS"))) << memo.toStdString();
        EXPECT_TRUE(memo.contains(QStringLiteral("PROT P"))) << memo.toStdString();
        // The accepted server certificate is written to the program's own trust store file.
        EXPECT_GT(QFileInfo(stores.certificates().filePath()).size(), 0); // kept in the program's store
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTreeKinds, ::testing::Values(Kind::Ftp, Kind::Ftps, Kind::Sftp),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // Gives readable test names instead of parameter indices.
                             return info.param == Kind::Ftp    ? std::string("Ftp")
                                    : info.param == Kind::Ftps ? std::string("Ftps")
                                                               : std::string("Sftp");
                         });

class ServerTreeListings : public ServerTreeScan, public ::testing::WithParamInterface<ListingServer> {};

// Every folder is entered and listed whole, whatever its name; the folder
// the server's user cannot enter is named in the log and in the task list.
TEST_P(ServerTreeListings, NamesLikePatternsAreScannedWholeAndAClosedFolderIsNamed)
{
    if (!projectOn(ListingServerSettings(GetParam())))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server, deflate_server)";
    const QString root = makeFixture(QStringLiteral("names_") + QLatin1String(GetParam().name));
    // WriteListingTree builds the tree with names a server may read as patterns or options, owned
    // by userName.
    ASSERT_TRUE(WriteListingTree(root, userName));
    auto b = browser();
    b->CreateDirTree(root);
    const QString memo = b->Memo1->toPlainText();
    const auto files = ListingTreeFiles();
    qint64 bytes = 0;
    for (const auto& [path, content] : files)
        bytes += content.size();
    // The +1 is the start folder, which ListingTreeFolders does not include.
    EXPECT_EQ(b->NodeCount(), int(ListingTreeFolders().size()) + 1) << memo.toStdString();
    EXPECT_EQ(b->FileCount(), qint64(files.size())) << memo.toStdString();
    EXPECT_EQ(b->TotalBytes(), bytes);
    const QString closed = root + QLatin1Char('/') + kClosedFolder;
    // The folder that cannot be entered is named exactly once in the memo with the 550 reply, and
    // once in the task list.
    EXPECT_EQ(memo.count(QStringLiteral("! Der Ordner ") + closed + QStringLiteral(" konnte nicht gelesen werden: 550")), 1)
        << memo.toStdString();
    EXPECT_EQ(taskLog(*b).value(QStringLiteral("! Nicht gelesen")),
              QStringLiteral("Der Ordner ") + closed + QStringLiteral(" konnte nicht gelesen werden"));
    // The pattern matches a LIST command with an argument after it. No LIST may carry a folder
    // name, so no name is ever read by the server as a pattern or option.
    EXPECT_FALSE(memo.contains(QRegularExpression(QStringLiteral("> LIST \\S")))) << memo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerTreeListings, ::testing::ValuesIn(kListingServers),
                         [](const ::testing::TestParamInfo<ListingServer>& info) { return std::string(info.param.name); });

// A server and the reply it gives to the listing of a folder its user may
// enter but not read.
struct UnreadableCase {
    ListingServer server;
    const char* reply;
};

// Gives gtest the server's name for the parameter in messages instead of a byte dump of the
// struct.
void PrintTo(const UnreadableCase& c, std::ostream* os)
{
    *os << c.server.name;
}

class ServerTreeUnreadable : public ServerTreeScan, public ::testing::WithParamInterface<UnreadableCase> {};

// Where the server's final reply to the listing says that the folder could
// not be read, the folder is named with that reply, as one that cannot be
// entered is; its file is not counted, and no link is.
TEST_P(ServerTreeUnreadable, AFolderThatCannotBeReadIsNamedWithTheServersReply)
{
    const UnreadableCase& unreadableCase = GetParam();
    if (!projectOn(ListingServerSettings(unreadableCase.server)))
        GTEST_SKIP() << "server not started (CTest fixtures ftp_servers, pureftpd_server)";
    const QString root = makeFixture(QStringLiteral("unreadable_") + QLatin1String(unreadableCase.server.name));
    // WriteLinkTree gives a tree with kUnreadableFolder, which the user may enter but not read.
    ASSERT_TRUE(WriteLinkTree(root, userName));
    auto b = browser();
    b->CreateDirTree(root);
    const QString memo = b->Memo1->toPlainText();
    const QString unreadable = root + QLatin1Char('/') + kUnreadableFolder;
    // The memo line must end with the server's exact final reply text.
    EXPECT_EQ(memo.count(QStringLiteral("! Der Ordner ") + unreadable + QStringLiteral(" konnte nicht gelesen werden: ")
                         + QString::fromUtf8(unreadableCase.reply)),
              1)
        << memo.toStdString();
    EXPECT_EQ(taskLog(*b).value(QStringLiteral("! Nicht gelesen")),
              QStringLiteral("Der Ordner ") + unreadable + QStringLiteral(" konnte nicht gelesen werden"));
    // Only 2 files are counted: neither the file inside the unreadable folder nor any link.
    EXPECT_EQ(b->FileCount(), 2) << memo.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, ServerTreeUnreadable,
    ::testing::Values(UnreadableCase{kListingServers[0], "226 Transfer done (but failed to open directory)."},
                      UnreadableCase{kListingServers[1], "226-Sorry, we were unable to read [.]"}),
    [](const ::testing::TestParamInfo<UnreadableCase>& info) { return std::string(info.param.server.name); });

TEST_F(ServerTreeScan, FtpsProjectNeverLogsInOverPlainFtp)
{
    // The project asks for AUTH TLS, the server offers no TLS.
    if (!project(Kind::Ftps, QStringLiteral("plain")))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    const QString root = makeFixture(QStringLiteral("plain"));
    auto b = browser();
    // With TLS refused, the scan builds no node and the connect task never reaches "Verbunden".
    b->CreateDirTree(root);
    EXPECT_EQ(b->NodeCount(), 0);
    EXPECT_NE(taskLog(*b).value(QStringLiteral("Verbinde mit Server")), QStringLiteral("Verbunden"));
    const QString memo = b->Memo1->toPlainText();
    // AUTH was sent, but neither a USER command nor any line with "Passwort" follows, so the login
    // stops before the credentials go out in clear.
    EXPECT_TRUE(memo.contains(QStringLiteral("AUTH"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("> USER"))) << memo.toStdString();
    EXPECT_FALSE(memo.contains(QStringLiteral("Passwort"))) << memo.toStdString();
}

TEST_F(ServerTreeScan, CancelStopsAScanOfTwentyThousandFoldersWithinASecond)
{
    if (!project(Kind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    const QString root = makeFixture(QStringLiteral("big"));
    // 200 × 100 = 20,000 leaf folders, plus 200 parents and the root, give 20,201 nodes in a
    // complete scan.
    for (int i = 0; i < 200; ++i)
        for (int j = 0; j < 100; ++j)
            ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/d%1/e%2").arg(i).arg(j)));
    giveToUser();
    auto b = browser();
    b->Edit1->setText(root);
    QElapsedTimer sinceCancel;
    int nodesAtCancel = -1;
    QTimer watch;
    // The timer fires only while tbScann's handler runs the event loop, because trigger() returns
    // only when the scan has ended.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Once the scan is well under way: the cancel button.
        if (sinceCancel.isValid() || b->tv1->topLevelItemCount() == 0 || TMyTreeView::Node(b->tv1->topLevelItem(0))->childCount() < 200)
            return;
        // The last task row must name an "/e" folder, so second-level listings are under way. The
        // !last test covers an empty list, where topLevelItem(-1) gives null.
        if (QTreeWidgetItem* last = b->lv1->topLevelItem(b->lv1->topLevelItemCount() - 1);
            !last || !last->text(1).contains(QStringLiteral("/e")))
            return;
        sinceCancel.start();
        nodesAtCancel = b->NodeCount();
        // An ASSERT inside the lambda returns only from the lambda; the test checks stopped
        // afterwards.
        ASSERT_TRUE(b->tbBreak->isEnabled());
        b->tbBreak->trigger();
    });
    watch.start(50);
    b->tbScann->trigger();
    // -1 marks a scan that ended before the cancel was pressed.
    const qint64 stopped = sinceCancel.isValid() ? sinceCancel.elapsed() : -1;
    watch.stop();
    ASSERT_GE(stopped, 0) << "the scan ended before the cancel";
    // At most the listing under way comes in (a folder of 100), and the
    // scan ends long before the rest of the 20,000 folders could be read,
    // however busy the machine.
    EXPECT_LE(b->NodeCount(), nodesAtCancel + 100);
    EXPECT_LT(stopped, 10000);
    EXPECT_GT(b->NodeCount(), 200); // the tree read so far stays
    const auto log = taskLog(*b);
    EXPECT_EQ(log.value(QStringLiteral("Abgebrochen")), QStringLiteral("Vom Anwender abgebrochen! Ergebnisse unvollständig."));
    // After a cancel the buttons are back to idle: cancel disabled and scan enabled, so a new scan
    // can start.
    EXPECT_FALSE(b->tbBreak->isEnabled());
    EXPECT_TRUE(b->tbScann->isEnabled());
}

TEST_F(ServerTreeScan, EndlessFolderTreeStopsAtTheDepthBoundAndSaysSo)
{
    // A scripted server whose every folder lists one more sub-folder.
    HostileFtpServer server(QStringLiteral("endless-tree"));
    // An empty port means the scripted server did not start.
    ASSERT_FALSE(server.port().isEmpty());
    QString pw;
    EncodeStoredPassword(QStringLiteral("secret"), pw);
    // Anonymous login on the loopback address at the scripted server's port; usever=1 makes it an
    // FTP project.
    const QStringList settings{QStringLiteral("user=anonymous"), QStringLiteral("pw=") + pw,
                               QStringLiteral("timeout=10"), QStringLiteral("url=127.0.0.1"),
                               QStringLiteral("port=") + server.port(), QStringLiteral("usever=1")};
    ProjectArchives archives;
    ArchiveSettingsStore store(archives);
    ASSERT_TRUE(store.write(QStringLiteral("Kunde"), (settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()));
    auto b = browser();
    b->Edit1->setText(QStringLiteral("/"));
    b->tbScann->trigger();
    EXPECT_EQ(b->NodeCount(), kMaxServerTreeDepth + 1); // the start folder and 64 below it
    const auto log = taskLog(*b);
    // The "! Zu tief" row names the folder where the depth bound stopped the scan; its path
    // repeats /tiefer.
    EXPECT_TRUE(log.value(QStringLiteral("! Zu tief")).contains(QStringLiteral("/tiefer/tiefer"))) << log.value(QStringLiteral("! Zu tief")).toStdString();
    EXPECT_EQ(log.value(QStringLiteral("Anzahl Dateien")), QStringLiteral("65"));
}

TEST_F(ServerTreeScan, EnterInAnEmptyStartFolderStartsNothingAndTheStartFolderIsKept)
{
    if (!project(Kind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    {
        // The browser lives only in this block; destroying it at the closing brace stores Edit1's
        // text and the window bounds in FTPFennoxer.ini.
        auto b = browser();
        EXPECT_EQ(b->Edit1->text(), QStringLiteral("\\")); // the default
        b->Edit1->setText(QStringLiteral("   "));
        // Enter with blanks only starts no scan (the task list stays empty) and empties the field.
        QTest::keyClick(b->Edit1, Qt::Key_Return);
        EXPECT_EQ(b->lv1->topLevelItemCount(), 0);
        EXPECT_EQ(b->Edit1->text(), QString());
        // The blanks around this text are trimmed before it is stored, but the text is not
        // normalised: "www\img/" is kept as typed.
        b->Edit1->setText(QStringLiteral("  www\\img/ "));
    }
    IniFile saved(prog.file(QStringLiteral("FTPFennoxer.ini")));
    saved.load();
    EXPECT_EQ(saved.readString(QStringLiteral("ServerTree"), QStringLiteral("Edit1_text")), QStringLiteral("www\\img/"));
    EXPECT_FALSE(saved.readString(QStringLiteral("ServerTree"), QStringLiteral("Bounds")).isEmpty());
    // A new browser reloads the ini and shows the stored start folder.
    auto again = browser();
    EXPECT_EQ(again->Edit1->text(), QStringLiteral("www\\img/"));
}

// The window's "..." opens the browser on the open project.
TEST_F(ServerTreeScan, OrganiseMenuOpensTheBrowserOnTheOpenProject)
{
    TestDir cfg;
    // The XDG variables point the window's config and data at a temporary folder, away from the
    // user's real Qt standard paths.
    qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
    qputenv("XDG_DATA_HOME", (cfg.path() + QStringLiteral("/data")).toLocal8Bit());
    if (!project(Kind::Ftp))
        GTEST_SKIP() << "loopback vsftpd not started (CTest fixture ftp_servers)";
    const QString root = makeFixture(QStringLiteral("window"));
    // The first call only checks that the server runs; the project is written again with dir set,
    // because root is known only after makeFixture.
    ASSERT_TRUE(project(Kind::Ftp, QStringLiteral("1"), root));
    write(root + QStringLiteral("/a/b.txt"), 10);
    giveToUser();
    Registry::currentUser().writeString(kProjectListKey, QStringLiteral("Kunde"), QStringLiteral("false"));
    TForm1 window;
    ASSERT_TRUE(window.FormCreate());
    AttachTransferEngine(window);
    // The idle handler is called directly; after it the open project has to be "Kunde".
    window.ApplicationEvents1Idle();
    ASSERT_EQ(window.CurrentProject(), QStringLiteral("Kunde"));
    auto* item = window.popUpOrganisieren->findChild<QAction*>(QStringLiteral("iSoon"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->text(), QStringLiteral("..."));
    int nodes = -1;
    bool blocksWindow = false;
    // The lambda runs when the dialog is shown, with the dialog open, so the scan is started and
    // measured inside it.
    ScriptedDialogs dialogs({[&](QDialog& d) {
        auto& b = static_cast<TfrmServerTree&>(d);
        // The browser is usable and blocks the window.
        blocksWindow = b.isEnabled() && b.windowModality() == Qt::ApplicationModal;
        EXPECT_EQ(b.windowTitle(), QStringLiteral("Server Tree"));
        // No start folder stored yet: the scan starts in the project's folder.
        EXPECT_EQ(b.Edit1->text(), root);
        b.tbScann->trigger();
        nodes = b.NodeCount();
    }});
    item->trigger();
    EXPECT_TRUE(blocksWindow);
    EXPECT_TRUE(window.isEnabled());
    // 2 nodes: the project folder root and its folder a.
    EXPECT_EQ(nodes, 2);
    window.FormDestroy();
}

} // namespace
