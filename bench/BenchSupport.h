#pragma once
// What the site benchmarks share: the loopback servers, generated sites,
// fresh server folders, the peers' command lines and whole processes
// measured by wall time, CPU time and peak memory.

#include "TestServers.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

struct Access {
    QString host, port, user, password, home;
};

// The loopback vsftpd and sshd: reused when $FENNOXER_TESTSERVERS names a
// state folder with a running kit, otherwise started in a temporary state
// folder and stopped at the end.
class LoopbackServers {
public:
    LoopbackServers()
    {
        if (ReadServerEnv(QStringLiteral("vsftpd")).isEmpty() || ReadServerEnv(QStringLiteral("sshd")).isEmpty()) {
            qputenv("FENNOXER_TESTSERVERS", state_.path().toLocal8Bit());
            if (script(QStringLiteral("vsftpd.sh"), QStringLiteral("start")) != 0
                || script(QStringLiteral("sshd.sh"), QStringLiteral("start")) != 0)
                return;
            started_ = true;
        }
        const auto ftpEnv = ReadServerEnv(QStringLiteral("vsftpd"));
        const auto sshEnv = ReadServerEnv(QStringLiteral("sshd"));
        const auto user = TestUser();
        ftp = {ftpEnv.value(QStringLiteral("FTP_HOST")), ftpEnv.value(QStringLiteral("FTP_PORT")),
               user.value(QStringLiteral("FENNOXER_TEST_USER")), user.value(QStringLiteral("FENNOXER_TEST_PASSWORD")),
               QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath()};
        ssh = ftp;
        ssh.host = sshEnv.value(QStringLiteral("SSH_HOST"));
        ssh.port = sshEnv.value(QStringLiteral("SSH_PORT"));
        for (const char* key : {"SSH_ED25519_PUB", "SSH_ECDSA_PUB", "SSH_RSA_PUB"})
            sshHostKeys << sshEnv.value(QLatin1String(key));
        ok_ = !ftp.host.isEmpty() && !ssh.host.isEmpty();
    }
    ~LoopbackServers()
    {
        if (!started_)
            return;
        script(QStringLiteral("vsftpd.sh"), QStringLiteral("stop"));
        script(QStringLiteral("sshd.sh"), QStringLiteral("stop"));
    }
    bool ok() const { return ok_; }

    Access ftp, ssh;
    QStringList sshHostKeys; // the sshd's public host key files

private:
    static int script(const QString& name, const QString& verb)
    {
        return QProcess::execute(QStringLiteral("bash"),
                                 {QStringLiteral(FENNOXER_SOURCE_DIR "/scripts/testservers/") + name, verb});
    }
    QTemporaryDir state_;
    bool started_ = false;
    bool ok_ = false;
};

// A reproducible site: `files` files spread over `folders` folders (the
// first ten at the top, the others below them), each between minSize and
// maxSize bytes. Answers the total size, -1 when a file could not be written.
inline qint64 WriteSite(const QString& root, int files, int folders, int minSize, int maxSize)
{
    quint32 x = 4711;
    auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return x;
    };
    QStringList names;
    for (int i = 0; i < folders; ++i)
        names << (i < 10 ? QStringLiteral("bereich%1").arg(i)
                         : QStringLiteral("bereich%1/unter%2").arg(i % 10).arg(i));
    qint64 total = 0;
    QByteArray block(qMax(maxSize, 2), Qt::Uninitialized);
    for (char& c : block)
        c = char(next() >> 24);
    for (int i = 0; i < files; ++i) {
        const QString folder = root + QLatin1Char('/') + names[i % folders];
        QDir().mkpath(folder);
        const int size = minSize + (maxSize > minSize ? int(next() % quint32(maxSize - minSize)) : 0);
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

// Every file below root by its path relative to root, with its size.
inline std::map<QString, qint64> SizesOf(const QString& root)
{
    std::map<QString, qint64> out;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        out[p.mid(root.size())] = QFileInfo(p).size();
    }
    return out;
}

// An empty folder in the test user's home, owned by that user. The name
// holds this process's id: benchmarks run at the same time share the test
// user's home and must not empty each other's folders.
inline QString FreshServerFolder(const Access& a, const QString& name)
{
    const QString path = a.home + QStringLiteral("/fx_bench_%1_").arg(QCoreApplication::applicationPid()) + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    QProcess::execute(QStringLiteral("chown"), {a.user, path});
    return path;
}

// One whole process (program: an absolute path): wall time, CPU time (user + system, with its waited-for
// children) and peak resident memory.
struct Measured {
    double seconds = 0;
    double cpu = 0;
    double peakMb = 0;
    int exitCode = -1;
    QByteArray output;
    double protocolSpan = 0; // the program's own protocol, where it has one
};

inline Measured RunMeasured(const QString& program, const QStringList& args,
                            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                            const QString& workDir = {})
{
    Measured m;
    QTemporaryFile out;
    if (!out.open())
        return m;
    std::vector<QByteArray> argBytes{program.toLocal8Bit()};
    for (const QString& a : args)
        argBytes.push_back(a.toLocal8Bit());
    std::vector<QByteArray> envBytes;
    for (const QString& e : env.toStringList())
        envBytes.push_back(e.toLocal8Bit());
    std::vector<char*> argv, envp;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (QByteArray& e : envBytes)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray dir = workDir.toLocal8Bit();
    QElapsedTimer clock;
    clock.start();
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int in = ::open("/dev/null", O_RDONLY);
        ::dup2(in, 0);
        ::dup2(out.handle(), 1);
        ::dup2(out.handle(), 2);
        if (!dir.isEmpty() && ::chdir(dir.constData()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    m.seconds = clock.nsecsElapsed() / 1e9;
    m.cpu = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    m.peakMb = ru.ru_maxrss / 1024.0;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    out.seek(0);
    m.output = out.readAll();
    return m;
}

// lftp's upload of a site into a server folder, over FTP or SFTP.
inline QStringList LftpMirrorArgs(const Access& a, const QString& site, const QString& serverDir, bool sftp)
{
    if (sftp)
        return {QStringLiteral("-e"),
                QStringLiteral("set sftp:auto-confirm yes; set sftp:connect-program \"ssh -a -x -o "
                               "StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null\"; open -u %1,%2 -p %3 "
                               "sftp://%4; mirror -R --no-perms %5 %6; quit")
                    .arg(a.user, a.password, a.port, a.host, site, serverDir)};
    return {QStringLiteral("-u"), a.user + QLatin1Char(',') + a.password, QStringLiteral("-p"), a.port,
            QStringLiteral("-e"),
            QStringLiteral("set ftp:passive-mode on; set ftp:ssl-allow no; mirror -R --no-perms %1 %2; quit")
                .arg(site, serverDir),
            a.host};
}

// sitecopy's set-up for one site: its rc file and store folder in `work`.
// Run(--init) makes it take the server folder as empty, Run(--update) sends.
class Sitecopy {
public:
    Sitecopy(const QString& work, const Access& a, const QString& site, const QString& serverDir)
        : rc_(work + QStringLiteral("/sitecopyrc")), store_(work + QStringLiteral("/sitecopy-store"))
    {
        QDir().mkpath(store_);
        QFile::setPermissions(store_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile f(rc_);
        if (f.open(QIODevice::WriteOnly))
            f.write(QStringLiteral("site bench\n  server %1\n  port %2\n  username %3\n  password %4\n  local %5\n"
                                   "  remote %6\n  protocol ftp\n")
                        .arg(a.host, a.port, a.user, a.password, site, serverDir)
                        .toUtf8());
        f.close();
        QFile::setPermissions(rc_, QFile::ReadOwner | QFile::WriteOwner);
    }
    QStringList args(const QString& verb) const
    {
        return {QStringLiteral("-r"), rc_, QStringLiteral("-p"), store_, verb, QStringLiteral("bench")};
    }
    Measured run(const QString& verb) const { return RunMeasured(QStringLiteral("/usr/bin/sitecopy"), args(verb)); }

private:
    QString rc_, store_;
};

inline double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace bench
