// A download that cannot fit on the disk of the site folder, while the
// program folder (where every path writes its download first) lies on
// another disk with room, fails before its transfer on every download path
// that writes into the site: the two-pane client's "Empfangen", its project
// download ("&Downloader"), a server folder or files dropped on a local
// folder, and the file list's "Markierte Dateien jetzt downloaden" and
// "Stapel vom Server empfangen".
//
// Where the server names the size before the first byte (vsftpd's 150 reply,
// the size of the file SFTP opened) no byte of it is read: over SFTP nothing
// is received, and vsftpd logs the transfer as failed, not as sent whole.
// pure-ftpd names no size: its download stops once more came than the disk
// holds. Each file gets one "!" line naming it and the disk's error, the
// same as a full disk gives while the file is written; nothing says
// "ersetzt", for no file was replaced: a file already there stays as it
// was, and a file that was not there is not made.
#include "DownloadPaths.h"
#include "FullDisk.h"
#include "TestServers.h"

#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/TransferRuns.h"

#include <QStorageInfo>

namespace {

struct SiteDiskCase {
    ServerKind server;
    const char* name;
    bool sizedBeforeData; // the server names the size before the first byte
};

const SiteDiskCase kServers[] = {
    {ServerKind::Ftp, "vsftpd", true},
    {ServerKind::Sftp, "sshd", true},
    {ServerKind::PureFtpd, "pureftpd", false},
};

void PrintTo(const SiteDiskCase& c, std::ostream* os)
{
    *os << c.name;
}

const char* const kDiskFull = "die lokale Datei kann nicht geschrieben werden: kein Platz mehr auf dem Datenträger";

// The site's disk holds the small local files, never the server's file.
constexpr qint64 kSiteDiskSize = 256 * 1024;
constexpr int kServerSize = 4 * 1024 * 1024;

// The lines vsftpd's log holds for the transfers of `serverFile`.
QStringList vsftpdTransferLines(const QString& serverFile)
{
    QFile log(TestServersDir() + QStringLiteral("/vsftpd/plain.log"));
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    const QString quoted = QLatin1Char('"') + serverFile + QLatin1Char('"');
    for (const QByteArray& raw : log.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        if (line.contains(quoted) && line.contains(QStringLiteral(" DOWNLOAD: ")))
            out << line;
    }
    return out;
}

class SiteDisk : public ::testing::TestWithParam<SiteDiskCase> {
protected:
    ClientWindow w;
};

} // namespace

TEST_P(SiteDisk, ADownloadThatCannotFitFailsBeforeItsTransfer)
{
    const SiteDiskCase& sc = GetParam();
    ScriptedAnswers yes({}, mres::Yes); // host key, the download questions
    ASSERT_TRUE(QDir().mkpath(w.root()));
    FullDisk site(kSiteDiskSize, w.root());
    if (!site.mounted())
        GTEST_SKIP() << "mounting a small tmpfs needs root (CI runs as root)";
    const QStringList files{QStringLiteral("alt.bin"), QStringLiteral("neu.bin")};
    // Both are in the file list; "neu.bin" is gone from the disk before its
    // download, so that the download would make it anew.
    for (const DownloadPathCase& p : kDownloadPaths)
        for (const QString& file : files)
            w.put(QLatin1String(p.folder) + QLatin1Char('/') + file, "lokal\n");
    if (!w.open(sc.server))
        GTEST_SKIP() << "loopback server not started (CTest fixtures ftp_servers, ssh_server, pureftpd_server)";
    // The program folder is on another disk, with room.
    ASSERT_TRUE(QDir().mkpath(ExtractParentPath(TransferRuns::TempDownloadFile())));
    ASSERT_GT(QStorageInfo(ExtractParentPath(TransferRuns::TempDownloadFile())).bytesAvailable(), 4 * kServerSize);

    qint64 received = 0;
    QObject::connect(&w.window->engine->connection(), &Connection::bytesMoved, w.window.get(),
                     [&](qint64 n) { received += n; });
    const QByteArray fromServer = Pattern(kServerSize, 3);

    for (const DownloadPathCase& p : kDownloadPaths) {
        if (p.path == DownloadPath::ViewInEditor)
            continue; // its copy goes to the system's temporary folder, not into the site
        ShowViewOf(w, p);
        const QString folder = QLatin1String(p.folder);
        SCOPED_TRACE(folder.toStdString());
        const QString old = w.localPath(folder + QStringLiteral("/alt.bin"));
        const QString fresh = w.localPath(folder + QStringLiteral("/neu.bin"));
        ASSERT_TRUE(QFile::remove(fresh));
        for (const QString& file : files)
            WriteBytes(w.serverPath(folder + QLatin1Char('/') + file), fromServer);
        w.giveToUser();
        received = 0;
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());

        DownloadByPath(w, p.path, folder, files);

        const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
        const QString text = lines.join('\n');
        // One "!" line per file, naming it and the disk's error.
        int errorLines = 0;
        for (const QString& line : lines)
            errorLines += Protocol::IsErrorLine(line) ? 1 : 0;
        EXPECT_EQ(errorLines, 2) << text.toStdString();
        for (const QString& file : files) {
            const QStringList named = lines.filter(QLatin1Char('/') + folder + QLatin1Char('/') + file
                                                   + QStringLiteral(" wurde nicht empfangen ("));
            ASSERT_EQ(named.size(), 1) << file.toStdString() << '\n' << text.toStdString();
            EXPECT_TRUE(named.first().contains(QLatin1Char('(') + QString::fromUtf8(kDiskFull) + QLatin1Char(')')))
                << named.first().toStdString();
        }
        // Nothing was replaced, and nothing says so.
        EXPECT_FALSE(text.contains(QStringLiteral("ersetzt"))) << text.toStdString();
        EXPECT_EQ(ReadBytes(old), QByteArray("lokal\n"));
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_EQ(QDir(w.localPath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{QStringLiteral("alt.bin")});
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
        if (sc.sizedBeforeData) {
            // Not a byte of either file was taken in.
            EXPECT_EQ(received, 0) << text.toStdString();
        } else {
            // Cut once more came than the disk holds, long before the end.
            EXPECT_LT(received, kServerSize) << text.toStdString();
        }
        if (sc.server == ServerKind::Ftp) {
            // vsftpd's own record: each transfer failed, none was sent whole.
            for (const QString& file : files) {
                const QString path = w.serverPath(folder + QLatin1Char('/') + file);
                // The server writes its record once its side of the transfer ended.
                ASSERT_TRUE(WaitUntil([&] { return !vsftpdTransferLines(path).isEmpty(); })) << file.toStdString();
                const QStringList logged = vsftpdTransferLines(path);
                for (const QString& line : logged)
                    EXPECT_TRUE(line.contains(QStringLiteral("FAIL DOWNLOAD: "))) << line.toStdString();
            }
        }
        // The client's session goes on.
        if (!p.fileList) {
            EXPECT_TRUE(w.window->engine->connection().SessionReady()) << text.toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Servers, SiteDisk, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });
