// The upload run end to end against the loopback servers: a project's
// nested site is sent, checked on the server's disk, changed and sent again.

#include "UploadRunKit.h"

#include <QRegularExpression>

namespace {

const QStringList kSiteSettings{QStringLiteral("transAscii=pl;cgi"),
                                QStringLiteral("EAttr=\"htm,html,644\",\"pl,cgi,755\",\"jpg,604\""),
                                QStringLiteral("FAttr=705")};

class UploadRunEnd : public UploadFixture, public ::testing::WithParamInterface<Kind> {};

TEST_P(UploadRunEnd, SiteArrivesWholeThenOnlyTheChangesFollow)
{
    const Kind kind = GetParam();
    const ServerAccess a = AccessFor(kind);
    if (!a.valid())
        GTEST_SKIP() << "loopback " << KindName(kind) << " server not started";
    writeSite();
    ASSERT_TRUE(open(kind, a, kSiteSettings));
    ScriptedAnswers answers({mres::Yes}, mres::Yes); // the new SSH host key

    checkAndRun();

    // The server's tree is the local one, byte for byte.
    const auto local = TreeOf(root);
    ASSERT_EQ(local.size(), 7u);
    EXPECT_TRUE(local == TreeOf(serverDir)) << text().toStdString();
    if (kind != Kind::Sftp) {
        // Permissions by extension and for the folders (FTP only).
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/index.htm")), QStringLiteral("644"));
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/a/page.html")), QStringLiteral("644"));
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/a/script.pl")), QStringLiteral("755"));
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/a/b/bild.jpg")), QStringLiteral("604"));
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/a/b/c")), QStringLiteral("705"));
        EXPECT_EQ(StatMode(serverDir + QStringLiteral("/z")), QStringLiteral("705"));
    }

    // Every entry unchanged, its sent date set to its scan date.
    ASSERT_EQ(list->Count(), 7);
    for (const FileListEntry& e : list->Entries()) {
        EXPECT_EQ(e.State, int(FileState::Unchanged)) << e.Caption.toStdString();
        EXPECT_EQ(e.SentDate, e.ScanDate) << e.Caption.toStdString();
        EXPECT_EQ(e.TransferTimeText().size(), 19) << e.Caption.toStdString();
    }
    EXPECT_EQ(list->FilesToSend, 0);
    EXPECT_EQ(list->FilesSent, 7);

    // One journal line per file in the journal's form.
    const QStringList journal = protocolObj->SendJournal().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(journal.size(), 7) << protocolObj->SendJournal().toStdString();
    // SFTP paths are absolute: the project's folder (which begins with "/")
    // + "/", never with a doubled slash.
    const QString prefix = kind == Kind::Sftp ? serverDir + QLatin1Char('/') : QString();
    const QString tag = kind == Kind::Sftp ? QString() : QStringLiteral("\\[(Binary\\] |Ascii\\]  )");
    const QRegularExpression form(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}-\\d\\d:\\d\\d:\\d\\d Fennoxer ") + tag
                                  + QRegularExpression::escape(prefix) + QStringLiteral("[a-z/]+\\.[a-z]+$"));
    for (const QString& line : journal)
        EXPECT_TRUE(form.match(line).hasMatch()) << line.toStdString();
    if (kind != Kind::Sftp) {
        EXPECT_TRUE(journal.filter(QStringLiteral("[Ascii]  a/script.pl")).size() == 1);
        EXPECT_TRUE(journal.filter(QStringLiteral("[Binary] a/b/bild.jpg")).size() == 1);
    }

    // Touch one file, delete another: the next check and run send exactly
    // that one and delete exactly the other.
    {
        QFile f(root + QStringLiteral("a/page.html"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("<p>Seite A, neu</p>\n");
    }
    setTime(QStringLiteral("a/page.html"), QDateTime::currentSecsSinceEpoch() + 10);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("z/ende.htm")));
    protocolObj->ActionClearLogExecute();
    list->ActionDateiListeAktualisierenExecute();
    EXPECT_EQ(list->FilesToSend, 1);
    EXPECT_EQ(list->FilesToDelete, 1);
    queue->ActionDateieListeSendenExecute();

    EXPECT_TRUE(TreeOf(root) == TreeOf(serverDir)) << text().toStdString();
    EXPECT_EQ(list->Count(), 6);
    EXPECT_EQ(list->FilesToSend, 0);
    EXPECT_EQ(list->FilesToDelete, 0);
    if (kind == Kind::Sftp) {
        EXPECT_EQ(countLines(QStringLiteral("Sende   /")), 1) << text().toStdString();
        EXPECT_EQ(countLines(QStringLiteral("Sende   ") + serverDir + QStringLiteral("/a/page.html")), 1);
        EXPECT_EQ(countLines(QStringLiteral("Lösche Datei ") + serverDir + QStringLiteral("/z/ende.htm")), 1);
    } else {
        EXPECT_EQ(countLines(QStringLiteral("Sende    STOR ")), 1) << text().toStdString();
        EXPECT_EQ(countLines(QStringLiteral("Sende    STOR a/page.html")), 1);
        EXPECT_EQ(countLines(QStringLiteral("Sende    DELE ")), 1);
        EXPECT_EQ(countLines(QStringLiteral("Sende    DELE z/ende.htm")), 1);
    }

    // An unchanged site makes no connection at all.
    protocolObj->ActionClearLogExecute();
    checkAndRun();
    EXPECT_EQ(countLines(QStringLiteral("Verbindung")), 0) << text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, UploadRunEnd, ::testing::Values(Kind::Ftp, Kind::Ftps, Kind::Sftp),
                         [](const auto& info) { return std::string(KindName(info.param)); });

// A server folder the user may not write into: each file below it fails
// with the server's reply in the protocol; the others arrive.
class UploadRunErrors : public UploadFixture {};

TEST_F(UploadRunErrors, ReadOnlyServerFolderGivesSendErrorsWithTheReply)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    writeSite();
    ASSERT_TRUE(open(Kind::Ftp, a, kSiteSettings));
    ASSERT_TRUE(QDir().mkpath(serverDir + QStringLiteral("/a")));
    QProcess::execute(QStringLiteral("chown"), {a.user, serverDir + QStringLiteral("/a")});
    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), serverDir + QStringLiteral("/a")}), 0);

    checkAndRun();

    const QStringList belowA{QStringLiteral("..\\a\\page.html"), QStringLiteral("..\\a\\script.pl"),
                             QStringLiteral("..\\a\\b\\bild.jpg"), QStringLiteral("..\\a\\b\\c\\tief.txt")};
    for (const FileListEntry& e : list->Entries()) {
        if (belowA.contains(e.Caption)) {
            EXPECT_EQ(e.State, int(FileState::SendError)) << e.Caption.toStdString();
            EXPECT_TRUE(e.SentDateText().isEmpty());
        } else {
            EXPECT_EQ(e.State, int(FileState::Unchanged)) << e.Caption.toStdString();
        }
    }
    // Lines that hold the reply `code`; the time stamps of the lines may end
    // in the same digits (".553"), which are no reply.
    const auto replyLines = [this](const char* code) {
        const QRegularExpression reply(QStringLiteral("(^|[^0-9.:])%1 ").arg(QLatin1String(code)));
        int n = 0;
        for (const QString& l : lines())
            n += l.contains(reply) ? 1 : 0;
        return n;
    };
    // vsftpd refuses the STOR with 553; the reply is in the protocol.
    EXPECT_GE(replyLines("553"), 1) << text().toStdString();
    // Its folders cannot be made: vsftpd's refusal of MKD, no code of the client's own.
    EXPECT_GE(countLines(QStringLiteral("konnte nicht erstellt werden: 550 ")), 1) << text().toStdString();
    // No command the server could not parse.
    EXPECT_EQ(replyLines("501"), 0) << text().toStdString();
    EXPECT_EQ(list->FilesToSend, 4);
    EXPECT_EQ(services.errorSounds, 4);
    EXPECT_EQ(protocolObj->SendJournal().count(QStringLiteral("\r\n")), 3);
}

// The run's last line: a publish keeps "N gesendet, M fehlgeschlagen"; a run
// with nothing to send, whose deletion the server refuses beside one it
// does, still ends with a line that counts the refused one.
TEST_F(UploadRunErrors, RunWithOnlyDeletionsEndsWithTheFailedOnesCounted)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    writeSite();
    ASSERT_TRUE(open(Kind::Ftp, a, kSiteSettings));
    checkAndRun();
    EXPECT_TRUE(lines().last().endsWith(QStringLiteral("Übertragung beendet: 7 gesendet, 0 fehlgeschlagen")))
        << text().toStdString();

    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("555"), serverDir + QStringLiteral("/a")}), 0);
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("a/page.html")));
    ASSERT_TRUE(QFile::remove(root + QStringLiteral("z/ende.htm")));
    checkAndRun();
    EXPECT_TRUE(QFileInfo::exists(serverDir + QStringLiteral("/a/page.html")));
    EXPECT_FALSE(QFileInfo::exists(serverDir + QStringLiteral("/z/ende.htm")));
    EXPECT_TRUE(lines().last().endsWith(QStringLiteral("Übertragung beendet: 0 gesendet, 0 fehlgeschlagen, 1 nicht gelöscht")))
        << text().toStdString();
}

// The server takes the file, but a byte count one off the expected size is
// a failed upload with the error sound and no journal line.
TEST_F(UploadRunErrors, ByteCountOneOffIsAFailure)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    {
        QFile f(root + QStringLiteral("eins.bin"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(100, 'x'));
    }
    ASSERT_TRUE(open(Kind::Ftp, a, {}));
    connection->ActionConnectToServerExecute();
    ASSERT_TRUE(connection->SessionReady()) << text().toStdString();
    const int sounds = services.errorSounds;
    EXPECT_FALSE(queue->SendFileToServer(QStringLiteral("eins.bin"), root + QStringLiteral("eins.bin"), false, 101, false));
    EXPECT_EQ(services.errorSounds, sounds + 1);
    EXPECT_EQ(QFileInfo(serverDir + QStringLiteral("/eins.bin")).size(), 100);
    EXPECT_FALSE(protocolObj->SendJournal().contains(QStringLiteral("eins.bin")));
    EXPECT_TRUE(queue->SendFileToServer(QStringLiteral("eins.bin"), root + QStringLiteral("eins.bin"), false, 100, false));
    EXPECT_EQ(services.errorSounds, sounds + 1);
    EXPECT_TRUE(protocolObj->SendJournal().contains(QStringLiteral("Fennoxer [Binary] eins.bin\r\n")));
}

// Transfer type only on a change, DELE before each file, the size check of
// binary files, and a caption leading out of the local root never sent.
TEST_F(UploadRunErrors, RunOptionsAndARefusedCaption)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    for (const char* name : {"a.pl", "b.PM", "c.htm"}) {
        QFile f(root + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("eins");
    }
    {
        QFile outside(dir.path() + QStringLiteral("/geheim.htm"));
        ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
        outside.write("geheim");
    }
    ASSERT_TRUE(open(Kind::Ftp, a,
                     {QStringLiteral("transAscii=pl;pm"), QStringLiteral("DeleteBefore=1"), QStringLiteral("HostFileSize=1")}));
    list->ActionDateiListeAktualisierenExecute();
    std::vector<FileListEntry> entries = list->Entries();
    entries.push_back(makeEntry(QStringLiteral("..\\a\\..\\..\\geheim.htm"), 3, QStringLiteral("6"), {}, {}));
    list->SetEntries(entries);
    list->CheckSendDelete();
    ASSERT_EQ(list->FilesToSend, 4);
    queue->ActionDateieListeSendenExecute();

    const QStringList all = lines();
    int firstStor = -1;
    for (int i = 0; i < all.size() && firstStor < 0; ++i)
        if (all[i].contains(QStringLiteral("Sende    STOR ")))
            firstStor = i;
    ASSERT_GE(firstStor, 0) << text().toStdString();
    // The run begins where the folder step changed back (its PWD).
    int begin = firstStor;
    while (begin > 0 && !all[begin].contains(QStringLiteral("Sende    PWD")))
        --begin;
    const QStringList run = all.mid(begin);
    EXPECT_EQ(run.filter(QStringLiteral("Sende    TYPE")).size(), 1) << text().toStdString();
    EXPECT_EQ(run.filter(QStringLiteral("Sende    TYPE I")).size(), 1);
    EXPECT_EQ(run.filter(QStringLiteral("Sende    DELE ")).size(), 3);
    EXPECT_EQ(run.filter(QStringLiteral("Sende    SIZE c.htm")).size(), 1);
    EXPECT_EQ(run.filter(QStringLiteral("Sende    SIZE")).size(), 1);
    EXPECT_EQ(countLines(QStringLiteral("geheim.htm liegt nicht im Stammordner")), 1) << text().toStdString();
    EXPECT_FALSE(QFileInfo::exists(a.home + QStringLiteral("/geheim.htm")));
    EXPECT_EQ(TreeOf(serverDir).size(), 3u);
    for (const FileListEntry& e : list->Entries())
        EXPECT_EQ(e.State, e.Caption.contains(QStringLiteral("geheim")) ? 5 : 0) << e.Caption.toStdString();
    EXPECT_TRUE(protocolObj->SendJournal().contains(QStringLiteral("Fennoxer [Ascii]  b.PM\r\n")));
}

// Stops the server when the run announces its n-th file.
class StopOnFile : public ProgressBackend {
public:
    StopOnFile(int n, std::function<void()> stop) : n_(n), stop_(std::move(stop)), previous_(SetProgressBackend(this)) {}
    ~StopOnFile() override { SetProgressBackend(previous_); }
    void OpenProgress() override {}
    void CloseProgress() override {}
    bool ProgressIsOpen() override { return true; }
    bool ProgressAbortRequested() override { return false; }
    void SetProgressCaption(const QString&) override {}
    void AddProgressRow(const QString& task, const QString&) override
    {
        if (task == QLatin1String("Sende Datei") && ++seen_ == n_)
            stop_();
    }
    void SetProgressRowText(int, const QString&) override {}
    void StartProgressCountdown(int) override {}
    void SetProgressButton(const QString&) override {}
    void ShowProgressBar() override {}
    void SetProgressPosition(int) override {}
    void SetProgressTasks(const QString&) override {}
    void SetProgressRemaining(const QString&) override {}
    void SetProgressThroughput(const QString&) override {}
    void SetProgressBarFormat(const QString&) override {}
    void RaiseProgress() override {}

private:
    int n_;
    int seen_ = 0;
    std::function<void()> stop_;
    ProgressBackend* previous_;
};

TEST_F(UploadRunErrors, ServerStoppedInTheRunLeavesTheRestPendingAndTheNextRunCompletes)
{
    ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    OwnVsftpd server;
    ASSERT_TRUE(server.start());
    a.port = server.port();
    writeSite();
    ASSERT_TRUE(open(Kind::Ftp, a, kSiteSettings));

    {
        StopOnFile stopper(3, [&] { server.stop(); });
        checkAndRun();
    }

    // Two files went out; the third met the stopped server; the rest were
    // never tried. Nothing is marked sent that is not on the server whole.
    const auto onServer = TreeOf(serverDir);
    const auto local = TreeOf(root);
    int sent = 0, failed = 0, pending = 0;
    for (const FileListEntry& e : list->Entries()) {
        const QString relative = e.Caption.mid(3).replace(QLatin1Char('\\'), QLatin1Char('/'));
        switch (e.state()) {
        case FileState::Unchanged:
            ++sent;
            EXPECT_EQ(e.SentDate, e.ScanDate);
            ASSERT_TRUE(onServer.count(relative)) << relative.toStdString();
            EXPECT_TRUE(onServer.at(relative) == local.at(relative)) << relative.toStdString();
            break;
        case FileState::SendError: ++failed; EXPECT_TRUE(e.SentDateText().isEmpty()); break;
        case FileState::ToSend: ++pending; EXPECT_TRUE(e.SentDateText().isEmpty()); break;
        default: ADD_FAILURE() << e.Caption.toStdString() << " state " << e.State;
        }
    }
    EXPECT_EQ(sent, 2) << text().toStdString();
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(pending, 4);
    EXPECT_EQ(list->FilesToSend, 5);
    EXPECT_EQ(protocolObj->SendJournal().count(QStringLiteral("\r\n")), 2);

    // The server is back: the next check and run complete the tree.
    ASSERT_TRUE(server.start());
    checkAndRun();
    EXPECT_TRUE(TreeOf(root) == TreeOf(serverDir)) << text().toStdString();
    for (const FileListEntry& e : list->Entries())
        EXPECT_EQ(e.State, int(FileState::Unchanged)) << e.Caption.toStdString();
    EXPECT_EQ(list->FilesToSend, 0);
    EXPECT_EQ(protocolObj->SendJournal().count(QStringLiteral("\r\n")), 7);
}

} // namespace

// Links in the site: one to a file inside the root is sent as that file;
// links to a file and a folder outside the root are named in one "!" line
// and never sent.
TEST_F(UploadRunErrors, LinksLeadingOutOfTheSiteAreNamedAndNeverSent)
{
    const ServerAccess a = AccessFor(Kind::Ftp);
    if (!a.valid())
        GTEST_SKIP() << "loopback vsftpd not started";
    TestDir outside;
    outside.write(QStringLiteral("geheim.txt"), "root:x:0:0\n");
    outside.write(QStringLiteral("ordner/innen.txt"), "fremd\n");
    QDir().mkpath(root + QStringLiteral("docs"));
    {
        QFile f(root + QStringLiteral("docs/echt.txt"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("echt\n");
    }
    ASSERT_TRUE(QFile::link(root + QStringLiteral("docs/echt.txt"), root + QStringLiteral("verweis.txt")));
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("geheim.txt")), root + QStringLiteral("passwd")));
    ASSERT_TRUE(QFile::link(outside.file(QStringLiteral("ordner")), root + QStringLiteral("extern")));
    ASSERT_TRUE(open(Kind::Ftp, a, {}));

    checkAndRun();

    const auto server = TreeOf(serverDir);
    EXPECT_EQ(server.size(), 2u) << text().toStdString();
    EXPECT_EQ(server.count(QStringLiteral("docs/echt.txt")), 1u);
    ASSERT_EQ(server.count(QStringLiteral("verweis.txt")), 1u);
    EXPECT_EQ(server.at(QStringLiteral("verweis.txt")), QByteArray("echt\n"));
    EXPECT_EQ(list->Count(), 2);
    const QStringList named = lines().filter(QStringLiteral("Verknüpfungen auf Ziele außerhalb"));
    ASSERT_EQ(named.size(), 1) << text().toStdString();
    EXPECT_TRUE(Protocol::IsErrorLine(named.first()));
    EXPECT_TRUE(named.first().contains(root + QStringLiteral("passwd")));
    EXPECT_TRUE(named.first().contains(root + QStringLiteral("extern")));
    EXPECT_FALSE(named.first().contains(QStringLiteral("verweis.txt")));
}
