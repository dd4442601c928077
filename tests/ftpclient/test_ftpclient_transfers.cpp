// Transfers through the blocking calls against the loopback vsftpd, in
// passive and in active mode: files up and down compared on the server's
// disk, resume after an interruption, listings, the local file rules.
#include "FtpTestTools.h"
#include "FtpTransferTools.h"

#include "TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QtCore/qtestsupport_core.h>
#include <QTcpServer>
#include <QTimer>

#include <gtest/gtest.h>

#include <cerrno>

namespace {

struct Mode {
    const char* name;
    bool passive;
};

void PrintTo(const Mode& mode, std::ostream* os)
{
    *os << mode.name;
}

class Transfers : public ::testing::TestWithParam<Mode> {};

QString ServerPath(const PlainFtp& s, const QString& name)
{
    return s.home + QLatin1Char('/') + name;
}

} // namespace

// Each size is uploaded, downloaded again and compared with the server's copy on its disk. Each
// step also checks that exactly one statistics line names the size.
TEST_P(Transfers, FilesGoUpAndComeDownByteIdentical)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    TFtpClient client;
    QStringList display;
    // Every display line is collected so the statistics line of each transfer can be found in it.
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
    ASSERT_TRUE(LogIn(client, s, GetParam().passive)) << client.LastResponse().toStdString();

    struct Case {
        qint64 size;
        const char* sizeText; // as the statistics line gives it
    };
    // The sizes test 0 and 1 byte, the three sizes around 32768 and a large file. Sizes are shown
    // in kb with one decimal and a comma: 32767/1024 = 31.999 and 32769/1024 = 32.001 both appear
    // as "32,0 kb", and 1536/1024 gives "1,5 kb". 100 MB appears with two decimals.
    const Case cases[] = {
        {0, "0  Byte"}, {1, "1  Byte"}, {32767, "32,0 kb"}, {32768, "32,0 kb"}, {32769, "32,0 kb"},
        {1536, "1,5 kb"}, {100LL << 20, "100,00 mb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Mode and size are part of the server name, so the passive and active runs never write
        // the same file.
        const QString name = RunName(QStringLiteral("%1_%2.bin").arg(GetParam().name).arg(c.size));
        const QString local = dir.file(QStringLiteral("up.bin"));
        // The same local up.bin is written again for each case, and the pattern seed is the size,
        // so each case's contents differ from the last.
        ASSERT_TRUE(WritePattern(local, c.size, quint32(c.size)));

        display.clear();
        client.LocalFileName = local;
        client.HostFileName = name;
        // Put must ignore this offset: ByteCount is checked against the full size, not the half.
        client.ResumeAt = c.size / 2; // a plain upload always sends the whole file
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
        EXPECT_EQ(client.ByteCount(), c.size);
        EXPECT_EQ(client.State(), ftpReady);
        // The source is compared with the file on the server's own disk, not with a second
        // download.
        EXPECT_TRUE(SameFiles(local, ServerPath(s, name)));
        // Exactly one display line may carry this size with "gesendet", so an upload yields one
        // statistics line and no duplicate.
        EXPECT_TRUE(display.filter(QStringLiteral("+ ") + QLatin1String(c.sizeText) + QStringLiteral(" gesendet,  "))
                        .size() == 1)
            << display.join(QLatin1Char('\n')).toStdString();

        display.clear();
        // The download reuses HostFileName from the upload and only changes the local target.
        const QString back = dir.file(QStringLiteral("down.bin"));
        client.LocalFileName = back;
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_EQ(client.ByteCount(), c.size);
        EXPECT_TRUE(SameFiles(back, ServerPath(s, name)));
        EXPECT_TRUE(display.filter(QStringLiteral("+ ") + QLatin1String(c.sizeText) + QStringLiteral(" empfangen, "))
                        .size() == 1)
            << display.join(QLatin1Char('\n')).toStdString();
        // No temporary file is left next to the target.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // Removing the server file and down.bin lets the next case start from the same two-file
        // state; up.bin is overwritten anyway.
        QFile::remove(ServerPath(s, name));
        QFile::remove(back);
    }
    // Without the bandwidth option no bandwidth timer is ever made.
    EXPECT_TRUE(client.findChildren<QTimer*>(Qt::FindDirectChildrenOnly).isEmpty());
}

// The test cuts an upload and a download after about 3 MiB, then resumes each one and checks that
// the result is identical to the source.
TEST_P(Transfers, InterruptedTransfersResumeToIdenticalFiles)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    // At 24 MiB the 3 MiB cut-off lands well inside the file, so a part remains to resume.
    const qint64 size = 24LL << 20;
    const QString local = dir.file(QStringLiteral("quelle.bin"));
    ASSERT_TRUE(WritePattern(local, size, 7));
    const QString name = RunName(QStringLiteral("resume_%1.bin").arg(GetParam().name));
    const QString onServer = ServerPath(s, name);

    // Upload, cut off after 3 MB by the progress handler.
    {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, GetParam().passive));
        // The handler sets abort once more than 3 << 20 = 3,145,728 bytes are reported. Put then
        // returns false and the test checks that the connection is dropped.
        client.OnProgress64 = [](TCustomFtpCli*, qint64 count, qint64, bool& abort) { abort = count > (3 << 20); };
        client.LocalFileName = local;
        client.HostFileName = name;
        EXPECT_FALSE(client.Put());
        EXPECT_FALSE(client.Connected());
    }
    // The server keeps what arrived once its session ended.
    qint64 partial = -1;
    // This polls for at most 50 × 100 ms. It stops when two readings in a row agree, meaning the
    // server stopped writing. partial starts at -1, so the first reading never ends the loop.
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(100);
        const qint64 now = QFileInfo(onServer).size();
        if (now == partial)
            break;
        partial = now;
    }
    // The part must be neither empty nor complete, or the resume below would have nothing to
    // prove.
    ASSERT_GT(partial, 0);
    ASSERT_LT(partial, size);
    {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, GetParam().passive));
        client.HostFileName = name;
        // SIZE must report the same byte count the server's disk shows.
        ASSERT_TRUE(client.Size());
        EXPECT_EQ(client.SizeResult(), partial);
        qint64 firstCount = -1;
        // Only the first progress count is kept, to see where the resumed transfer starts
        // counting.
        client.OnProgress64 = [&](TCustomFtpCli*, qint64 count, qint64, bool&) {
            if (firstCount < 0)
                firstCount = count;
        };
        client.LocalFileName = local;
        // RestPut sends the local file from this offset on.
        client.ResumeAt = client.SizeResult();
        ASSERT_TRUE(client.RestPut()) << client.ErrorMessage().toStdString();
        // ByteCount counts only the remainder. The first progress value is at least the offset,
        // because progress counts from the file position and not from zero. ResumeAt is back at 0
        // after success.
        EXPECT_EQ(client.ByteCount(), size - partial);
        EXPECT_GE(firstCount, partial);
        EXPECT_EQ(client.ResumeAt, 0);
    }
    EXPECT_TRUE(SameFiles(local, onServer));

    // Download into a new file, cut off after 3 MB: the part stays for the resume.
    const QString target = dir.file(QStringLiteral("ziel.bin"));
    {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, GetParam().passive));
        // This is the same 3 MiB cut-off, now on a download into a file that did not exist before.
        client.OnProgress64 = [](TCustomFtpCli*, qint64 count, qint64, bool& abort) { abort = count > (3 << 20); };
        client.LocalFileName = target;
        client.HostFileName = name;
        EXPECT_FALSE(client.Get());
    }
    // The aborted download leaves its part on disk, so got is the resume point.
    const qint64 got = QFileInfo(target).size();
    ASSERT_GT(got, 0);
    ASSERT_LT(got, size);
    {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, GetParam().passive));
        qint64 firstCount = -1;
        client.OnProgress64 = [&](TCustomFtpCli*, qint64 count, qint64, bool&) {
            if (firstCount < 0)
                firstCount = count;
        };
        client.LocalFileName = target;
        client.HostFileName = name;
        // ResumeAt is not set here. The assertions below show that RestGet takes its offset from
        // the local file's size.
        ASSERT_TRUE(client.RestGet()) << client.ErrorMessage().toStdString();
        EXPECT_EQ(client.ByteCount(), size - got);
        EXPECT_EQ(firstCount, got);
    }
    EXPECT_TRUE(SameFiles(local, target));
    QFile::remove(onServer);
}

// On loopback the network takes every block at once; a cancel given at the
// first progress report still ends the upload long before the file is
// through, and the reports came while it was under way.
TEST_P(Transfers, CancelAtTheFirstProgressEndsAFastUploadEarly)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    // A 64 MiB file is large enough that a cancel at the first report must land far before the
    // end.
    const qint64 size = 64LL << 20;
    const QString local = dir.file(QStringLiteral("gross.bin"));
    ASSERT_TRUE(WritePattern(local, size, 11));
    const QString name = RunName(QStringLiteral("abbruch_%1.bin").arg(GetParam().name));
    const QString onServer = ServerPath(s, name);
    qint64 cancelledAt = -1;
    {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, GetParam().passive));
        // The first non-zero count is recorded, and abort is requested on that call and on every
        // later one.
        client.OnProgress64 = [&](TCustomFtpCli*, qint64 count, qint64, bool& abort) {
            if (count > 0 && cancelledAt < 0)
                cancelledAt = count;
            abort = cancelledAt >= 0;
        };
        client.LocalFileName = local;
        client.HostFileName = name;
        EXPECT_FALSE(client.Put());
    }
    ASSERT_GT(cancelledAt, 0);
    // The cancel must have come before size / 8 = 8 MiB was reported.
    EXPECT_LT(cancelledAt, size / 8);
    // What the server keeps once its session ended: the size has stopped
    // moving for half a second.
    qint64 kept = -1;
    // still counts consecutive unchanged size readings. Each call of the predicate waits 100 ms,
    // so five equal readings mean the size held for about half a second. qWaitFor gives up after
    // 30 s.
    int still = 0;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const qint64 now = QFileInfo(onServer).size();
            still = now == kept ? still + 1 : 0;
            kept = now;
            QTest::qWait(100);
            return still >= 5;
        },
        30000));
    // The server must have kept less than a quarter of the file, 16 MiB.
    EXPECT_LT(kept, size / 4);
    QFile::remove(onServer);
}

TEST_P(Transfers, ListingArrivesWhole)
{
    REQUIRE_PLAIN_FTP(s);
    const QString folder = RunName(QStringLiteral("liste_%1").arg(GetParam().name));
    const QString path = ServerPath(s, folder);
    ASSERT_TRUE(QDir().mkpath(path));
    QStringList names;
    // 600 long names make a listing far larger than one read. The index is padded to four digits,
    // so the names are built in sorted order, and file i holds i bytes.
    for (int i = 0; i < 600; ++i) {
        const QString n = QStringLiteral("eine_recht_lange_datei_nummer_%1_mit_text.txt").arg(i, 4, 10, QLatin1Char('0'));
        names << n;
        QFile f(path + QLatin1Char('/') + n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(i, 'x'));
    }
    TFtpClient client;
    ASSERT_TRUE(LogIn(client, s, GetParam().passive));
    QStringList lines;
    // With DisplayFileFlag set, the listing is collected in DisplayFileStream. The lines are also
    // passed to OnDisplayFile.
    client.OnDisplayFile = [&](TCustomFtpCli*, QString& line) { lines << line; };
    client.DisplayFileFlag = true;
    client.HostFileName = folder;

    ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
    const QString listing = QString::fromUtf8(client.DisplayFileStream());
    // ByteCount must match the collected listing exactly, and CurrCount must be reset to 0 at the
    // end.
    EXPECT_EQ(client.ByteCount(), client.DisplayFileStream().size());
    EXPECT_EQ(client.CurrCount(), 0);
    EXPECT_FALSE(lines.isEmpty());
    // One row per file, no more and no fewer, shows that no row was lost or split across reads.
    const QStringList rows = listing.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    EXPECT_EQ(rows.size(), names.size());
    // Each name must be preceded by a space and followed by CRLF, so it ends its own row.
    for (const QString& n : names)
        EXPECT_TRUE(listing.contains(QLatin1Char(' ') + n + QStringLiteral("\r\n"))) << n.toStdString();

    // NLST through the asynchronous request: the names alone.
    client.DisplayFileStream().clear();
    bool done = false;
    int result = -1;
    // The handler records that the request finished and its error code, and checks that the
    // reported request is ftpLsAsync.
    client.OnRequestDone = [&](TCustomFtpCli*, TFtpRequest rq, quint16 err) {
        EXPECT_EQ(rq, ftpLsAsync);
        done = true;
        result = err;
    };
    // LsAsync returns at once. qWaitFor runs the event loop for up to 10 s until the handler has
    // fired.
    client.LsAsync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    EXPECT_EQ(result, 0);
    QStringList nlst = QString::fromUtf8(client.DisplayFileStream()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // NLST of a folder may return paths, so only the part after the last slash is kept.
    for (QString& n : nlst)
        n = n.section(QLatin1Char('/'), -1);
    // Sorted, the names must equal the list built above, which is already in ascending order.
    nlst.sort();
    EXPECT_TRUE(nlst == names) << nlst.size() << " names";

    // A listing into a local file.
    TestDir dir;
    // This detaches the handler that expects ftpLsAsync before the next request.
    client.OnRequestDone = nullptr;
    // With the flag off, the listing is written to LocalFileName. That file's size must equal
    // ByteCount.
    client.DisplayFileFlag = false;
    client.LocalFileName = dir.file(QStringLiteral("liste.txt"));
    ASSERT_TRUE(client.Dir());
    EXPECT_EQ(dir.read(QStringLiteral("liste.txt")).size(), client.ByteCount());
    EXPECT_EQ(QDir(path).removeRecursively(), true);
}

// The suite runs once in passive and once in active mode. The generator uses the mode's name as
// the test-name suffix.
INSTANTIATE_TEST_SUITE_P(Modes, Transfers, ::testing::Values(Mode{"passiv", true}, Mode{"aktiv", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TransferFailures, VanishedLocalFileSendsNothing)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    // Both data modes are covered in one test, each with a fresh client.
    for (bool passive : {true, false}) {
        TFtpClient client;
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        ASSERT_TRUE(LogIn(client, s, passive));
        const QString name = RunName(QStringLiteral("weg_%1.bin").arg(passive));
        const QString local = dir.write(QStringLiteral("weg.bin"), "abc");
        // The path is known but the file is gone, so opening it locally must fail.
        ASSERT_TRUE(QFile::remove(local));
        display.clear();
        client.LocalFileName = local;
        client.HostFileName = name;
        EXPECT_FALSE(client.Put());
        // The failure is reported as 426, with an error message that names the local path.
        EXPECT_EQ(client.StatusCode(), 426);
        EXPECT_TRUE(client.ErrorMessage().startsWith(QStringLiteral("Unable to open local file ") + local));
        // Lines starting with "> " are commands sent to the server. None may appear, so the
        // transfer never reaches the server.
        for (const QString& line : display)
            EXPECT_FALSE(line.startsWith(QLatin1String("> "))) << line.toStdString();
        // The server must not have created an empty file for the name either.
        EXPECT_FALSE(QFileInfo::exists(ServerPath(s, name)));
        // The session goes on.
        EXPECT_TRUE(client.Pwd());
    }
}

TEST(TransferFailures, RefusedDownloadLeavesTheLocalFileAlone)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    TFtpClient client;
    ASSERT_TRUE(LogIn(client, s, true));
    const QString existing = dir.write(QStringLiteral("alt.txt"), "alter Inhalt");
    const QString fresh = dir.file(QStringLiteral("neu.txt"));
    // A name that does not exist on the server, so RETR is refused with 550.
    client.HostFileName = RunName(QStringLiteral("gibt_es_nicht"));
    // The same refusal is checked for a target that exists and for one that does not.
    for (const QString& target : {existing, fresh}) {
        client.LocalFileName = target;
        EXPECT_FALSE(client.Get());
        EXPECT_EQ(client.StatusCode(), 550);
        EXPECT_EQ(client.ResumeAt, 0);
    }
    // The existing file keeps its old contents, no new file is created, and no temporary file is
    // left.
    EXPECT_EQ(dir.read(QStringLiteral("alt.txt")), QByteArray("alter Inhalt"));
    EXPECT_FALSE(QFileInfo::exists(fresh));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST(TransferFailures, ResumeFromBeyondTheServersEndIsNoResume)
{
    // The local part holds 4,000 bytes, the server's file 1,024: vsftpd
    // takes "REST 4000", names the 1,024 bytes in its 150, sends nothing
    // and answers 226. The local bytes are not the server's file: the
    // download fails with a line saying why and the local file stays.
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    const QString name = RunName(QStringLiteral("kurz.bin"));
    const QString onServer = s.home + QLatin1Char('/') + name;
    ASSERT_TRUE(WritePattern(onServer, 1024, 3));
    // Local part of 4000 bytes of 'L', longer than the server's 1024.
    const QByteArray local(4000, 'L');
    const QString target = dir.write(QStringLiteral("teil.bin"), local);
    TFtpClient client;
    QStringList display;
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
    ASSERT_TRUE(LogIn(client, s, true));
    client.HostFileName = name;
    client.LocalFileName = target;
    EXPECT_FALSE(client.RestGet()) << display.join(QLatin1Char('\n')).toStdString();
    // The expected cause uses '.' as the thousands separator: 4.000 and 1.024.
    const QString cause = QStringLiteral("Fortsetzen nicht möglich: die lokale Datei (4.000 Bytes) ist länger als die "
                                         "Datei auf dem Server (1.024 Bytes)");
    EXPECT_TRUE(display.contains(QStringLiteral("! ") + cause)) << display.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(client.ErrorText().contains(cause)) << client.ErrorText().toStdString();
    // The local bytes must be untouched, since they are not a prefix of the server's file.
    EXPECT_EQ(dir.read(QStringLiteral("teil.bin")), local);
    EXPECT_EQ(client.ResumeAt, 0);
    EXPECT_TRUE(client.Pwd()); // the session goes on
    QFile::remove(onServer);
}

TEST(TransferFailures, DownloadIntoFullDiskKeepsTheExistingFile)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    const QString mountPoint = dir.file(QStringLiteral("klein"));
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    // This mounts a 1 MiB tmpfs as the target's disk. Mounting needs privileges, so the test is
    // skipped when mount fails.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=1m"), QStringLiteral("tmpfs"), mountPoint})
        != 0)
        GTEST_SKIP() << "mounting a small tmpfs is not allowed here";
    // The destructor unmounts on every exit, including a failed ASSERT, which returns from the
    // test. It is built only after a successful mount.
    struct Unmount {
        QString path;
        ~Unmount() { QProcess::execute(QStringLiteral("umount"), {path}); }
    } unmount{mountPoint};

    const QString target = mountPoint + QStringLiteral("/ziel.bin");
    // A 300 KiB file already sits on the small disk. A copy kept outside the mount is compared
    // with it after each failed download.
    ASSERT_TRUE(WritePattern(target, 300 * 1024, 3));
    const QString copy = dir.file(QStringLiteral("kopie.bin"));
    ASSERT_TRUE(QFile::copy(target, copy));
    const QString name = RunName(QStringLiteral("gross.bin"));
    // The 3 MiB server file cannot fit on the 1 MiB disk.
    ASSERT_TRUE(WritePattern(ServerPath(s, name), 3 << 20, 4));

    for (bool passive : {true, false}) {
        TFtpClient client;
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        ASSERT_TRUE(LogIn(client, s, passive));
        // The full disk ends the download at once, not the time-out, and
        // the session goes on. The 150 reply names more bytes than the disk
        // has room for: the download fails there, before its first byte.
        client.Timeout = 60;
        client.LocalFileName = target;
        client.HostFileName = name;
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(client.Get());
        EXPECT_LT(took.elapsed(), 20000);
        EXPECT_NE(client.StatusCode(), 226);
        // The client reports ENOSPC as its local write error.
        EXPECT_EQ(client.LocalWriteError(), ENOSPC);
        EXPECT_TRUE(display.contains(QStringLiteral("! Kein Platz auf dem Datenträger für ") + target))
            << display.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(client.Pwd()) << display.join(QLatin1Char('\n')).toStdString();
        // After the next command, LocalWriteError must be back to 0.
        EXPECT_EQ(client.LocalWriteError(), 0);
        EXPECT_TRUE(SameFiles(target, copy));
        // Only the original file may remain on the mount, with no partial or temporary file.
        EXPECT_EQ(QDir(mountPoint).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("ziel.bin")});
    }
    QFile::remove(ServerPath(s, name));
}

TEST(TransferFailures, DataPortRangeSkipsAPortInUse)
{
    REQUIRE_PLAIN_FTP(s);
    QTcpServer blocker;
    quint16 first = 0;
    // Two free neighbouring ports, the first one then taken.
    for (int tries = 0; tries < 50 && first == 0; ++tries) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0) || probe.serverPort() >= 65535)
            continue;
        const quint16 p = probe.serverPort();
        probe.close();
        QTcpServer next;
        if (!next.listen(QHostAddress::LocalHost, p + 1))
            continue;
        next.close();
        if (blocker.listen(QHostAddress::LocalHost, p))
            first = p;
    }
    ASSERT_NE(first, 0);
    TFtpClient client;
    QStringList commands;
    client.OnDisplay = [&](TCustomFtpCli*, QString& msg) {
        if (msg.startsWith(QLatin1String("> PORT")))
            commands << msg;
    };
    ASSERT_TRUE(LogIn(client, s, false));
    // The data port range is exactly the blocked port and its free neighbour.
    client.SetDataPortRangeStart(first);
    client.SetDataPortRangeEnd(first + 1);
    client.DisplayFileFlag = true;
    // portOf reads the text after "> PORT ", which is 7 characters, as six numbers and returns the
    // fifth × 256 + the sixth. For example, "127,0,0,1,195,80" gives 195 × 256 + 80 = 50000, and a
    // malformed line gives -1.
    auto portOf = [](const QString& line) {
        const QStringList parts = line.mid(7).split(QLatin1Char(','));
        return parts.size() == 6 ? parts[4].toInt() * 256 + parts[5].toInt() : -1;
    };
    // While first is blocked, the listing must use first + 1.
    ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
    blocker.close();
    // Once first is free again, the next listing goes back to the start of the range.
    ASSERT_TRUE(client.Dir()) << client.ErrorMessage().toStdString();
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(portOf(commands[0]), first + 1);
    EXPECT_EQ(portOf(commands[1]), first);
}

// Through SOCKS the data connection takes the same way as the control connection.
TEST(TransferFailures, TransfersThroughSocks)
{
    REQUIRE_PLAIN_FTP(s);
    // The settings of the dante proxy, read like those of the FTP server. An empty result means
    // the proxy is not running.
    const auto dante = ReadServerEnv(QStringLiteral("dante"));
    if (dante.isEmpty())
        GTEST_SKIP() << "dante of the loopback kit is not running (fixture socks_server)";
    TestDir dir;
    const QString local = dir.file(QStringLiteral("socks.bin"));
    ASSERT_TRUE(WritePattern(local, 200000, 11));
    const QString name = RunName(QStringLiteral("socks.bin"));
    struct Case {
        const char* name;
        TFtpConnectionType type;
        bool auth;
    };
    const Case cases[] = {{"SOCKS 5 with user and password", ftpSocks5, true}, {"SOCKS 4", ftpSocks4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFtpClient client;
        client.SetConnectionType(c.type);
        client.SocksServer = QStringLiteral("127.0.0.1");
        // The proxy port with user and password checking is chosen only for the SOCKS 5 case.
        client.SocksPort = dante.value(c.auth ? QStringLiteral("SOCKS_AUTH_PORT") : QStringLiteral("SOCKS_PORT"));
        if (c.auth) {
            client.SocksUserCode = s.user;
            client.SocksPassword = s.password;
        }
        // LogIn is asked for active mode, yet Passive() must be true afterwards: through SOCKS the
        // client uses passive data connections.
        ASSERT_TRUE(LogIn(client, s, false)) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(client.Passive());
        client.LocalFileName = local;
        client.HostFileName = name;
        // As in the plain test, Put must ignore this offset and send the whole file.
        client.ResumeAt = 100; // a plain upload always sends the whole file
        ASSERT_TRUE(client.Put()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(SameFiles(local, ServerPath(s, name)));
        client.LocalFileName = dir.file(QStringLiteral("zurueck.bin"));
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(SameFiles(local, client.LocalFileName));
        QFile::remove(ServerPath(s, name));
    }
}

// Whole sessions in one request: log in, transfer, QUIT.
TEST(TransferSessions, TransmitReceiveAppendAndDirectory)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    const QString local = dir.file(QStringLiteral("sitzung.bin"));
    ASSERT_TRUE(WritePattern(local, 70000, 21));
    const QString name = RunName(QStringLiteral("sitzung.bin"));
    TFtpClient client;
    // rec records the client's events for each Run: the last request code and error, and the
    // display lines.
    ClientRecorder rec(client);
    client.HostName = s.host;
    client.Port = s.port;
    client.UserName = s.user;
    client.Password = s.password;
    // No LogIn helper is used here. The sequences connect themselves with these fields, and
    // passive mode is set before they start.
    client.SetPassive(true);
    client.LocalFileName = local;
    client.HostFileName = name;

    // An upload inside a sequence reports the upload's own request code.
    ASSERT_TRUE(rec.Run([&] { client.TransmitAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.ErrorMessage().toStdString();
    // The sequence reports ftpPutAsync, the upload's own code, not a code for the sequence.
    EXPECT_EQ(rec.lastRequest, ftpPutAsync);
    // The sequence ends with QUIT, so no connection is left open.
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(SameFiles(local, ServerPath(s, name)));

    client.LocalFileName = dir.file(QStringLiteral("zurueck.bin"));
    ASSERT_TRUE(rec.Run([&] { client.ReceiveAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.ErrorMessage().toStdString();
    EXPECT_EQ(rec.lastRequest, ftpReceiveAsync);
    EXPECT_TRUE(SameFiles(local, client.LocalFileName));
    EXPECT_TRUE(rec.display.contains(QStringLiteral("> QUIT")));

    client.LocalFileName = local;
    ASSERT_TRUE(rec.Run([&] { client.AppendFileAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.ErrorMessage().toStdString();
    EXPECT_EQ(rec.lastRequest, ftpAppendAsync);
    // The appended upload doubles the server file: 70000 + 70000 = 140000 bytes.
    EXPECT_EQ(QFileInfo(ServerPath(s, name)).size(), 140000);

    client.DisplayFileFlag = true;
    // An empty HostFileName lists the user's home directory, where the uploaded name must appear.
    client.HostFileName.clear();
    ASSERT_TRUE(rec.Run([&] { client.DirectoryAsync(); }));
    EXPECT_EQ(rec.lastError, 0) << client.ErrorMessage().toStdString();
    EXPECT_EQ(rec.lastRequest, ftpDirectoryAsync);
    EXPECT_TRUE(client.DisplayFileStream().contains(name.toUtf8()));
    QFile::remove(ServerPath(s, name));
}
