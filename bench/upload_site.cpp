// The engine alone: the change check and the run command inside this
// process, without the window, the program's start-up or the scheduler
// (bench_whole_program measures the built program as a user runs it).
// Uploads a generated site (2,000 files in 40 folders, about 60 MB) into an
// empty server folder through the engine, through `lftp -e "mirror -R"` and
// through sitecopy against the same loopback vsftpd, and prints the times and
// ratios; then the check and run of the unchanged site beside sitecopy's run
// that finds nothing to do; then the site over SFTP against the loopback sshd
// beside lftp's mirror over sftp. The peers are whole processes, one run
// each: the ratios flatter the engine by the peers' start-up and login.
//
// The servers: reused when $FENNOXER_TESTSERVERS names a state folder with a
// running kit, otherwise started in a temporary state folder and stopped at
// the end.
#include "projects/FileList.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/UiServices.h"
#include "platform/Cp1252.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/TransferQueue.h"

#include "BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

using namespace bench;

namespace {

constexpr int kFolders = 40;
constexpr int kFiles = 2000;

double runTool(const QString& program, const QStringList& args)
{
    const Measured m = RunMeasured(program, args);
    if (m.exitCode != 0)
        std::printf("  (%s ended with %d: %s)\n", qPrintable(program), m.exitCode,
                    qPrintable(QString::fromLocal8Bit(m.output).left(300)));
    return m.seconds;
}

// Our engine: one project whose file list starts empty.
class OurEngine {
public:
    OurEngine(const QString& programFolder, const QString& localRoot, const Access& a, const QString& serverDir,
              bool sftp)
    {
        SetProgramFolder(programFolder);
        QString pw;
        EncodeStoredPassword(a.password, pw);
        const QString text = QStringLiteral("root=%1\r\nurl=%2\r\nport=%3\r\nuser=%4\r\npw=%5\r\nusever=%6\r\n"
                                            "dir=%7\r\ntimeout=20\r\ntransAscii=pl;cgi\r\n")
                                 .arg(localRoot, a.host, a.port, a.user, pw, sftp ? QStringLiteral("3") : QStringLiteral("1"),
                                      serverDir);
        QByteArray bytes;
        cp1252::encode(text, bytes);
        store.write(QStringLiteral("Bench"), bytes);
        list.ReadComponentDateien(QStringLiteral("Bench"), false);
        protocol.SetProject(QStringLiteral("Bench"), programFolder);
        list.SetProtokollWriter([this](const QString& line) { protocol.WriteProtokoll(line); });
        connection.KnownHostsFolder = programFolder;
        connection.ProjectPosition = [] { return std::pair<int, int>(1, 1); };
    }

    // The change check and the run command; seconds.
    double checkAndRun()
    {
        QElapsedTimer clock;
        clock.start();
        services.abort = false;
        list.ActionDateiListeAktualisierenExecute();
        checkSeconds = clock.elapsed() / 1000.0;
        queue.ActionDateieListeSendenExecute();
        return clock.elapsed() / 1000.0;
    }
    int errors() const
    {
        int n = 0;
        for (const FileListEntry& e : list.Entries())
            n += e.State == int(FileState::Unchanged) ? 0 : 1;
        return n;
    }

    double checkSeconds = 0;
    ProjectArchives archives;
    ArchiveSettingsStore store{archives};
    HeadlessServices services;
    Project project{store, &services};
    FileList list{project, archives, &services};
    Protocol protocol{&services};
    Connection connection{project, protocol, &services};
    TransferQueue queue{connection, project, protocol, list, &services};
};

void row(const char* name, double seconds, double reference)
{
    std::printf("  %-34s %7.2f s   %5.2fx\n", name, seconds, reference > 0 ? seconds / reference : 0.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("the engine alone, in this process (no window, no start-up); the peers as whole processes\n");

    LoopbackServers servers;
    if (!servers.ok()) {
        std::printf("could not start the loopback servers\n");
        return 2;
    }
    const Access& ftp = servers.ftp;
    const Access& ssh = servers.ssh;

    QTemporaryDir work;
    const QString site = work.filePath(QStringLiteral("site"));
    const qint64 total = WriteSite(site, kFiles, kFolders, 1024, 59 * 1024);
    const auto local = SizesOf(site);
    std::printf("site: %d files in %d folders, %.1f MB\n", int(local.size()), kFolders, total / 1e6);
    auto check = [&](const QString& serverDir, const char* who) {
        if (SizesOf(serverDir) != local)
            std::printf("  !! %s: the server's tree differs from the site\n", who);
    };

    // ---- FTP: three uploads into empty folders
    std::printf("\nFTP upload into an empty folder (vsftpd on %s:%s)\n", qPrintable(ftp.host), qPrintable(ftp.port));
    const QString oursDir = FreshServerFolder(ftp, QStringLiteral("ours"));
    QDir().mkpath(work.filePath(QStringLiteral("prog")));
    OurEngine ours(work.filePath(QStringLiteral("prog")), site, ftp, oursDir, false);
    const double oursUpload = ours.checkAndRun();
    check(oursDir, "ours");
    if (ours.errors())
        std::printf("  !! ours: %d entries not sent\n", ours.errors());

    const QString lftpDir = FreshServerFolder(ftp, QStringLiteral("lftp"));
    const double lftpUpload = runTool(QStringLiteral("/usr/bin/lftp"), LftpMirrorArgs(ftp, site, lftpDir, false));
    check(lftpDir, "lftp");

    const QString scDir = FreshServerFolder(ftp, QStringLiteral("sitecopy"));
    QDir().mkpath(work.filePath(QStringLiteral("sc")));
    const Sitecopy sitecopy(work.filePath(QStringLiteral("sc")), ftp, site, scDir);
    sitecopy.run(QStringLiteral("--init"));
    const double scUpload = runTool(QStringLiteral("/usr/bin/sitecopy"), sitecopy.args(QStringLiteral("--update")));
    check(scDir, "sitecopy");

    const double fastest = qMin(lftpUpload, scUpload);
    row("ours (check + run)", oursUpload, fastest);
    std::printf("    of which the change check          %7.2f s\n", ours.checkSeconds);
    row("lftp mirror -R", lftpUpload, fastest);
    row("sitecopy --update", scUpload, fastest);

    // ---- the unchanged site
    std::printf("\nunchanged site: change check and run\n");
    const double oursNothing = ours.checkAndRun();
    const double scNothing = runTool(QStringLiteral("/usr/bin/sitecopy"), sitecopy.args(QStringLiteral("--update")));
    for (const QString& line : ours.protocol.ProtokollLines())
        if (line.contains(QStringLiteral("geprüft")))
            std::printf("  %s\n", qPrintable(line.simplified()));
    row("ours (check + empty run)", oursNothing, scNothing);
    row("sitecopy --update (nothing to do)", scNothing, scNothing);

    // ---- SFTP
    std::printf("\nSFTP upload into an empty folder (sshd on %s:%s)\n", qPrintable(ssh.host), qPrintable(ssh.port));
    ScriptedAnswers answers({mres::Yes}, mres::Yes); // the loopback host key
    const QString sftpOursDir = FreshServerFolder(ssh, QStringLiteral("sftp_ours"));
    const QString prog2 = work.filePath(QStringLiteral("prog2"));
    QDir().mkpath(prog2);
    OurEngine oursSftp(prog2, site, ssh, sftpOursDir, true);
    const double oursSftpUpload = oursSftp.checkAndRun();
    check(sftpOursDir, "ours over SFTP");
    if (oursSftp.errors())
        std::printf("  !! ours over SFTP: %d entries not sent\n", oursSftp.errors());

    const QString sftpLftpDir = FreshServerFolder(ssh, QStringLiteral("sftp_lftp"));
    const double lftpSftp = runTool(QStringLiteral("/usr/bin/lftp"), LftpMirrorArgs(ssh, site, sftpLftpDir, true));
    check(sftpLftpDir, "lftp over sftp");
    row("ours over SFTP (check + run)", oursSftpUpload, lftpSftp);
    row("lftp mirror -R over sftp", lftpSftp, lftpSftp);

    for (const QString& d : {oursDir, lftpDir, scDir, sftpOursDir, sftpLftpDir})
        QDir(d).removeRecursively();
    return 0;
}
