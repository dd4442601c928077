// The two-pane client's download of one server folder of 200 small files
// (a server folder dropped on a local folder, in the program's window,
// offscreen) beside lftp's `mirror` of the same folder against the same
// server: vsftpd, whose 150 reply names each file's size, and pure-ftpd on
// ::1, whose 150 names none (the client then asks SIZE once per file).
// Each time is the median of 15 rounds, the two downloads following each
// other within a round; the ratio is the median of the rounds' own ratios,
// so that a load that changes between rounds cancels out. The ratio is what
// compares across builds. (curl, fetching the files over one connection,
// took from 1.4 to 25 seconds for the same 50 files here: no measure.) The commands per file that
// the client sent show the round trips it takes.
//
// Links to files: pure-ftpd answers each refused CWD of a session later than
// the one before, so the client asks a link with SIZE first. The same 50
// files, downloaded as a folder of files and as a folder of links to them,
// show what the links cost (the aim: the links' folder within twice the
// time of the files' folder).
//
// The servers: vsftpd as BenchSupport.h finds or starts it; pure-ftpd
// reused when its state file is there, otherwise started by its script in
// the same state folder and stopped at the end (no ::1: its rows are left
// out).
#include "BenchClient.h"
#include "BenchSupport.h"

#include <QApplication>

#include <cstdio>

using namespace bench;

namespace {

constexpr int kFiles = 200;
constexpr int kRounds = 15;
constexpr int kLinks = 50;

// pure-ftpd of the loopback kit (see the header comment).
class PureFtpd {
public:
    explicit PureFtpd(const Access& like)
    {
        if (ReadServerEnv(QStringLiteral("pureftpd")).isEmpty()) {
            QProcess::execute(QStringLiteral("bash"),
                              {QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/pureftpd.sh"),
                               QStringLiteral("start")});
            started_ = true;
        }
        const auto env = ReadServerEnv(QStringLiteral("pureftpd"));
        access = like;
        access.host = env.value(QStringLiteral("PUREFTPD_HOST"));
        access.port = env.value(QStringLiteral("PUREFTPD_PORT"));
    }
    ~PureFtpd()
    {
        if (started_)
            QProcess::execute(QStringLiteral("bash"),
                              {QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/pureftpd.sh"),
                               QStringLiteral("stop")});
    }
    bool ok() const { return !access.host.isEmpty() && !access.port.isEmpty(); }
    Access access;

private:
    bool started_ = false;
};

// A host as lftp takes it: an IPv6 address in brackets.
QString urlHost(const QString& host)
{
    return host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
}

struct Figures {
    double ours = 0, lftp = 0;
    double toLftp = 0; // the median of each round's ratio
    double commandsPerFile = 0;
    QStringList incomplete; // who brought a folder that differs from the server's
};

// The server folder `serverDir` (on this machine's disk) downloaded into a
// fresh folder below `work` by each of the two, `kRounds` times.
Figures measure(const QString& work, const QString& name, const Access& a, const QString& serverDir)
{
    Figures f;
    OurClient our(work, name, a, serverDir);
    const auto wanted = SizesOf(serverDir);
    const QString folderName = QFileInfo(serverDir).fileName();
    std::vector<double> ours, lftp, toLftp;
    for (int round = 0; round < kRounds; ++round) {
        const QString base = work + QStringLiteral("/down_%1_%2").arg(name).arg(round);
        QDir().mkpath(base + QStringLiteral("/ours"));
        our.commands = 0;
        ours.push_back(our.drop(serverDir, base + QStringLiteral("/ours")));
        f.commandsPerFile = double(our.commands) / kFiles;
        if (SizesOf(base + QStringLiteral("/ours/") + folderName) != wanted)
            f.incomplete << QStringLiteral("ours");

        const Measured l = RunMeasured(
            QStringLiteral("/usr/bin/lftp"),
            {QStringLiteral("-u"), a.user + QLatin1Char(',') + a.password, QStringLiteral("-p"), a.port,
             QStringLiteral("-e"),
             QStringLiteral("set ftp:passive-mode on; set ftp:ssl-allow no; mirror --no-perms %1 %2; quit")
                 .arg(serverDir, base + QStringLiteral("/lftp")),
             urlHost(a.host)});
        lftp.push_back(l.seconds);
        if (l.exitCode != 0 || SizesOf(base + QStringLiteral("/lftp")) != wanted)
            f.incomplete << QStringLiteral("lftp");
        toLftp.push_back(ours.back() / lftp.back());
        QDir(base).removeRecursively();
    }
    f.ours = Median(ours);
    f.lftp = Median(lftp);
    f.toLftp = Median(toLftp);
    return f;
}

// The same kLinks files downloaded from pure-ftpd as a folder of files and
// as a folder of links to them (beside it), `kRounds` times each, in turns:
// the link folder's time against the plain folder's (the aim: within twice).
void measureLinks(const QString& work, const Access& a, const QString& top)
{
    const QString plain = top + QStringLiteral("/dateien"), linked = top + QStringLiteral("/verweise");
    QDir().mkpath(linked);
    for (const QString& file : QDir(plain).entryList(QDir::Files))
        QFile::link(QStringLiteral("../dateien/") + file, linked + QLatin1Char('/') + file);
    QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-h"), QStringLiteral("-R"), a.user, top});
    const auto wanted = SizesOf(plain);
    OurClient our(work, QStringLiteral("links"), a, top);
    std::vector<double> plainTimes, linkTimes, ratios;
    int plainCommands = 0, linkCommands = 0;
    QStringList incomplete;
    for (int round = 0; round < kRounds; ++round) {
        const QString base = work + QStringLiteral("/links_%1").arg(round);
        QDir().mkpath(base);
        our.commands = 0;
        plainTimes.push_back(our.drop(plain, base));
        plainCommands = our.commands;
        our.commands = 0;
        linkTimes.push_back(our.drop(linked, base));
        linkCommands = our.commands;
        ratios.push_back(linkTimes.back() / plainTimes.back());
        if (SizesOf(base + QStringLiteral("/dateien")) != wanted)
            incomplete << QStringLiteral("files");
        if (SizesOf(base + QStringLiteral("/verweise")) != wanted)
            incomplete << QStringLiteral("links");
        QDir(base).removeRecursively();
    }
    std::printf("\nFTP (pure-ftpd on ::1): %d links to files against the same %d files\n", kLinks, kLinks);
    std::printf("  %-36s %7.3f s   %5.2f commands per file\n", "folder of files", Median(plainTimes),
                double(plainCommands) / kLinks);
    std::printf("  %-36s %7.3f s   %5.2f commands per file\n", "folder of links to the files", Median(linkTimes),
                double(linkCommands) / kLinks);
    std::printf("  %-36s %7.2fx  (aim: at most 2x)\n", "links/files", Median(ratios));
    if (!incomplete.isEmpty())
        std::printf("  !! a folder differs from the server's: %s\n", qPrintable(incomplete.join(QLatin1Char(' '))));
}

void report(const char* server, const Figures& f)
{
    std::printf("\n%s\n", server);
    std::printf("  %-36s %7.3f s\n", "client: server folder dropped locally", f.ours);
    std::printf("  %-36s %7.3f s   ours/lftp %5.2fx\n", "lftp mirror", f.lftp, f.toLftp);
    std::printf("  %-36s %7.2f\n", "client commands per file", f.commandsPerFile);
    if (!f.incomplete.isEmpty())
        std::printf("  !! a folder differs from the server's: %s\n", qPrintable(f.incomplete.join(QLatin1Char(' '))));
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    LoopbackServers servers;
    if (!servers.ok()) {
        std::printf("could not start the loopback servers\n");
        return 2;
    }
    PureFtpd pure(servers.ftp);
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("cfg")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    // One folder of small files, written on the server's disk as the test
    // user's.
    const QString source = work.filePath(QStringLiteral("source"));
    const qint64 total = WriteSite(source, kFiles, 1, 200, 4 * 1024);
    std::printf("folder: %d files, %.2f MB; median of %d rounds\n", kFiles, total / 1e6, kRounds);
    const auto serverFolder = [&](const QString& name) {
        const QString dir = FreshServerFolder(servers.ftp, QStringLiteral("folder_download_") + name);
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), source + QStringLiteral("/bereich0/."), dir});
        QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), servers.ftp.user, dir});
        return dir;
    };
    const QString vsftpdDir = serverFolder(QStringLiteral("vsftpd"));
    report("FTP (vsftpd: the 150 names the size)", measure(work.path(), QStringLiteral("vsftpd"), servers.ftp, vsftpdDir));
    QDir(vsftpdDir).removeRecursively();
    if (!pure.ok()) {
        std::printf("\npure-ftpd not started (no ::1 or no package): left out\n");
        return 0;
    }
    const QString pureDir = serverFolder(QStringLiteral("pureftpd"));
    report("FTP (pure-ftpd on ::1: the 150 names no size)",
           measure(work.path(), QStringLiteral("pureftpd"), pure.access, pureDir));
    QDir(pureDir).removeRecursively();
    const QString linkTop = FreshServerFolder(servers.ftp, QStringLiteral("folder_links"));
    QDir().mkpath(linkTop + QStringLiteral("/dateien"));
    const QStringList sourceFiles = QDir(source + QStringLiteral("/bereich0")).entryList(QDir::Files);
    for (const QString& file : sourceFiles.mid(0, kLinks))
        QFile::copy(source + QStringLiteral("/bereich0/") + file, linkTop + QStringLiteral("/dateien/") + file);
    measureLinks(work.path(), pure.access, linkTop);
    QDir(linkTop).removeRecursively();
    return 0;
}
