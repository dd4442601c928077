/*
 * Supplies upload-run tests. AccessFor reads each loopback server's host, port and credentials
 * from the test environment. UploadFixture::open writes project settings that point at a per-test
 * server folder, then builds Protocol, Connection and TransferQueue in that order, each taking the
 * ones before it by reference. TearDown destroys them in reverse before deleting the folder.
 * OwnVsftpd runs a private vsftpd on a free port and kills it together with its forked sessions.
 */
#pragma once
// A headless engine around one project: the project and its file list as
// the file-list tests build them, plus the real protocol, connection and
// transfer queue, with a fresh folder below the test user's home as the
// server folder. Compares trees on the server's disk.

#include "../filelist/FileListTestKit.h"
#include "Waits.h"
#include "TestServers.h"

#include "projects/PasswordScrambler.h"
#include "transfer/Connection.h"
#include "transfer/Protocol.h"
#include "transfer/TransferQueue.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <map>
#include <memory>
#include <signal.h>

enum class Kind { Ftp, Ftps, Sftp };

inline const char* KindName(Kind k)
{
    return k == Kind::Ftp ? "FTP" : k == Kind::Ftps ? "FTPS" : "SFTP";
}

struct ServerAccess {
    QString host, port, user, password, home;
    // Valid only when both a port and a password were found; the tests skip otherwise.
    bool valid() const { return !port.isEmpty() && !password.isEmpty(); }
};

inline ServerAccess AccessFor(Kind kind)
{
    ServerAccess a;
    const auto user = TestUser();
    a.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    a.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    // canonicalFilePath resolves links and gives an empty string when the folder does not exist.
    a.home = QFileInfo(user.value(QStringLiteral("FENNOXER_TEST_HOME"))).canonicalFilePath();
    if (kind == Kind::Sftp) {
        const auto ssh = ReadServerEnv(QStringLiteral("sshd"));
        a.host = ssh.value(QStringLiteral("SSH_HOST"));
        a.port = ssh.value(QStringLiteral("SSH_PORT"));
    } else {
        const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
        a.host = ftp.value(QStringLiteral("FTP_HOST"));
        // FTP and FTPS share one vsftpd environment and differ only in the port read.
        a.port = ftp.value(kind == Kind::Ftp ? QStringLiteral("FTP_PORT") : QStringLiteral("FTPS_EXPLICIT_PORT"));
    }
    return a;
}


// `stat -c %a` of a path.
inline QString StatMode(const QString& path)
{
    // Returns the mode as octal digits, for example "644"; the output is trimmed of its trailing
    // newline.
    QProcess p;
    p.start(QStringLiteral("stat"), {QStringLiteral("-c"), QStringLiteral("%a"), path});
    p.waitForFinished();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class UploadFixture : public FileListFixture {
protected:
    void TearDown() override
    {
        // The queue holds the connection and protocol by reference and the connection holds the
        // protocol, so they are destroyed in this order.
        queue.reset();
        connection.reset();
        protocolObj.reset();
        if (!serverDir.isEmpty()) {
            // removeRecursively cannot delete entries inside folders that lack owner write or
            // search rights, so those rights are given back first.
            QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+rwx"), serverDir});
            QDir(serverDir).removeRecursively();
        }
        FileListFixture::TearDown();
    }

    // Opens the project for `kind` with its server folder, a fresh folder
    // below the test user's home. False (test skipped) without the server.
    bool open(Kind kind, const ServerAccess& a, const QStringList& extra = {})
    {
        // Both were built on the project and protocol of an earlier open, so they are dropped
        // before the project is loaded again.
        queue.reset();
        connection.reset();
        // The counter is shared by every open in the process, so each call gets a new folder, for
        // example fx_uploadrun_4711_3_sftp.
        static int serial = 0;
        serverDir = a.home + QStringLiteral("/fx_uploadrun_%1_%2_%3")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(++serial)
                                 .arg(QString::fromLatin1(KindName(kind)).toLower());
        // Any leftover of the same name is removed before the folder is made again.
        QDir(serverDir).removeRecursively();
        QDir().mkpath(serverDir);
        // The server's sessions run as the test user.
        QProcess::execute(QStringLiteral("chown"), {a.user, serverDir});
        QString pw;
        // The encoded form goes into the settings only when storePassword is set; otherwise an
        // empty pw= entry leaves the project without a password.
        EncodeStoredPassword(a.password, pw);
        QStringList settings{QStringLiteral("url=") + a.host,
                             QStringLiteral("port=") + a.port,
                             QStringLiteral("user=") + a.user,
                             QStringLiteral("pw=") + (storePassword ? pw : QString()),
                             QStringLiteral("usever=") + (kind == Kind::Sftp ? QStringLiteral("3") : QStringLiteral("1")),
                             QStringLiteral("AutodelLost=1")};
        // A default is added only when extra does not name the key; extra comes last, so
        // "timeout=30" in extra stops timeout=10 from being added.
        if (extra.filter(QRegularExpression(QStringLiteral("^timeout="))).isEmpty())
            settings << QStringLiteral("timeout=10");
        if (extra.filter(QRegularExpression(QStringLiteral("^dir="))).isEmpty())
            settings << QStringLiteral("dir=") + serverDir;
        if (kind == Kind::Ftps)
            settings << QStringLiteral("SSLType=1");
        settings << extra;
        writeSettings(settings);
        // On a failed load no protocol, connection or queue is built for this call.
        if (!load(false))
            return false;
        protocolObj = std::make_unique<Protocol>(&services);
        protocolObj->SetProject(QString::fromLatin1(kProject), dir.path());
        // The lambda reads protocolObj when a line is written, not when it is installed.
        list->SetProtokollWriter([this](const QString& line) { protocolObj->WriteProtokoll(line); });
        connection = std::make_unique<Connection>(*project, *protocolObj, &services);
        connection->KnownHostsFolder = keys.path();
        connection->ProjectPosition = [] { return std::pair<int, int>(1, 1); };
        queue = std::make_unique<TransferQueue>(*connection, *project, *protocolObj, *list, &services);
        // The file list's run request goes straight to this queue's send command.
        list->RunJobs = [this] { queue->ActionDateieListeSendenExecute(); };
        return true;
    }

    // The change check, then the run command as the window starts it.
    void checkAndRun()
    {
        // Clearing abort keeps an earlier abort from stopping this run; the refresh must come
        // first so the send works on the current disk state.
        services.abort = false;
        list->ActionDateiListeAktualisierenExecute();
        queue->ActionDateieListeSendenExecute();
    }

    QStringList lines() const { return protocolObj->ProtokollLines(); }
    // Counts lines containing part, each line once however often part occurs in it.
    int countLines(const QString& part) const
    {
        int n = 0;
        for (const QString& l : lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    QString text() const { return lines().join(QLatin1Char('\n')); }

    // A small site of nested folders.
    void writeSite()
    {
        auto put = [this](const QString& relative, const QByteArray& bytes) {
            const QString path = root + relative;
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            // A failed ASSERT here returns only from the lambda, so writeSite keeps writing the
            // other files.
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        };
        // 204,817 random bytes give the site a binary file; with the empty file, the site holds
        // seven files.
        QByteArray binary(200 * 1024 + 17, '\0');
        for (char& c : binary)
            c = char(QRandomGenerator::global()->bounded(256));
        put(QStringLiteral("index.htm"), "<html>Start</html>\n");
        put(QStringLiteral("leer.dat"), QByteArray());
        put(QStringLiteral("a/page.html"), "<p>Seite A</p>\n");
        put(QStringLiteral("a/script.pl"), "print 1;");
        put(QStringLiteral("a/b/bild.jpg"), binary);
        put(QStringLiteral("a/b/c/tief.txt"), "ganz unten\n");
        put(QStringLiteral("z/ende.htm"), "<p>Ende</p>\n");
    }

    // Used as the connection's known-hosts folder, kept apart from the real one.
    TestDir keys;
    QString serverDir;
    bool storePassword = true; // false: the project keeps no password
    std::unique_ptr<Protocol> protocolObj;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<TransferQueue> queue;
};

// A vsftpd of the test's own, made from the kit's plain configuration with
// another port, so that a test may stop it without touching the shared one.
class OwnVsftpd {
public:
    // Stopping here means a test that fails midway still leaves no server running.
    ~OwnVsftpd() { stop(); }

    bool start()
    {
        QFile kit(TestServersDir() + QStringLiteral("/vsftpd/plain.conf"));
        if (!kit.open(QIODevice::ReadOnly))
            return false;
        // The port is chosen once: listening on port 0 lets the system pick a free one, and the
        // probe is released at the end of the block, so later restarts reuse the same number.
        if (port_.isEmpty()) {
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost);
            port_ = QString::number(probe.serverPort());
        }
        // Each pid slot gets its own 20 passive ports: pid 12345 gives 12345 % 300 = 45, so 52900
        // to 52919.
        const int pasv = 52000 + int(QCoreApplication::applicationPid() % 300) * 20;
        QString conf;
        // Lines are matched by prefix and replaced; all others are copied as they are, each with
        // its newline put back.
        for (const QString& line : QString::fromUtf8(kit.readAll()).split(QLatin1Char('\n'))) {
            if (line.startsWith(QLatin1String("listen_port=")))
                conf += QStringLiteral("listen_port=") + port_;
            else if (line.startsWith(QLatin1String("pasv_min_port=")))
                conf += QStringLiteral("pasv_min_port=%1").arg(pasv);
            else if (line.startsWith(QLatin1String("pasv_max_port=")))
                conf += QStringLiteral("pasv_max_port=%1").arg(pasv + 19);
            else if (line.startsWith(QLatin1String("vsftpd_log_file=")))
                conf += QStringLiteral("vsftpd_log_file=") + dir_.path() + QStringLiteral("/own.log");
            else
                conf += line;
            conf += QLatin1Char('\n');
        }
        QFile out(dir_.path() + QStringLiteral("/own.conf"));
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(conf.toUtf8());
        out.close();
        process_.start(QStringLiteral("/usr/sbin/vsftpd"), {out.fileName()});
        if (!process_.waitForStarted(kWaitCeilingMs))
            return false;
        // Started is not yet listening, so this connects every 20 ms or so until the port accepts
        // or kWaitCeilingMs runs out.
        for (const QDeadlineTimer until(kWaitCeilingMs); !until.hasExpired();) {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), port_.toUShort());
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(20);
        }
        return false;
    }

    // Ends the server and every session it forked, by their process ids.
    void stop()
    {
        // Nothing was started, or the server has already ended.
        if (process_.state() == QProcess::NotRunning)
            return;
        const qint64 pid = process_.processId();
        // The sessions are found through their parent before the parent dies, since afterwards
        // they no longer point to it, and QProcess::kill reaches only the main process.
        for (qint64 child : descendants(pid))
            ::kill(pid_t(child), SIGKILL);
        process_.kill();
        process_.waitForFinished(3000);
    }

    QString port() const { return port_; }

private:
    // Maps each pid in /proc to its parent, then collects every descendant of root, root itself
    // excluded.
    static QList<qint64> descendants(qint64 root)
    {
        QMap<qint64, qint64> parent;
        for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool ok = false;
            const qint64 pid = name.toLongLong(&ok);
            if (!ok)
                continue;
            QFile stat(QStringLiteral("/proc/") + name + QStringLiteral("/stat"));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The command name in parentheses may contain spaces or ')', so parsing starts after
            // the last ')'; after ") " come the state and then the parent pid.
            const int close = int(text.lastIndexOf(')'));
            const QList<QByteArray> fields = text.mid(close + 2).split(' ');
            if (fields.size() > 1)
                parent[pid] = fields[1].toLongLong();
        }
        QList<qint64> out;
        QList<qint64> todo{root};
        // Walks level by level: for root 100 with child 101 whose child is 102, the result is 101
        // then 102.
        while (!todo.isEmpty()) {
            const qint64 p = todo.takeFirst();
            for (auto it = parent.cbegin(); it != parent.cend(); ++it)
                if (it.value() == p) {
                    out << it.key();
                    todo << it.key();
                }
        }
        return out;
    }

    // Holds the written configuration and the server's log file.
    TestDir dir_;
    QProcess process_;
    QString port_;
};
