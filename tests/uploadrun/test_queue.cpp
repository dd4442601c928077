// The queue builder, the caption routines and the transfer-type choice,
// without a server.

#include "UploadRunKit.h"

#include "transfer/EstTimer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <set>

namespace {

class QueueTest : public UploadFixture {
protected:
    // Each case opens the project again on loopback port 1 with throwaway credentials, so nothing
    // here depends on a reachable server.
    void openOffline(Kind kind, const QStringList& extra = {})
    {
        ServerAccess a;
        a.host = QStringLiteral("127.0.0.1");
        a.port = QStringLiteral("1");
        a.user = QStringLiteral("niemand");
        a.password = QStringLiteral("x");
        a.home = dir.path();
        ASSERT_TRUE(open(kind, a, extra));
    }
};

// A caption is a backslash path under "..\"; its three forms drop that prefix and use slashes, and
// the folder part keeps its trailing slash. A top-level file such as "..\b.htm" gets an empty
// folder part.
TEST(CaptionPaths, UnixFormsOfACaption)
{
    struct Case {
        const char* caption;
        const char* full;
        const char* path;
        const char* name;
    } cases[] = {
        {"..\\a\\b.htm", "a/b.htm", "a/", "b.htm"},
        {"..\\b.htm", "b.htm", "", "b.htm"},
        {"..\\x\\y\\z.txt", "x/y/z.txt", "x/y/", "z.txt"},
    };
    for (const Case& c : cases) {
        const QString caption = QString::fromLatin1(c.caption);
        EXPECT_EQ(TransferQueue::UnixFullName(caption), QString::fromLatin1(c.full)) << c.caption;
        EXPECT_EQ(TransferQueue::UnixPath(caption), QString::fromLatin1(c.path)) << c.caption;
        EXPECT_EQ(TransferQueue::UnixName(caption), QString::fromLatin1(c.name)) << c.caption;
    }
}

TEST_F(QueueTest, ServerRootPrefixFromTheProjectFolder)
{
    // The project folder setting is normalised to one leading and one trailing slash; for example,
    // "web", "web/" and "/web" all give "/web/", and an empty setting gives "/".
    const std::pair<const char*, const char*> cases[] = {{"", "/"}, {"web", "/web/"}, {"web/", "/web/"}, {"/web", "/web/"}, {"/", "/"}};
    for (const auto& [dirSetting, prefix] : cases) {
        // Each setting gets its own open, so one case's prefix cannot carry over to the next.
        openOffline(Kind::Sftp, {QStringLiteral("dir=") + QString::fromLatin1(dirSetting)});
        EXPECT_EQ(queue->GetServerRootPrefix(), QString::fromLatin1(prefix)) << dirSetting;
    }
}

TEST_F(QueueTest, BuilderTakesEntriesByModeInItsOrder)
{
    openOffline(Kind::Ftp);
    file(QStringLiteral("a/eins.htm"), 10);
    file(QStringLiteral("zwei.htm"), 20);
    std::vector<FileListEntry> entries{
        makeEntry(QStringLiteral("..\\a\\eins.htm"), 3, QStringLiteral("10"), {}, {}),
        makeEntry(QStringLiteral("..\\zwei.htm"), 4, QStringLiteral("20"), {}, {}),
        makeEntry(QStringLiteral("..\\drei.htm"), 5, QStringLiteral("1.234.567"), {}, {}),
        makeEntry(QStringLiteral("..\\vier.htm"), 6, QStringLiteral("4"), {}, {}),
        makeEntry(QStringLiteral("..\\fuenf.htm"), 2, QStringLiteral(""), {}, {}),
        makeEntry(QStringLiteral("..\\sechs.htm"), 6, QStringLiteral("6"), {}, {}),
        makeEntry(QStringLiteral("..\\sieben.htm"), 1, QStringLiteral("7"), {}, {}),
    };
    // Entries 1 and 6 carry StackMarker; mode 6 picks exactly these two.
    entries[1].Data = StackMarker;
    entries[6].Data = StackMarker;
    list->SetEntries(entries);
    // The selection covers entries 0, 3, 4 and 6; the selection-based modes read it through
    // IsSelected.
    const std::set<int> selected{0, 3, 4, 6};
    queue->IsSelected = [&](int i) { return selected.count(i) > 0; };

    auto files = [&] {
        QStringList out;
        for (const auto& t : queue->SendList)
            out << t->ServerFile + QLatin1Char(':') + QString::number(t->Size);
        return out;
    };
    // Each mode yields its own entries: mode 2 gives the two state-6 entries last first, and mode
    // 3 gives the selection in list order with sizes from the list text ("" gives 0). Mode 6 gives
    // the marked entries with sizes from disk, so sieben, which has no file, gets -1.
    struct Case {
        int mode;
        QStringList expected;
    } cases[] = {
        // From disk: a vanished file has size -1.
        {0, {"a/eins.htm:10", "zwei.htm:20", "drei.htm:-1"}},
        {1, {"a/eins.htm:10"}},
        {2, {"sechs.htm:6", "vier.htm:4"}},
        {3, {"a/eins.htm:10", "vier.htm:4", "fuenf.htm:0", "sieben.htm:7"}},
        {4, {"fuenf.htm:0"}},
        {6, {"zwei.htm:20", "sieben.htm:-1"}},
    };
    for (const Case& c : cases) {
        // The builder reports true exactly when it queued at least one task.
        EXPECT_EQ(queue->BuildTransferQueue(c.mode), !c.expected.isEmpty());
        EXPECT_EQ(files(), c.expected) << "mode " << c.mode;
    }
    // For FTP uploads, ServerDir is the caption's folder part ("a/", or empty at top level), and
    // LocalFile is rooted at the project root.
    ASSERT_TRUE(queue->BuildTransferQueue(0));
    EXPECT_EQ(queue->SendList[0]->ServerDir, QStringLiteral("a/"));
    EXPECT_EQ(queue->SendList[0]->LocalFile, root + QStringLiteral("a/eins.htm"));
    EXPECT_EQ(queue->SendList[1]->ServerDir, QString());
    // Downloads are absolute for both protocols.
    ASSERT_TRUE(queue->BuildTransferQueue(5));
    EXPECT_TRUE(queue->SendList[0]->ServerFile.endsWith(QStringLiteral("/a/eins.htm")));
    EXPECT_EQ(queue->SendList[0]->ServerFile, serverDir + QStringLiteral("/a/eins.htm"));
}

// A long queue looks its sizes up on several threads: every task still gets
// its own file's size, in list order, and a missing file -1.
TEST_F(QueueTest, LongQueueGetsEachFilesOwnSizeFromDisk)
{
    openOffline(Kind::Ftp);
    // With 2100 files the size lookups run on several threads; the checks below show whether any
    // result lands on the wrong task.
    constexpr int kFiles = 2100;
    std::vector<FileListEntry> entries;
    for (int i = 0; i < kFiles; ++i) {
        const QString name = QStringLiteral("d%1/f%2.htm").arg(i % 7).arg(i);
        // Every index whose remainder mod 97 is 5 gets no file, so its size must be -1. For
        // example, i=102 gives -1, while i=300 gives size 49 in d6. No expected size is 999, so
        // the list's size text is never taken.
        if (i % 97 != 5)
            file(name, i % 251);
        // The caption is built with backslashes, like the captions the list holds.
        entries.push_back(makeEntry(QStringLiteral("..\\") + QString(name).replace(QLatin1Char('/'), QLatin1Char('\\')),
                                    3, QStringLiteral("999"), {}, {}));
    }
    list->SetEntries(entries);
    ASSERT_TRUE(queue->BuildTransferQueue(0));
    ASSERT_EQ(queue->SendList.size(), size_t(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        const TSendObj& t = *queue->SendList[size_t(i)];
        EXPECT_EQ(t.ServerFile, QStringLiteral("d%1/f%2.htm").arg(i % 7).arg(i));
        EXPECT_EQ(t.Size, i % 97 == 5 ? -1 : i % 251) << i;
    }
}

TEST_F(QueueTest, SftpUploadsAreAbsoluteFtpUploadsRelative)
{
    for (Kind kind : {Kind::Ftp, Kind::Sftp}) {
        openOffline(kind, {QStringLiteral("dir=web")});
        list->SetEntries({makeEntry(QStringLiteral("..\\a\\b.htm"), 3, QStringLiteral("1"), {}, {})});
        // IsSftp is set to match the kind, so the builder chooses between the absolute path under
        // "/web/" and the relative one.
        connection->IsSftp = kind == Kind::Sftp;
        ASSERT_TRUE(queue->BuildTransferQueue(0));
        EXPECT_EQ(queue->SendList[0]->ServerDir, QStringLiteral("a/"));
        EXPECT_EQ(queue->SendList[0]->ServerFile,
                  kind == Kind::Sftp ? QStringLiteral("/web/a/b.htm") : QStringLiteral("a/b.htm"));
    }
}

TEST_F(QueueTest, TransferTypeByTheAsciiExtensions)
{
    // The ASCII extensions are given as a semicolon list.
    openOffline(Kind::Ftp, {QStringLiteral("transAscii=pl;cgi;pm;dat")});
    // The match ignores case ("b.PM"), and a name without an extension ("ohne") is binary.
    const std::pair<const char*, bool> cases[] = {
        {"a.pl", true}, {"b.PM", true}, {"c.htm", false}, {"d.l", true}, {"ohne", false}, {"e.dat", true}};
    for (const auto& [name, ascii] : cases)
        EXPECT_EQ(queue->IsAsciiFile(root + QString::fromLatin1(name)), ascii) << name;
}

TEST_F(QueueTest, TransferTypeMenuIsFixedForTheRun)
{
    openOffline(Kind::Ftp, {QStringLiteral("transAscii=pl;cgi")});
    // itb11Checked forces ASCII and itb12Checked forces binary; with neither set, the extension
    // list decides.
    struct Case {
        bool ascii, binary;
        const char* name;
        bool expected;
    } cases[] = {{true, false, "c.htm", true}, {false, true, "a.pl", false}, {false, false, "a.pl", true},
                 {false, false, "ohne", false}};
    for (const Case& c : cases) {
        connection->itb11Checked = c.ascii;
        connection->itb12Checked = c.binary;
        // FixTransferType fixes the menu state for the run, so the flip on the next line must not
        // change the answer.
        queue->FixTransferType();
        // A later change of the menu does not touch the running choice.
        connection->itb11Checked = !c.ascii;
        EXPECT_EQ(queue->IsAsciiFile(root + QString::fromLatin1(c.name)), c.expected) << c.name;
    }
}

TEST_F(QueueTest, FoundLocalFileIsQueuedWithItsFullSize)
{
    openOffline(Kind::Ftp);
    TmsEstTimer est;
    // The estimate timer is attached so the queued total can be checked. The scope guard detaches
    // it before the local object goes away.
    connection->EstTimer = &est;
    const auto detach = qScopeGuard([&] { connection->EstTimer = nullptr; });
    const QString folder = dir.path() + QStringLiteral("/gross/");
    QDir().mkpath(folder);
    QFile big(folder + QStringLiteral("fuenf.bin"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // 5 GiB is 5368709120 bytes, beyond 32 bits; the sparse file takes almost no disk space.
    const qint64 fiveGiB = qint64(5) << 30;
    ASSERT_TRUE(big.resize(fiveGiB)); // sparse
    big.close();
    EXPECT_EQ(queue->queueLocalFolder(folder), 1);
    ASSERT_EQ(queue->SendList.size(), 1u);
    EXPECT_EQ(queue->SendList[0]->LocalFile, folder + QStringLiteral("fuenf.bin"));
    EXPECT_EQ(queue->SendList[0]->Size, fiveGiB);
    // A file found on disk is queued by its local path only, with no server name yet.
    EXPECT_TRUE(queue->SendList[0]->ServerFile.isEmpty());
    EXPECT_EQ(est.Total, fiveGiB);
    // An abort ends the search after the file in hand: of two files, one more is queued.
    QFile second(folder + QStringLiteral("zwei.txt"));
    ASSERT_TRUE(second.open(QIODevice::WriteOnly));
    second.close();
    // SendList is not cleared between the two calls, so after the abort it grows from 1 to 2: the
    // file in hand is still queued.
    services.abort = true;
    EXPECT_EQ(queue->queueLocalFolder(folder), 1);
    EXPECT_EQ(queue->SendList.size(), 2u);
    QFile::remove(big.fileName());
}

TEST_F(QueueTest, JournalLineForm)
{
    openOffline(Kind::Ftp);
    // The first 20 characters are a stamp "dd.mm.yyyy-hh:mm:ss " (10 + 1 + 8 + 1).
    const QRegularExpression date(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}-\\d\\d:\\d\\d:\\d\\d $"));
    const QString bin = queue->JournalLine(QStringLiteral("a/b.htm"), false);
    EXPECT_TRUE(date.match(bin.left(20)).hasMatch()) << bin.toStdString();
    EXPECT_EQ(bin.mid(20), QStringLiteral("Fennoxer [Binary] a/b.htm\r\n"));
    // "[Ascii]" is padded with one space to the width of "[Binary]", so the file names line up.
    EXPECT_EQ(queue->JournalLine(QStringLiteral("x.pl"), true).mid(20), QStringLiteral("Fennoxer [Ascii]  x.pl\r\n"));
    services.viewMode = 1;
    connection->IsSftp = true;
    // In view mode 1 over SFTP the line has the padded "Client" label and no transfer-type tag.
    EXPECT_EQ(queue->JournalLine(QStringLiteral("/w/x.pl"), true).mid(20), QStringLiteral("Client   /w/x.pl\r\n"));
}

TEST_F(QueueTest, UnchangedListMakesNoConnectionButStillCleansUp)
{
    openOffline(Kind::Ftp);
    // An entry with state 0 has nothing to send, so CheckSendDelete leaves the run without work.
    list->SetEntries({makeEntry(QStringLiteral("..\\a.htm"), 0, QStringLiteral("1"), {}, {})});
    list->CheckSendDelete();
    queue->ActionDateieListeSendenExecute();
    // No "Server Name" line shows that no connection was attempted. The re-enabled actions and the
    // empty queue show that the cleanup still ran.
    EXPECT_FALSE(protocolObj->ProtokollText().contains(QStringLiteral("Server Name")));
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("ActionDateiListeSenden")));
    EXPECT_TRUE(services.ActionEnabled(QStringLiteral("CBaccount")));
    EXPECT_TRUE(queue->SendList.empty());
    // In the two-pane client view the command does nothing at all.
    services.viewMode = 1;
    list->SetEntries({makeEntry(QStringLiteral("..\\a.htm"), 3, QStringLiteral("1"), {}, {})});
    list->CheckSendDelete();
    queue->ActionDateieListeSendenExecute();
    EXPECT_FALSE(protocolObj->ProtokollText().contains(QStringLiteral("Server Name")));
}

} // namespace

namespace {

TEST_F(QueueTest, LogProgressWritesTheLineAndARowWithoutTheCategory)
{
    openOffline(Kind::Sftp);
    progress.rows.clear();
    // A leading "+" on the text is dropped in the progress row. Each row is "text|detail", with an
    // empty detail leaving the bar at the end.
    queue->logProgress(QStringLiteral("+SFTP Verbindung"), QStringLiteral("127.0.0.1"));
    queue->logProgress(QStringLiteral("Abbruch"), QString());
    EXPECT_EQ(progress.rows, (QStringList{QStringLiteral("SFTP Verbindung|127.0.0.1"), QStringLiteral("Abbruch|")}));
    const QStringList lines = protocolObj->ProtokollLines();
    ASSERT_GE(lines.size(), 2);
    // The protocol line joins text and detail with a space; that line is second to last because
    // the "Abbruch" line follows it.
    EXPECT_TRUE(lines[lines.size() - 2].endsWith(QStringLiteral("SFTP Verbindung 127.0.0.1")))
        << lines[lines.size() - 2].toStdString();
}

} // namespace
