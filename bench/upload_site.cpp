// Uploads a generated site (2,000 files in 40 folders, about 60 MB) into an
// empty server folder through our engine (change check plus the run
// command), through `lftp -e "mirror -R"` and through sitecopy against the
// same loopback vsftpd, and prints the times and ratios; then the check and
// run of the unchanged site beside sitecopy's run that finds nothing to do;
// then the site over SFTP against the loopback sshd beside lftp's mirror
// over sftp.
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

#include "TestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <map>
#include <memory>

namespace {

constexpr int kFolders = 40;
constexpr int kFiles = 2000;

struct Access {
    QString host, port, user, password, home;
};

// A reproducible site: 40 folders (some nested), 2,000 files of 1 to 59 KB.
qint64 writeSite(const QString& root)
{
    quint32 x = 4711;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    QStringList folders;
    for (int i = 0; i < kFolders; ++i)
        folders << (i < 10 ? QStringLiteral("bereich%1").arg(i)
                           : QStringLiteral("bereich%1/unter%2").arg(i % 10).arg(i));
    qint64 total = 0;
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (char& c : block)
        c = char(next() >> 24);
    for (int i = 0; i < kFiles; ++i) {
        const QString folder = root + QLatin1Char('/') + folders[i % kFolders];
        QDir().mkpath(folder);
        const int size = 1024 + int(next() % (58 * 1024));
        QFile f(folder + QStringLiteral("/seite%1.htm").arg(i));
        if (!f.open(QIODevice::WriteOnly))
            return -1;
        block[0] = char(i);
        block[1] = char(i >> 8);
        f.write(block.constData(), size);
        total += size;
    }
    return total;
}

std::map<QString, qint64> sizesOf(const QString& root)
{
    std::map<QString, qint64> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[p.mid(root.size())] = QFileInfo(p).size();
    }
    return out;
}

QString freshServerFolder(const Access& a, const QString& name)
{
    const QString path = a.home + QStringLiteral("/fx_bench_") + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess::execute(QStringLiteral("chown"), {a.user, path});
    return path;
}

double runTool(const QString& program, const QStringList& args, const QString& input = {})
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    if (!input.isEmpty()) {
        p.write(input.toUtf8());
        p.closeWriteChannel();
    }
    p.waitForFinished(-1);
    const double s = clock.elapsed() / 1000.0;
    if (p.exitCode() != 0)
        std::printf("  (%s ended with %d: %s)\n", qPrintable(program), p.exitCode(),
                    qPrintable(QString::fromLocal8Bit(p.readAll()).left(300)));
    return s;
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

    QTemporaryDir stateDir;
    bool started = false;
    const QString scripts = QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/");
    if (ReadServerEnv(QStringLiteral("vsftpd")).isEmpty() || ReadServerEnv(QStringLiteral("sshd")).isEmpty()) {
        qputenv("FENNOXER_TESTSERVERS", stateDir.path().toLocal8Bit());
        if (QProcess::execute(QStringLiteral("bash"), {scripts + QStringLiteral("vsftpd.sh"), QStringLiteral("start")}) != 0
            || QProcess::execute(QStringLiteral("bash"), {scripts + QStringLiteral("sshd.sh"), QStringLiteral("start")}) != 0) {
            std::printf("could not start the loopback servers\n");
            return 2;
        }
        started = true;
    }
    const auto stopServers = [&] {
        if (!started)
            return;
        QProcess::execute(QStringLiteral("bash"), {scripts + QStringLiteral("vsftpd.sh"), QStringLiteral("stop")});
        QProcess::execute(QStringLiteral("bash"), {scripts + QStringLiteral("sshd.sh"), QStringLiteral("stop")});
    };
    const auto ftpEnv = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto sshEnv = ReadServerEnv(QStringLiteral("sshd"));
    const auto user = TestUser();
    Access ftp{ftpEnv.value(QStringLiteral("FTP_HOST")), ftpEnv.value(QStringLiteral("FTP_PORT")),
               user.value(QStringLiteral("FENNOXER_TEST_USER")), user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")),
               QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath()};
    Access ssh = ftp;
    ssh.host = sshEnv.value(QStringLiteral("SSH_HOST"));
    ssh.port = sshEnv.value(QStringLiteral("SSH_PORT"));

    QTemporaryDir work;
    const QString site = work.filePath(QStringLiteral("site"));
    const qint64 total = writeSite(site);
    const auto local = sizesOf(site);
    std::printf("site: %d files in %d folders, %.1f MB\n", int(local.size()), kFolders, total / 1e6);
    auto check = [&](const QString& serverDir, const char* who) {
        if (sizesOf(serverDir) != local)
            std::printf("  !! %s: the server's tree differs from the site\n", who);
    };

    // ---- FTP: three uploads into empty folders
    std::printf("\nFTP upload into an empty folder (vsftpd on %s:%s)\n", qPrintable(ftp.host), qPrintable(ftp.port));
    const QString oursDir = freshServerFolder(ftp, QStringLiteral("ours"));
    QDir().mkpath(work.filePath(QStringLiteral("prog")));
    OurEngine ours(work.filePath(QStringLiteral("prog")), site, ftp, oursDir, false);
    const double oursUpload = ours.checkAndRun();
    check(oursDir, "ours");
    if (ours.errors())
        std::printf("  !! ours: %d entries not sent\n", ours.errors());

    const QString lftpDir = freshServerFolder(ftp, QStringLiteral("lftp"));
    const double lftpUpload = runTool(
        QStringLiteral("lftp"),
        {QStringLiteral("-u"), ftp.user + QLatin1Char(',') + ftp.password, QStringLiteral("-p"), ftp.port, QStringLiteral("-e"),
         QStringLiteral("set ftp:passive-mode on; set ftp:ssl-allow no; mirror -R --no-perms %1 %2; quit").arg(site, lftpDir),
         ftp.host});
    check(lftpDir, "lftp");

    const QString scDir = freshServerFolder(ftp, QStringLiteral("sitecopy"));
    const QString rc = work.filePath(QStringLiteral("sitecopyrc"));
    const QString scStore = work.filePath(QStringLiteral("sitecopy-store"));
    QDir().mkpath(scStore);
    QFile::setPermissions(scStore, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    {
        QFile f(rc);
        f.open(QIODevice::WriteOnly);
        f.write(QStringLiteral("site bench\n  server %1\n  port %2\n  username %3\n  password %4\n  local %5\n"
                               "  remote %6\n  protocol ftp\n")
                    .arg(ftp.host, ftp.port, ftp.user, ftp.password, site, scDir)
                    .toUtf8());
        f.close();
        QFile::setPermissions(rc, QFile::ReadOwner | QFile::WriteOwner);
    }
    const QStringList scArgs{QStringLiteral("-r"), rc, QStringLiteral("-p"), scStore};
    runTool(QStringLiteral("sitecopy"), scArgs + QStringList{QStringLiteral("--init"), QStringLiteral("bench")});
    const double scUpload = runTool(QStringLiteral("sitecopy"), scArgs + QStringList{QStringLiteral("--update"), QStringLiteral("bench")});
    check(scDir, "sitecopy");

    const double fastest = qMin(lftpUpload, scUpload);
    row("ours (check + run)", oursUpload, fastest);
    std::printf("    of which the change check          %7.2f s\n", ours.checkSeconds);
    row("lftp mirror -R", lftpUpload, fastest);
    row("sitecopy --update", scUpload, fastest);

    // ---- the unchanged site
    std::printf("\nunchanged site: change check and run\n");
    const double oursNothing = ours.checkAndRun();
    const double scNothing = runTool(QStringLiteral("sitecopy"), scArgs + QStringList{QStringLiteral("--update"), QStringLiteral("bench")});
    for (const QString& line : ours.protocol.ProtokollLines())
        if (line.contains(QStringLiteral("geprüft")))
            std::printf("  %s\n", qPrintable(line.simplified()));
    row("ours (check + empty run)", oursNothing, scNothing);
    row("sitecopy --update (nothing to do)", scNothing, scNothing);

    // ---- SFTP
    std::printf("\nSFTP upload into an empty folder (sshd on %s:%s)\n", qPrintable(ssh.host), qPrintable(ssh.port));
    ScriptedAnswers answers({mres::Yes}, mres::Yes); // the loopback host key
    const QString sftpOursDir = freshServerFolder(ssh, QStringLiteral("sftp_ours"));
    const QString prog2 = work.filePath(QStringLiteral("prog2"));
    QDir().mkpath(prog2);
    OurEngine oursSftp(prog2, site, ssh, sftpOursDir, true);
    const double oursSftpUpload = oursSftp.checkAndRun();
    check(sftpOursDir, "ours over SFTP");
    if (oursSftp.errors())
        std::printf("  !! ours over SFTP: %d entries not sent\n", oursSftp.errors());

    const QString sftpLftpDir = freshServerFolder(ssh, QStringLiteral("sftp_lftp"));
    const double lftpSftp = runTool(
        QStringLiteral("lftp"),
        {QStringLiteral("-e"),
         QStringLiteral("set sftp:auto-confirm yes; set sftp:connect-program \"ssh -a -x -o StrictHostKeyChecking=no "
                        "-o UserKnownHostsFile=/dev/null\"; open -u %1,%2 -p %3 sftp://%4; mirror -R --no-perms %5 %6; quit")
             .arg(ssh.user, ssh.password, ssh.port, ssh.host, site, sftpLftpDir)});
    check(sftpLftpDir, "lftp over sftp");
    row("ours over SFTP (check + run)", oursSftpUpload, lftpSftp);
    row("lftp mirror -R over sftp", lftpSftp, lftpSftp);

    for (const QString& d : {oursDir, lftpDir, scDir, sftpOursDir, sftpLftpDir})
        QDir(d).removeRecursively();
    stopServers();
    return 0;
}
