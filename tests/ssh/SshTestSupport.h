#pragma once
// Shared by the SSH tests: the loopback sshd of the test-server kit, key
// files made with ssh-keygen, and a second sshd that a test starts itself.

#include "TempDir.h"
#include "Waits.h"
#include "TestServers.h"

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

struct SshServerInfo {
    QString host;
    int port = 0;
    QString user;
    QString password;
    QString home;
    QMap<QString, QString> env;
    bool valid() const { return port > 0 && !user.isEmpty(); }
};

inline SshServerInfo LoopbackSshd()
{
    SshServerInfo s;
    s.env = ReadServerEnv(QStringLiteral("sshd"));
    const QMap<QString, QString> user = ReadServerEnv(QStringLiteral("user"));
    s.host = s.env.value(QStringLiteral("SSH_HOST"));
    s.port = s.env.value(QStringLiteral("SSH_PORT")).toInt();
    s.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    s.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    s.home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    return s;
}

#define REQUIRE_SSHD(info)                                                                                       \
    const SshServerInfo info = LoopbackSshd();                                                                   \
    if (!info.valid())                                                                                           \
    GTEST_SKIP() << "loopback sshd not started (scripts/testservers/sshd.sh start)"

// Runs a program and gives its standard output; empty when it failed.
inline QString RunTool(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// `ssh-keygen -l -E md5 -f <pub>`: "256 MD5:aa:bb:... comment (ED25519)".
struct KeygenFingerprint {
    int bits = 0;
    QString md5; // without "MD5:"
};

inline KeygenFingerprint KeygenMd5(const QString& pubFile)
{
    const QStringList parts =
        RunTool(QStringLiteral("ssh-keygen"), {QStringLiteral("-l"), QStringLiteral("-E"), QStringLiteral("md5"),
                                               QStringLiteral("-f"), pubFile})
            .split(QLatin1Char(' '));
    KeygenFingerprint f;
    if (parts.size() >= 2 && parts[1].startsWith(QLatin1String("MD5:"))) {
        f.bits = parts[0].toInt();
        f.md5 = parts[1].mid(4);
    }
    return f;
}

// Makes a key pair with ssh-keygen; returns the private key file ("" on failure).
inline QString MakeKeyPair(const TestDir& dir, const QString& name, const QString& type, int bits = 0)
{
    const QString file = dir.file(name);
    QStringList args{QStringLiteral("-q"), QStringLiteral("-t"), type, QStringLiteral("-N"), QString(),
                     QStringLiteral("-C"), QStringLiteral("fennoxer-test"), QStringLiteral("-f"), file};
    if (bits > 0)
        args << QStringLiteral("-b") << QString::number(bits);
    QProcess p;
    p.start(QStringLiteral("ssh-keygen"), args);
    return (p.waitForFinished(60000) && p.exitCode() == 0) ? file : QString();
}

inline int FreeLoopbackPort()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

inline const QByteArray kOwnSshdBanner = "Willkommen auf dem zweiten Server\n";

// A second sshd on its own port with its own ed25519 host key, started and
// ended by the test (only keyboard-interactive login when `promptsOnly`;
// `sftp` is the SFTP subsystem's command).
class OwnSshd {
public:
    OwnSshd(const TestDir& dir, const QString& user, bool promptsOnly,
            const QString& sftp = QStringLiteral("internal-sftp"))
    {
        hostKey_ = MakeKeyPair(dir, QStringLiteral("own_host_key"), QStringLiteral("ed25519"));
        port_ = FreeLoopbackPort();
        const QString banner = dir.write(QStringLiteral("own_banner"), kOwnSshdBanner);
        const QString config = dir.write(
            QStringLiteral("own_sshd_config"),
            QStringLiteral("Port %1\nListenAddress 127.0.0.1\nHostKey %2\nPidFile none\n"
                           "PasswordAuthentication %3\nKbdInteractiveAuthentication yes\nPubkeyAuthentication no\n"
                           "UsePAM yes\nPermitRootLogin no\nAllowUsers %4\nStrictModes no\n"
                           "Subsystem sftp %6\nBanner %5\n")
                .arg(port_)
                .arg(hostKey_, promptsOnly ? QStringLiteral("no") : QStringLiteral("yes"), user, banner, sftp)
                .toUtf8());
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(QStringLiteral("/usr/sbin/sshd"), {QStringLiteral("-D"), QStringLiteral("-e"),
                                                          QStringLiteral("-f"), config});
        for (const QDeadlineTimer until(kWaitCeilingMs); !until.hasExpired() && process_.state() != QProcess::NotRunning;) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(port_));
            if (probe.waitForConnected(100)) {
                running_ = true;
                break;
            }
            QThread::msleep(100);
        }
    }
    ~OwnSshd()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.terminate();
            if (!process_.waitForFinished(5000))
                process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool running() const { return running_; }
    int port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString publicKeyFile() const { return hostKey_ + QStringLiteral(".pub"); }
    QString output() { return QString::fromUtf8(process_.readAll()); }

private:
    QProcess process_;
    QString hostKey_;
    int port_ = 0;
    bool running_ = false;
};

#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"

#include <vector>

// One SSH connection with its SFTP channel and a store of known hosts in a
// temporary folder. Every new key is stored and accepted; the checks asked
// about are kept.
struct SshSession {
    explicit SshSession(const SshServerInfo& server, const QString& storeFolder)
        : store(storeFolder)
    {
        ssh.host = server.host;
        ssh.port = server.port;
        ssh.user = server.user;
        ssh.password = server.password;
        ssh.keyStore = &store;
        ssh.connectTimeoutSeconds = 20;
        ssh.onServerKeyValidate = [this](const ServerKeyCheck& check) {
            asked.push_back(check);
            return answer && store.replace(check.itemName, check.key);
        };
    }
    bool open() { return ssh.connect() && sftp.initialize(); }

    KnownHostStore store;
    SshClient ssh;
    SftpClient sftp{ssh};
    bool answer = true;
    std::vector<ServerKeyCheck> asked;
};
