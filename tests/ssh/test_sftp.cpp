// SFTP operations against the loopback sshd: transfers byte for byte,
// cancelling within a transfer, downloads that never harm the target,
// listings that the listing parser reads, and the folder and file commands.
#include "SshTestSupport.h"

#include "transfer/FtpDirParser.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <signal.h>

#include <libssh/sftp.h>

namespace {

// Builds `n` random bytes, one call to the global generator per byte, each value uniform over
// 0..255; `n` = 0 gives an empty array, which the zero-size transfer case relies on.
QByteArray RandomBytes(qsizetype n)
{
    // Qt::Uninitialized skips zero-filling because the loop below overwrites every byte.
    QByteArray data(n, Qt::Uninitialized);
    for (qsizetype i = 0; i < n; ++i)
        data[i] = char(QRandomGenerator::global()->bounded(256));
    return data;
}

// A connected session working in its own folder below the test user's home.
class Sftp : public ::testing::Test {
protected:
    // Skips the whole test when the loopback sshd is not valid. Otherwise it opens a session whose
    // own files live in `store_`, then creates a fresh working folder through SFTP itself, so a
    // failing makeDirectory fails the test before any test body runs.
    void SetUp() override
    {
        server_ = LoopbackSshd();
        if (!server_.valid())
            GTEST_SKIP() << "loopback sshd not started (scripts/testservers/sshd.sh start)";
        session_ = std::make_unique<SshSession>(server_, store_.path());
        ASSERT_TRUE(session_->open()) << session_->ssh.lastError().message.toStdString();
        // Id128 gives the UUID as hex digits without braces; the first 12 keep folder names apart
        // between tests and between runs.
        folder_ = QStringLiteral("fx-sftp-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
        ASSERT_TRUE(sftp().makeDirectory(folder_)) << sftp().lastError().message.toStdString();
    }
    // Removes the folder straight on the server's disk instead of over SFTP, so cleanup still
    // works after a test has closed the channel or the connection. The guard skips cleanup when
    // SetUp stopped before `folder_` was set.
    void TearDown() override
    {
        if (!server_.home.isEmpty() && !folder_.isEmpty())
            QDir(server_.home + QLatin1Char('/') + folder_).removeRecursively();
    }
    SftpClient& sftp() { return session_->sftp; }
    // The result is relative (no leading "/"), so the server resolves it against the user's home,
    // as RelativePathsAreResolvedOnTheServer checks.
    QString remote(const QString& name) const { return folder_ + QLatin1Char('/') + name; }
    // The file as the server's disk holds it (the tests run as root).
    QByteArray onServer(const QString& name) const
    {
        // An unreadable file yields "<missing>" rather than an empty array, so it never matches
        // the empty data of a zero-size case.
        QFile f(server_.home + QLatin1Char('/') + remote(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    SshServerInfo server_;
    TestDir store_;
    // The local side of every transfer: files the tests upload from and download into.
    TestDir local_;
    // Created in SetUp only after the server check, so a skipped test never opens a session.
    std::unique_ptr<SshSession> session_;
    QString folder_;
};

} // namespace

TEST_F(Sftp, UploadAndDownloadAreByteIdentical)
{
    // The sizes are empty, one byte, and 1 MiB + 123, which spans several blocks and ends with a
    // partial block.
    const qsizetype sizes[] = {0, 1, 1024 * 1024 + 123};
    for (qsizetype size : sizes) {
        SCOPED_TRACE(size);
        const QByteArray data = RandomBytes(size);
        const QString name = QStringLiteral("f%1.bin").arg(size);
        qint64 written = 0, read = 0;
        // Both hooks capture the counters by reference and are set again on each pass, so each
        // size is counted from zero.
        sftp().onAfterWriteData = [&](qint64 n) {
            EXPECT_LE(n, SftpClient::kWriteBlock);
            written += n;
        };
        sftp().onAfterReadData = [&](qint64 n) { read += n; };
        ASSERT_TRUE(sftp().upload(local_.write(name, data), remote(name))) << sftp().lastError().message.toStdString();
        EXPECT_EQ(onServer(name), data);
        // The block sizes must add up to the file size; for size 0 no block is reported, so
        // `written` stays 0.
        EXPECT_EQ(written, size);

        const QString back = local_.file(QStringLiteral("back-") + name);
        ASSERT_TRUE(sftp().download(remote(name), back)) << sftp().lastError().message.toStdString();
        EXPECT_EQ(local_.read(QStringLiteral("back-") + name), data);
        EXPECT_EQ(read, size);
        // A new file gets the usual permissions, not those of a temporary file.
        EXPECT_EQ(QFileInfo(back).permissions() & (QFile::ReadGroup | QFile::ReadOther),
                  QFileInfo(local_.file(name)).permissions() & (QFile::ReadGroup | QFile::ReadOther));
    }
}

TEST_F(Sftp, UploadCanBeCancelledWithinTheTransfer)
{
    // Four blocks of data, so a cancel after the first leaves three blocks unsent.
    const QByteArray data = RandomBytes(4 * SftpClient::kWriteBlock);
    int blocks = 0;
    sftp().onAfterWriteData = [&](qint64) {
        // Cancels from inside the callback of the first block; `blocks` staying 1 shows that no
        // further block is written after the cancel.
        if (++blocks == 1)
            sftp().cancel();
    };
    EXPECT_FALSE(sftp().upload(local_.write(QStringLiteral("big.bin"), data), remote(QStringLiteral("big.bin"))));
    EXPECT_TRUE(sftp().wasCancelled());
    EXPECT_EQ(blocks, 1);
    // The partial upload is left on the server with exactly one block in it.
    EXPECT_EQ(onServer(QStringLiteral("big.bin")).size(), SftpClient::kWriteBlock);
    // The channel stays usable.
    sftp().onAfterWriteData = nullptr;
    // Uploads again over the partial file on the same channel, with the hook cleared; the local
    // big.bin still exists from the first upload.
    EXPECT_TRUE(sftp().upload(local_.file(QStringLiteral("big.bin")), remote(QStringLiteral("big.bin"))));
    EXPECT_EQ(onServer(QStringLiteral("big.bin")), data);
}

// A download that is cancelled or fails leaves the local target as it was
// and no temporary file behind.
TEST_F(Sftp, FailedDownloadKeepsTheTarget)
{
    const QByteArray data = RandomBytes(3 * SftpClient::kReadBlock + 5);
    ASSERT_TRUE(sftp().upload(local_.write(QStringLiteral("src.bin"), data), remote(QStringLiteral("src.bin"))));
    // The target sits in its own folder, so the listing at the end of this test can show that no
    // temporary file was left beside it.
    QDir().mkpath(local_.file(QStringLiteral("target")));
    const QString target = local_.write(QStringLiteral("target/keep.txt"), "old content");

    // Cancels on the first read block.
    sftp().onAfterReadData = [&](qint64) { sftp().cancel(); };
    EXPECT_FALSE(sftp().download(remote(QStringLiteral("src.bin")), target));
    EXPECT_TRUE(sftp().wasCancelled());
    EXPECT_EQ(local_.read(QStringLiteral("target/keep.txt")), QByteArray("old content"));

    sftp().onAfterReadData = nullptr;
    // A missing source fails with an SFTP-kind error carrying the no-such-file status, and the
    // target stays as it was.
    EXPECT_FALSE(sftp().download(remote(QStringLiteral("missing.bin")), target));
    EXPECT_EQ(sftp().lastError().kind, SshErrorKind::Sftp);
    EXPECT_EQ(sftp().lastError().code, SSH_FX_NO_SUCH_FILE);
    EXPECT_EQ(local_.read(QStringLiteral("target/keep.txt")), QByteArray("old content"));

    // The third argument false means the existing target is not replaced, so this download fails
    // even though the source exists.
    EXPECT_FALSE(sftp().download(remote(QStringLiteral("src.bin")), target, false)); // not replacing
    EXPECT_EQ(local_.read(QStringLiteral("target/keep.txt")), QByteArray("old content"));
    // QDir::Hidden is included so that dot-named leftovers would also show up.
    EXPECT_EQ(QDir(local_.file(QStringLiteral("target"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("keep.txt")});

    // Only a replacing download that runs to the end overwrites the target.
    ASSERT_TRUE(sftp().download(remote(QStringLiteral("src.bin")), target));
    EXPECT_EQ(local_.read(QStringLiteral("target/keep.txt")), data);
}

// The server file changes on the server's disk after the first block came:
// a download that then ends before the size the server gave when it began
// fails with both counts and leaves the target as it was; a file that
// grows or stays comes down whole.
TEST_F(Sftp, DownloadEndingBeforeTheAnnouncedSizeFails)
{
    struct Case {
        const char* name;
        qint64 sizeAfterFirstBlock; // -1: unchanged
        bool whole;
        const char* cause; // the end of the error message; empty when whole
    };
    // 2 * 1024 * 1024 = 2,097,152 bytes, the size the server reports when the download begins.
    const qint64 size = 2 * 1024 * 1024;
    // For "cut within", 300 * 1024 = 307,200 bytes arrive out of 2,097,152, and the message prints
    // both counts with dots as thousands separators. For "cut to nothing", only the total is
    // pinned, because the received count depends on what the first block brought.
    const Case cases[] = {
        {"cut within", 300 * 1024, false, "307.200 von 2.097.152 Bytes empfangen"},
        {"cut to nothing", 0, false, " von 2.097.152 Bytes empfangen"},
        {"grown", size + 4096, true, ""},
        {"unchanged", -1, true, ""},
    };
    // Only the first `size` bytes are uploaded; the extra 4096 bytes are appended on the server in
    // the grown case.
    const QByteArray data = RandomBytes(size + 4096);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file is uploaded again for each case because the previous case shrank it or grew it.
        ASSERT_TRUE(sftp().upload(local_.write(QStringLiteral("src.bin"), data.left(size)),
                                  remote(QStringLiteral("src.bin"))));
        const QString onDisk = server_.home + QLatin1Char('/') + remote(QStringLiteral("src.bin"));
        QDir().mkpath(local_.file(QStringLiteral("target")));
        const QString target = local_.write(QStringLiteral("target/keep.bin"), "old content");
        int blocks = 0;
        // Changes the server file only after the first block and only once, and does nothing in
        // the unchanged case.
        sftp().onAfterReadData = [&](qint64) {
            if (++blocks != 1 || c.sizeAfterFirstBlock < 0)
                return;
            QFile f(onDisk);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            if (c.sizeAfterFirstBlock > size) {
                // Writing the 4096-byte tail at offset `size` makes the file 2,101,248 bytes long.
                f.seek(size);
                f.write(data.mid(size));
            } else {
                // Truncates to 307,200 bytes or to 0.
                ASSERT_TRUE(f.resize(c.sizeAfterFirstBlock));
            }
        };
        const bool ok = sftp().download(remote(QStringLiteral("src.bin")), target);
        // Cleared before the next pass because the hook captures `c` and `blocks`, which go out of
        // scope at the end of this iteration.
        sftp().onAfterReadData = nullptr;
        EXPECT_GE(blocks, 1);
        // Whether the download succeeds or fails, the target folder holds only keep.bin, with no
        // temporary file.
        EXPECT_EQ(QDir(local_.file(QStringLiteral("target"))).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("keep.bin")});
        if (c.whole) {
            EXPECT_TRUE(ok) << sftp().lastError().message.toStdString();
            // A grown file comes down with all 2,101,248 bytes; an unchanged one with its
            // 2,097,152 bytes.
            EXPECT_EQ(local_.read(QStringLiteral("target/keep.bin")),
                      c.sizeAfterFirstBlock > size ? data : data.left(size));
        } else {
            EXPECT_FALSE(ok);
            // A short file is reported as a failure of its own kind, not as a cancel.
            EXPECT_FALSE(sftp().wasCancelled());
            const QString message = sftp().lastError().message;
            EXPECT_TRUE(message.startsWith(QStringLiteral("Die Datei endet vorzeitig: ")) &&
                        message.endsWith(QLatin1String(c.cause)))
                << message.toStdString();
            EXPECT_EQ(local_.read(QStringLiteral("target/keep.bin")), QByteArray("old content"));
        }
    }
}

TEST_F(Sftp, ListingLinesAreReadByTheListingParser)
{
    // The space in the name checks that the parser does not split a name at a blank.
    ASSERT_TRUE(sftp().upload(local_.write(QStringLiteral("a b.txt"), RandomBytes(1234)),
                              remote(QStringLiteral("a b.txt"))));
    ASSERT_TRUE(sftp().makeDirectory(remote(QStringLiteral("sub"))));
    QMap<QString, QString> lines;
    // QMap keeps its keys sorted, so the comparison below does not depend on the order in which
    // the server lists entries.
    sftp().onListEntry = [&](const QString& name, const QString& line) { lines.insert(name, line); };
    ASSERT_TRUE(sftp().listDirectory(folder_)) << sftp().lastError().message.toStdString();
    EXPECT_EQ(lines.keys(), (QStringList{".", "..", "a b.txt", "sub"}));

    TftpDirRec rec;
    rec.Line = lines.value(QStringLiteral("a b.txt"));
    // The parser returns false for this file line and true for the folder line below; either way
    // it fills in the fields checked here.
    EXPECT_FALSE(ParseFtpDirLine(rec)) << rec.Line.toStdString();
    EXPECT_EQ(rec.Name, QStringLiteral("a b.txt"));
    // 1234 bytes are shown with a dot as thousands separator, and the rights appear as three
    // groups of three.
    EXPECT_EQ(rec.Size, QStringLiteral("1.234"));
    EXPECT_EQ(rec.Rights, QStringLiteral("rw- r-- r--"));
    EXPECT_TRUE(rec.IsEntry);
    rec.Line = lines.value(QStringLiteral("sub"));
    EXPECT_TRUE(ParseFtpDirLine(rec)) << rec.Line.toStdString();
    EXPECT_EQ(rec.Name, QStringLiteral("sub"));

    // Listing a missing folder fails with the SFTP no-such-file status.
    EXPECT_FALSE(sftp().listDirectory(remote(QStringLiteral("missing"))));
    EXPECT_EQ(sftp().lastError().code, SSH_FX_NO_SUCH_FILE);
}

TEST_F(Sftp, FolderAndFileCommands)
{
    // Each callback records only the operation and file; the extra text, code and message
    // arguments are ignored.
    std::vector<std::pair<int, QString>> successes, errors;
    sftp().onSuccess = [&](SftpOperation op, const QString& file, const QString&) {
        successes.emplace_back(int(op), file);
    };
    sftp().onError = [&](SftpOperation op, const QString& file, int, const QString&) {
        errors.emplace_back(int(op), file);
    };
    const QString sub = remote(QStringLiteral("sub"));
    ASSERT_TRUE(sftp().makeDirectory(sub));
    // Fails because the folder exists already; this is the first entry in `errors`.
    EXPECT_FALSE(sftp().makeDirectory(sub)); // exists already
    ASSERT_TRUE(sftp().upload(local_.write(QStringLiteral("x.txt"), "12345"), sub + QStringLiteral("/x.txt")));

    SftpAttributes attr;
    ASSERT_TRUE(sftp().stat(sub + QStringLiteral("/x.txt"), attr));
    EXPECT_EQ(attr.size, 5);
    EXPECT_FALSE(attr.isDirectory);
    EXPECT_TRUE(attr.modified.isValid());
    // 0600 is octal: read and write for the owner only.
    ASSERT_TRUE(sftp().setPermissions(sub + QStringLiteral("/x.txt"), 0600));
    ASSERT_TRUE(sftp().stat(sub + QStringLiteral("/x.txt"), attr));
    EXPECT_EQ(attr.permissions, 0600u);
    ASSERT_TRUE(sftp().stat(sub, attr));
    EXPECT_TRUE(attr.isDirectory);

    // The success callback reports the old name x.txt, as `expectedOk` shows.
    ASSERT_TRUE(sftp().rename(sub + QStringLiteral("/x.txt"), sub + QStringLiteral("/y.txt")));
    EXPECT_FALSE(sftp().stat(sub + QStringLiteral("/x.txt"), attr));
    EXPECT_EQ(onServer(QStringLiteral("sub/y.txt")), QByteArray("12345"));
    EXPECT_FALSE(sftp().removeDirectory(sub)); // not empty
    ASSERT_TRUE(sftp().removeFile(sub + QStringLiteral("/y.txt")));
    EXPECT_FALSE(sftp().removeFile(sub + QStringLiteral("/y.txt")));
    EXPECT_EQ(sftp().lastError().code, SSH_FX_NO_SUCH_FILE);
    ASSERT_TRUE(sftp().removeDirectory(sub));
    EXPECT_FALSE(QFileInfo::exists(server_.home + QLatin1Char('/') + sub));

    // A missing local file fails with kind Other rather than Sftp, since the failure happens
    // before anything reaches the server.
    EXPECT_FALSE(sftp().upload(local_.file(QStringLiteral("no-such-local-file")), remote(QStringLiteral("z"))));
    EXPECT_EQ(sftp().lastError().kind, SshErrorKind::Other);

    const int mk = int(SftpOperation::MakeDirectory), up = int(SftpOperation::Upload),
              perm = int(SftpOperation::SetPermissions), ren = int(SftpOperation::Rename),
              rmf = int(SftpOperation::RemoveFile), rmd = int(SftpOperation::RemoveDirectory);
    // The expected successes, in order; the stat calls never reach onSuccess, because none of them
    // appears here.
    const std::vector<std::pair<int, QString>> expectedOk{
        {mk, sub}, {up, sub + "/x.txt"}, {perm, sub + "/x.txt"}, {ren, sub + "/x.txt"}, {rmf, sub + "/y.txt"}, {rmd, sub}};
    EXPECT_EQ(successes, expectedOk);
    // The test makes five failing calls, and each one is reported through onError.
    ASSERT_EQ(errors.size(), 5u);
    EXPECT_EQ(errors.front(), std::make_pair(mk, sub));
}

// Relative folders are resolved by the server, not prefixed with "/".
TEST_F(Sftp, RelativePathsAreResolvedOnTheServer)
{
    // The expected home is canonicalised, because the test expects the server's answer without
    // symlinks or dot segments.
    const QString home = QDir(server_.home).canonicalPath();
    // Both the empty path and "." resolve to the home folder.
    EXPECT_EQ(sftp().absolutePath(QString()), home);
    EXPECT_EQ(sftp().absolutePath(QStringLiteral(".")), home);
    EXPECT_EQ(sftp().absolutePath(folder_), home + QLatin1Char('/') + folder_);
    // The ".." and "." segments are collapsed by the server.
    EXPECT_EQ(sftp().absolutePath(folder_ + QStringLiteral("/../") + folder_ + QStringLiteral("/.")),
              home + QLatin1Char('/') + folder_);
    // An unresolvable path yields an empty string rather than a guessed absolute path.
    EXPECT_TRUE(sftp().absolutePath(QStringLiteral("no-such-folder-here/x")).isEmpty());
}

TEST_F(Sftp, DisconnectDuringATransferWaitsForItsBlock)
{
    const QByteArray data = RandomBytes(3 * SftpClient::kWriteBlock);
    // Drops the whole SSH connection from inside the first block's callback.
    sftp().onAfterWriteData = [&](qint64) { session_->ssh.disconnect(); };
    EXPECT_FALSE(sftp().upload(local_.write(QStringLiteral("d.bin"), data), remote(QStringLiteral("d.bin"))));
    EXPECT_FALSE(session_->ssh.connected());
    EXPECT_FALSE(sftp().isOpen());
    // Nothing reconnects on its own: later calls fail until a new session is opened.
    EXPECT_FALSE(sftp().removeFile(remote(QStringLiteral("d.bin"))));
}

namespace {

// The processes below a server process (its sessions), found through /proc.
QList<qint64> Descendants(qint64 pid)
{
    // Walks the process tree depth first with `pgrep -P`, adding each child and then its
    // descendants; a process without children adds nothing.
    QList<qint64> out;
    const QStringList children = RunTool(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(pid)})
                                     .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& child : children) {
        out.append(child.toLongLong());
        out += Descendants(child.toLongLong());
    }
    return out;
}

// Stops the sessions of a server for the life of the object.
class FrozenSessions {
public:
    // The PIDs are taken once here, so processes started later are not stopped.
    explicit FrozenSessions(qint64 serverPid) : pids_(Descendants(serverPid))
    {
        for (qint64 p : pids_)
            ::kill(pid_t(p), SIGSTOP);
    }
    ~FrozenSessions()
    {
        for (qint64 p : pids_)
            ::kill(pid_t(p), SIGCONT);
    }
    bool any() const { return !pids_.isEmpty(); }

private:
    QList<qint64> pids_;
};

} // namespace

// A server that stops answering ends the waiting call after the time-out;
// time spent in event handlers between blocks does not count.
TEST(SftpTimeout, SilentServerEndsTheCall)
{
    REQUIRE_SSHD(server);
    TestDir dir;
    OwnSshd own(dir, server.user, false);
    ASSERT_TRUE(own.running()) << own.output().toStdString();
    SshServerInfo info = server;
    // Connects to the test's own sshd, whose PID FrozenSessions needs, instead of the shared
    // loopback server.
    info.port = own.port();
    SshSession s(info, dir.path());
    // Long enough for a busy machine's server to answer each block; the
    // pause after the first block is longer still.
    s.sftp.timeoutSeconds = 5;
    ASSERT_TRUE(s.open()) << s.ssh.lastError().message.toStdString();

    const QByteArray data(3 * SftpClient::kWriteBlock, 'x');
    // The PID in the name keeps concurrent runs apart; the path is relative to the home folder.
    const QString name = QStringLiteral("fx-timeout-%1.bin").arg(QCoreApplication::applicationPid());
    int blocks = 0;
    s.sftp.onAfterWriteData = [&](qint64) {
        // Sleeps 6 s after the first block, longer than the 5 s time-out; the upload still
        // succeeds with all three blocks, so time spent in the callback is not counted.
        if (++blocks == 1)
            QThread::msleep(6000);
    };
    EXPECT_TRUE(s.sftp.upload(dir.write(QStringLiteral("up.bin"), data), name))
        << s.sftp.lastError().message.toStdString();
    EXPECT_EQ(blocks, 3);
    EXPECT_TRUE(s.sftp.removeFile(name));

    SftpAttributes attr;
    s.sftp.timeoutSeconds = 1;
    QElapsedTimer t;
    {
        // The sessions are stopped only inside this block and resume before the elapsed time is
        // checked.
        FrozenSessions frozen(own.pid());
        ASSERT_TRUE(frozen.any());
        t.start();
        EXPECT_FALSE(s.sftp.stat(QStringLiteral("."), attr));
    }
    // The call must last at least 900 ms, a 1 s time-out with slack, and end well below the 5 s
    // bound.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_LT(t.elapsed(), 5000);
    EXPECT_TRUE(s.sftp.lastError().message.contains(QStringLiteral("Zeitüberschreitung")))
        << s.sftp.lastError().message.toStdString();
    // Once the call has timed out, stat still fails after the sessions have resumed.
    EXPECT_FALSE(s.sftp.stat(QStringLiteral("."), attr));
}

TEST_F(Sftp, ClosingTheChannelDuringATransferStopsIt)
{
    const QByteArray data = RandomBytes(3 * SftpClient::kReadBlock);
    ASSERT_TRUE(sftp().upload(local_.write(QStringLiteral("c.bin"), data), remote(QStringLiteral("c.bin"))));
    // Closes only the SFTP channel; the SSH connection stays up, as checked below.
    sftp().onAfterReadData = [&](qint64) { sftp().disconnect(); };
    EXPECT_FALSE(sftp().download(remote(QStringLiteral("c.bin")), local_.file(QStringLiteral("c-back.bin"))));
    EXPECT_TRUE(sftp().wasCancelled());
    EXPECT_FALSE(sftp().isOpen());
    // The interrupted download leaves no local file behind.
    EXPECT_FALSE(QFileInfo::exists(local_.file(QStringLiteral("c-back.bin"))));
    EXPECT_TRUE(session_->ssh.connected());
    // Reopens the channel on the same connection, after which a download works again.
    ASSERT_TRUE(sftp().initialize());
    sftp().onAfterReadData = nullptr;
    EXPECT_TRUE(sftp().download(remote(QStringLiteral("c.bin")), local_.file(QStringLiteral("c-back.bin"))));
    EXPECT_EQ(local_.read(QStringLiteral("c-back.bin")), data);
}
