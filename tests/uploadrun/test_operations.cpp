// The server operations against the loopback servers: deletions and their
// 550 rule, folders with their permissions, listings and the tree walk.

#include "UploadRunKit.h"

#include "transfer/FtpDirParser.h"

namespace {

class Operations : public UploadFixture, public ::testing::WithParamInterface<Kind> {
protected:
    // Opens and connects; false (skipped) without the server.
    bool connect(const QStringList& extra = {})
    {
        const ServerAccess a = AccessFor(GetParam());
        if (!a.valid())
            return false;
        user = a.user;
        if (!open(GetParam(), a, extra))
            return false;
        connection->ActionConnectToServerExecute();
        return connection->SessionReady();
    }
    void put(const QString& relative, const QByteArray& bytes = "x")
    {
        const QString path = serverDir + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        f.close();
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), user, serverDir});
    }
    bool sftp() const { return GetParam() == Kind::Sftp; }

    ScriptedAnswers hostKey{{mres::Yes}, mres::Yes};
    QString user;
};

#define CONNECT_OR_SKIP(...)                                                                      \
    do {                                                                                          \
        if (AccessFor(GetParam()).port.isEmpty())                                                 \
            GTEST_SKIP() << KindName(GetParam()) << " server not started";                        \
        ASSERT_TRUE(connect(__VA_ARGS__)) << text().toStdString();                                \
    } while (0)

// The path forms the runs use (a full path, a name in the session's
// folder, a relative path): a 550 to the DELE counts as done only where the
// file's own query is refused in a folder the session can enter and no
// listing names it, or where its folder is no longer named; over SFTP "no
// such file" counts. A file still there (its own query answers for it, no
// listing needed) or a folder of the name fails with one "!" line holding
// the reply. A deletion the server did is asked nothing more.
TEST_P(Operations, DeletionCountsWhereTheServerShowsTheFileGone)
{
    CONNECT_OR_SKIP();
    ServerOperations& ops = queue->Operations;
    for (const char* file : {"da.htm", "sub/da.htm", "fest/bleibt.htm", "ordner/x.htm"})
        put(QString::fromLatin1(file));
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), serverDir + QStringLiteral("/fest")});
    const struct Case {
        const char* name;
        bool full;    // FTP: named by its full path (SFTP always is)
        bool deleted; // the outcome
        bool listed;  // FTP: a listing was asked
    } cases[] = {
        {"da.htm", true, true, false},
        {"sub/da.htm", false, true, false},
        {"fehlt.htm", false, true, true},
        {"sub/fehlt.htm", false, true, true},
        {"weg/tiefer/fehlt.htm", true, true, true}, // its folders gone too
        {"fest/bleibt.htm", true, false, false},
        {"ordner", false, false, true},
        // A listing without "-a" does not show such names; the file's own
        // query does.
        {".fehlt", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        const QString path = c.full || sftp() ? serverDir + QLatin1Char('/') + name : name;
        const int errorsBefore = protocolObj->ErrorCount();
        const int listsBefore = countLines(QStringLiteral("Sende    LIST"));
        connection->MainClient()->HostFileName = path;
        EXPECT_EQ(ops.DeleteOnServer(false), c.deleted) << text().toStdString();
        EXPECT_EQ(protocolObj->ErrorCount() - errorsBefore, c.deleted ? 0 : 1) << text().toStdString();
        if (!c.deleted) {
            const QString line = lines().last();
            EXPECT_TRUE(Protocol::IsErrorLine(line)) << line.toStdString();
            EXPECT_TRUE(line.contains(path + QStringLiteral(" konnte auf dem Server nicht gelöscht werden: ")
                                      + (sftp() ? QStringLiteral("SFTP-Fehler #") : QStringLiteral("550 "))))
                << line.toStdString();
        }
        if (!sftp()) {
            EXPECT_EQ(countLines(QStringLiteral("Sende    LIST")) > listsBefore, c.listed) << text().toStdString();
            // Back in the session's folder: relative names stay right.
            EXPECT_EQ(connection->ServerCurrentDir, serverDir);
        }
    }
    EXPECT_FALSE(QFile::exists(serverDir + QStringLiteral("/da.htm")));
    EXPECT_FALSE(QFile::exists(serverDir + QStringLiteral("/sub/da.htm")));
    EXPECT_TRUE(QFile::exists(serverDir + QStringLiteral("/fest/bleibt.htm")));
    if (sftp())
        return;
    // A call refused while another runs sends nothing; the stale 550 of the
    // previous DELE does not make it a success.
    connection->MainClient()->HostFileName = QStringLiteral("fehlt.htm");
    ops.ClientCallBusy = true;
    EXPECT_FALSE(ops.DeleteOnServer(false));
    ops.ClientCallBusy = false;
    EXPECT_EQ(countLines(QStringLiteral("Sende    DELE ")), int(std::size(cases)));
}

TEST_P(Operations, NewFoldersGetTheProjectsFolderPermission)
{
    CONNECT_OR_SKIP({QStringLiteral("FAttr=705")});
    ServerOperations& ops = queue->Operations;
    EXPECT_TRUE(ops.CreateDirOnServer(serverDir + QStringLiteral("/neu/")));
    EXPECT_TRUE(QFileInfo(serverDir + QStringLiteral("/neu")).isDir());
    EXPECT_FALSE(ops.CreateDirOnServer(serverDir + QStringLiteral("/gibt/es/nicht/")));
    if (!sftp()) {
        EXPECT_EQ(countLines(QStringLiteral("Sende    SITE CHMOD 705 ") + serverDir + QStringLiteral("/neu/")), 1)
            << text().toStdString();
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/neu")), QStringLiteral("705"));
        EXPECT_EQ(countLines(QStringLiteral("Sende    SITE CHMOD")), 1);
    }
    EXPECT_TRUE(ops.ChangeDirOnServer(serverDir + QStringLiteral("/neu/"), false));
    EXPECT_EQ(connection->ServerCurrentDir, serverDir + QStringLiteral("/neu"));
    EXPECT_FALSE(ops.ChangeDirOnServer(serverDir + QStringLiteral("/fehlt"), true));
    EXPECT_TRUE(ops.RemoveServerDir(serverDir + QStringLiteral("/neu")) || !sftp());
}

TEST_P(Operations, ListingIsSortedByNameAndAnEmptyFolderSaysSo)
{
    CONNECT_OR_SKIP();
    ServerOperations& ops = queue->Operations;
    put(QStringLiteral("liste/zeta.htm"));
    put(QStringLiteral("liste/Alpha.htm"));
    put(QStringLiteral("liste/mitte/x.htm"));
    QStringList lines;
    ASSERT_TRUE(ops.ReadServerDir(serverDir + QStringLiteral("/liste"), lines)) << text().toStdString();
    ASSERT_GE(lines.size(), 3); // SFTP lists ".." too
    // The name column comes from a first line that is a folder; a file line
    // leaves the previous one, so the test gives it once from any line.
    TftpDirRec first;
    first.Line = lines.filter(QStringLiteral("mitte")).value(0);
    ASSERT_TRUE(ParseFtpDirLine(first));
    ops.ListNameColumn = first.NameColumn;
    ASSERT_TRUE(ops.ReadServerDir(serverDir + QStringLiteral("/liste"), lines));
    QStringList names;
    for (const QString& l : lines) {
        TftpDirRec rec;
        rec.Line = l;
        ParseFtpDirLine(rec);
        if (rec.IsEntry)
            names << rec.Name;
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("Alpha.htm"), QStringLiteral("mitte"), QStringLiteral("zeta.htm")}));
    QDir().mkpath(serverDir + QStringLiteral("/leer"));
    QProcess::execute(QStringLiteral("chown"), {user, serverDir + QStringLiteral("/leer")});
    if (!sftp()) {
        EXPECT_FALSE(ops.ReadServerDir(serverDir + QStringLiteral("/leer"), lines));
        EXPECT_EQ(countLines(QStringLiteral("Server Ordner ist leer")), 1) << text().toStdString();
    }
}

TEST_P(Operations, TreeWalkDeletesAWholeTree)
{
    CONNECT_OR_SKIP();
    put(QStringLiteral("web/index.htm"));
    put(QStringLiteral("web/a/x.htm"));
    put(QStringLiteral("web/a/b/y.htm"));
    put(QStringLiteral("web/c/z.htm"));
    put(QStringLiteral("bleibt.htm"));
    queue->CreateDirList(serverDir + QStringLiteral("/web"), 1);
    EXPECT_FALSE(QFileInfo::exists(serverDir + QStringLiteral("/web"))) << text().toStdString();
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/bleibt.htm")));
    EXPECT_TRUE(queue->SendList.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, Operations, ::testing::Values(Kind::Ftp, Kind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// A file that cannot be deleted: one "!" line with the server's reply, and
// the question names the folders that can no longer go; going on removes
// the others and never tries those.
class TreeWalk : public UploadFixture, public ::testing::WithParamInterface<Kind> {};

TEST_P(TreeWalk, UndeletableFileNamesItsFoldersOnceAndSparesThem)
{
    const ServerAccess a = AccessFor(GetParam());
    if (!a.valid())
        GTEST_SKIP() << KindName(GetParam()) << " server not started";
    ASSERT_TRUE(open(GetParam(), a));
    const QString web = serverDir + QStringLiteral("/web");
    for (const char* f : {"a/x.htm", "c/z.htm", "d/w.htm"}) {
        const QString path = web + QLatin1Char('/') + QString::fromLatin1(f);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), a.user, serverDir});
    QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), web + QStringLiteral("/a")});
    ScriptedAnswers answers({mres::Yes, mres::Yes}, mres::Yes); // host key; go on
    connection->ActionConnectToServerExecute();
    ASSERT_TRUE(connection->SessionReady());

    queue->CreateDirList(web, 1);

    ASSERT_FALSE(answers.asked().empty());
    const QString question = answers.asked().back().message;
    EXPECT_TRUE(question.startsWith(QStringLiteral("Die Datei\n") + web + QStringLiteral("/a/x.htm\nkonnte nicht gelöscht werden.")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral(":\n") + web + QStringLiteral("/a\n") + web + QStringLiteral("\n")))
        << question.toStdString();
    EXPECT_TRUE(question.endsWith(QStringLiteral(" trotzdem weiter machen ?")));
    EXPECT_FALSE(QFileInfo::exists(web + QStringLiteral("/c")));
    EXPECT_FALSE(QFileInfo::exists(web + QStringLiteral("/d")));
    EXPECT_TRUE(QFileInfo::exists(web + QStringLiteral("/a/x.htm")));
    EXPECT_EQ(protocolObj->ErrorCount(), 1) << text().toStdString();
    EXPECT_EQ(countLines(web + QStringLiteral("/a/x.htm konnte auf dem Server nicht gelöscht werden: ")), 1)
        << text().toStdString();
    if (GetParam() == Kind::Sftp) {
        EXPECT_EQ(countLines(QStringLiteral("Lösche Ordner ") + web + QStringLiteral("/a")), 0) << text().toStdString();
        EXPECT_EQ(countLines(QStringLiteral("Lösche Ordner ") + web + QStringLiteral("/c")), 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, TreeWalk, ::testing::Values(Kind::Ftp, Kind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });

} // namespace
