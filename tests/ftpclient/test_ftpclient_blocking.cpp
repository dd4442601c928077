// The blocking calls: time-out against a frozen server, the caller's abort,
// refusals; the data connection's address rules against a scripted server.
#include "FtpTestTools.h"
#include "Waits.h"
#include "FtpTransferTools.h"

#include "NetworkNamespaces.h"
#include "TempDir.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <unistd.h>

namespace {

// A vsftpd of our own, made from the kit's plain configuration on another
// port, in its own process group so that it can be frozen whole.
class OwnVsftpd {
public:
    // Builds a private copy of the kit's plain configuration, starts vsftpd on it, and returns
    // true only once the new port accepts a TCP connection. On any failure `why` holds the reason
    // and false is returned.
    bool Start(QString& why)
    {
        QFile conf(TestServersDir() + QStringLiteral("/vsftpd/plain.conf"));
        if (!conf.open(QIODevice::ReadOnly)) {
            why = QStringLiteral("no plain vsftpd configuration at ") + conf.fileName();
            return false;
        }
        // The probe gets a free loopback port from the system and releases it at once, so that
        // vsftpd can bind that port itself.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        port_ = probe.serverPort();
        probe.close();
        QString text = QString::fromUtf8(conf.readAll());
        // With (?m), ^ and $ match at every line, so only whole lines that begin with the key are
        // rewritten; a key missing from the file stays missing.
        text.replace(QRegularExpression(QStringLiteral("(?m)^listen_port=.*$")),
                     QStringLiteral("listen_port=%1").arg(port_));
        text.replace(QRegularExpression(QStringLiteral("(?m)^vsftpd_log_file=.*$")),
                     QStringLiteral("vsftpd_log_file=") + dir_.file(QStringLiteral("vsftpd.log")));
        // The passive range sits just above the control port: with port_ 40000 it is 40001 to
        // 40020.
        text.replace(QRegularExpression(QStringLiteral("(?m)^pasv_min_port=.*$")),
                     QStringLiteral("pasv_min_port=%1").arg(port_ + 1));
        text.replace(QRegularExpression(QStringLiteral("(?m)^pasv_max_port=.*$")),
                     QStringLiteral("pasv_max_port=%1").arg(port_ + 20));
        const QString path = dir_.write(QStringLiteral("frozen.conf"), text.toUtf8());
        process_.setProgram(QStringLiteral("/usr/sbin/vsftpd"));
        process_.setArguments({path});
        process_.start();
        if (!process_.waitForStarted(kWaitCeilingMs)) {
            why = QStringLiteral("vsftpd did not start: ") + process_.errorString();
            return false;
        }
        // Tries to connect every 200 ms, with a 50 ms event-processing pause in between, until the
        // deadline passes.
        const QDeadlineTimer deadline(kWaitCeilingMs);
        while (!deadline.hasExpired()) {
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port_);
            if (s.waitForConnected(200))
                return true;
            QTest::qWait(50);
        }
        why = QStringLiteral("vsftpd does not listen on port %1").arg(port_);
        return false;
    }
    // Signals the server and every session process it forked (each
    // session is a process group of its own).
    void Signal(int sig)
    {
        // processId() is 0 when no process was started, so there is nothing to signal.
        const qint64 root = process_.processId();
        if (root <= 0)
            return;
        QMultiMap<qint64, qint64> children;
        // Maps each parent pid to its children by reading /proc/<pid>/stat. Entries that are not
        // numbers, or that vanish before they can be read, are skipped.
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            bool isPid = false;
            const qint64 pid = entry.toLongLong(&isPid);
            if (!isPid)
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            const QByteArray text = stat.readAll();
            // The command name sits in parentheses and may itself hold spaces or ')', so parsing
            // starts after the last ')'. The +2 skips ") ", which makes fields[0] the state and
            // fields[1] the parent pid.
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1)
                children.insert(fields[1].toLongLong(), pid);
        }
        // Walks the tree breadth first from vsftpd and signals each process before queueing its
        // children. With root 100, child 101 and grandchild 102, the order is 100, 101, 102.
        QList<qint64> todo{root};
        while (!todo.isEmpty()) {
            const qint64 pid = todo.takeFirst();
            ::kill(pid_t(pid), sig);
            todo += children.values(pid);
        }
    }
    // SIGCONT comes first because a stopped process does not act on SIGTERM until it runs again.
    // The destructor then waits up to 5 s.
    ~OwnVsftpd()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        Signal(SIGCONT);
        Signal(SIGTERM);
        process_.waitForFinished(5000);
    }
    // In text form, because the client's Port is a string.
    QString Port() const { return QString::number(port_); }

private:
    TestDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

} // namespace

// Freezing the server's whole process tree makes it silent while the socket stays open, so only
// the client's own time-out can end the call.
TEST(BlockingCalls, FrozenServerEndsTheCallWith428AfterTheTimeOut)
{
    REQUIRE_PLAIN_FTP(s);
    OwnVsftpd server;
    QString why;
    if (!server.Start(why))
        FAIL() << why.toStdString();
    s.port = server.Port();
    // The check runs in both passive and active mode, each with a new client.
    for (bool passive : {true, false}) {
        TFtpClient client;
        ASSERT_TRUE(LogIn(client, s, passive)) << client.LastResponse().toStdString();
        // Set after the login, so the login itself runs with the client's default time-out.
        client.Timeout = 2;
        server.Signal(SIGSTOP);
        QElapsedTimer clock;
        clock.start();
        client.HostDirName = QStringLiteral("/");
        EXPECT_FALSE(client.Cwd());
        // The lower bound allows 100 ms of slack below the 2-second time-out. The upper bound
        // shows that the call ended by itself.
        EXPECT_GE(clock.elapsed(), 1900);
        EXPECT_LT(clock.elapsed(), 6000);
        EXPECT_EQ(client.StatusCode(), 428);
        EXPECT_EQ(client.ErrorMessage(), QStringLiteral("426 Zeitüberschreitung"));
        // After a time-out the client is disconnected but ready again. The server is resumed so
        // that the next login gets answered.
        EXPECT_EQ(client.State(), ftpReady);
        EXPECT_FALSE(client.Connected());
        server.Signal(SIGCONT);
    }
    // A listing whose data stops midway times out the same way.
    TestDir dir;
    // 64 MiB with seed 5, written straight into the FTP user's home so that the server can serve
    // it.
    ASSERT_TRUE(WritePattern(s.home + QStringLiteral("/") + RunName(QStringLiteral("frost.bin")), 64 << 20, 5));
    TFtpClient client;
    ASSERT_TRUE(LogIn(client, s, true));
    client.Timeout = 2;
    // Freezes the server once more than 1 MiB has arrived, so the data stops midway. Every later
    // progress call sends SIGSTOP again.
    client.OnProgress64 = [&](TCustomFtpCli*, qint64 count, qint64, bool&) {
        if (count > (1 << 20))
            server.Signal(SIGSTOP);
    };
    client.LocalFileName = dir.file(QStringLiteral("frost.bin"));
    client.HostFileName = RunName(QStringLiteral("frost.bin"));
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.StatusCode(), 428);
    server.Signal(SIGCONT);
    // Removes the large file from the home that the server shares.
    QFile::remove(s.home + QStringLiteral("/") + RunName(QStringLiteral("frost.bin")));
}

TEST(BlockingCalls, AbortFromTheWaitHandlerGives427)
{
    REQUIRE_PLAIN_FTP(s);
    TestDir dir;
    const QString name = RunName(QStringLiteral("abbruch.bin"));
    ASSERT_TRUE(WritePattern(s.home + QLatin1Char('/') + name, 64 << 20, 9));
    TFtpClient client;
    ASSERT_TRUE(LogIn(client, s, true));
    // The abort comes from a later pass, once data flows: on a busy machine
    // the first pass may already find megabytes received.
    int passes = 0;
    // Each pass processes events for up to 10 ms so that data can arrive. The abort is asked for
    // only from the second pass on, and only once bytes have been counted.
    client.OnWaitResponse = [&](TCustomFtpCli* sender, bool& abort) {
        ++passes;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // `abort` is an out-parameter that the client reads after each pass.
        abort = passes > 1 && sender->ByteCount() > 0;
    };
    client.LocalFileName = dir.file(QStringLiteral("abbruch.bin"));
    client.HostFileName = name;
    EXPECT_FALSE(client.Get());
    EXPECT_EQ(client.StatusCode(), 427);
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("426 Abbruch durch Anwender"));
    EXPECT_GT(passes, 1);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.State(), ftpReady);

    // An abort on the first pass ends the call at once.
    client.OnWaitResponse = nullptr;
    ASSERT_TRUE(LogIn(client, s, true));
    // An abort on the very first pass stops Pwd before it can get its reply.
    client.OnWaitResponse = [](TCustomFtpCli*, bool& abort) { abort = true; };
    EXPECT_FALSE(client.Pwd());
    EXPECT_EQ(client.StatusCode(), 427);
    QFile::remove(s.home + QLatin1Char('/') + name);
}

TEST(BlockingCalls, RefusalsAndResults)
{
    REQUIRE_PLAIN_FTP(s);
    TFtpClient client;
    ASSERT_TRUE(LogIn(client, s, true));
    std::vector<TFtpRequest> done;
    // Records the request kind of every OnRequestDone, to check how often and when it fires.
    client.OnRequestDone = [&](TCustomFtpCli*, TFtpRequest rq, quint16) { done.push_back(rq); };

    // Without OnError a refusal raises inside the call: 426.
    client.HostDirName.clear();
    EXPECT_FALSE(client.Cwd());
    EXPECT_EQ(client.StatusCode(), 426);
    EXPECT_EQ(client.ErrorMessage(), QStringLiteral("426 Fehler in Synchronize Proc"));
    EXPECT_FALSE(client.Connected());

    // With OnError the call returns false and the handler has the text.
    ASSERT_TRUE(LogIn(client, s, true));
    QStringList errors;
    client.OnError = [&](TCustomFtpCli*, QString& msg) { errors << msg; };
    // With OnError, the refusal leaves the status code and the connection untouched.
    const int before = client.StatusCode();
    EXPECT_FALSE(client.Cwd());
    EXPECT_EQ(errors, QStringList{QStringLiteral("HostDirName empty")});
    EXPECT_EQ(client.StatusCode(), before);
    EXPECT_TRUE(client.Connected());

    // Results of a call that succeeded; its one OnRequestDone came before
    // the call returned.
    done.clear();
    // The reply 257 yields the home directory as DirResult, and exactly one ftpPwdAsync completion
    // was recorded by the time Pwd returned.
    EXPECT_TRUE(client.Pwd());
    EXPECT_EQ(client.StatusCode(), 257);
    EXPECT_EQ(client.DirResult(), s.home);
    EXPECT_EQ(done, std::vector<TFtpRequest>{ftpPwdAsync});
    done.clear();
    client.HostFileName = RunName(QStringLiteral("fehlt"));
    // SIZE of a missing file fails, yet OnRequestDone still fires once.
    EXPECT_FALSE(client.Size());
    EXPECT_EQ(done, std::vector<TFtpRequest>{ftpSizeAsync});
    // The wait gives a delayed second OnRequestDone the chance to show up. The count must stay 1.
    QTest::qWait(50);
    EXPECT_EQ(done.size(), 1u);
    EXPECT_EQ(client.StatusCode(), 550);
    // For a server refusal, ErrorMessage is the server's own reply text.
    EXPECT_EQ(client.ErrorMessage(), client.LastResponse());
}

// A passive reply naming another address is connected at the server's.
TEST(DataAddresses, PassiveReplyWithAnotherAddressGoesToTheServer)
{
    // The real data listener on loopback; it records which address the client connected from.
    QTcpServer data;
    ASSERT_TRUE(data.listen(QHostAddress::LocalHost, 0));
    QString peer;
    QObject::connect(&data, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = data.nextPendingConnection();
        peer = s->peerAddress().toString();
        s->write("hallo welt");
        s->disconnectFromHost();
    });
    ScriptedServer server;
    server.replies["USER"] = {"230 Logged in\r\n"};
    server.replies["PASV"] = {QStringLiteral("227 Entering Passive Mode (10,9,8,7,%1,%2).\r\n")
                                  .arg(data.serverPort() >> 8)
                                  .arg(data.serverPort() & 255)
                                  .toLatin1()};
    server.replies["RETR"] = {"150 Opening\r\n", "226 Done\r\n"};
    server.pauseMs = 100;
    TestDir dir;
    TFtpClient client;
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.portText();
    client.UserName = QStringLiteral("anna");
    client.Password = QStringLiteral("x");
    client.SetPassive(true);
    ASSERT_TRUE(client.Open());
    ASSERT_TRUE(client.User());
    client.LocalFileName = dir.file(QStringLiteral("a.txt"));
    client.HostFileName = QStringLiteral("a.txt");
    ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
    EXPECT_EQ(peer, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dir.read(QStringLiteral("a.txt")), QByteArray("hallo welt"));
    EXPECT_EQ(client.ByteCount(), 10);
}

// An active data connection from an address other than the server's is
// refused, over IPv4 (PORT) as over IPv6 (EPRT). The IPv6 case runs in a
// network namespace of its own whose loopback has a second address.
TEST(DataAddresses, ActiveConnectionOnlyFromTheServer)
{
    struct Case {
        const char* server;
        const char* intruder;
        const char* verb;
    };
    const Case cases[] = {{"127.0.0.1", "127.0.0.2", "PORT"}, {"::1", "fd00:f::2", "EPRT"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        const bool ipv6 = QByteArray(c.verb) == "EPRT";
        // The scope is created fresh on each pass; only the IPv6 case enters a new namespace, and
        // it is left out with a notice if that fails.
        netns::Scope ns;
        if (ipv6) {
            if (!ns.enterNew()) {
                std::cout << "IPv6 case left out: " << ns.reason().toStdString() << std::endl;
                continue;
            }
            // "nodad" skips duplicate address detection, so the address can be bound at once. run
            // returns error text, which is empty on success.
            const QString failed = netns::run(QStringLiteral("ip"), {QStringLiteral("-6"), QStringLiteral("addr"),
                                                                     QStringLiteral("add"), QStringLiteral("fd00:f::2/128"),
                                                                     QStringLiteral("dev"), QStringLiteral("lo"),
                                                                     QStringLiteral("nodad")});
            ASSERT_TRUE(failed.isEmpty()) << failed.toStdString();
        }
        const QHostAddress serverAddress(QString::fromLatin1(c.server));
        ScriptedServer server(serverAddress);
        server.replies["USER"] = {"230 Logged in\r\n"};
        server.replies[c.verb] = {"200 Command okay\r\n"};
        // RETR gets only the 150 here; the 226 is written by the timer code below, after the data
        // has been sent.
        server.replies["RETR"] = {"150 Opening\r\n"};
        TestDir dir;
        TFtpClient client;
        QStringList display;
        client.OnDisplay = [&](TCustomFtpCli*, QString& msg) { display << msg; };
        client.HostName = QString::fromLatin1(c.server);
        client.Port = server.portText();
        client.UserName = QStringLiteral("anna");
        client.Password = QStringLiteral("x");
        client.SetPassive(false);
        ASSERT_TRUE(client.Open());
        ASSERT_TRUE(client.User());
        client.LocalFileName = dir.file(QStringLiteral("b.txt"));
        client.HostFileName = QStringLiteral("b.txt");

        bool intruderRefused = false;
        // A zero-delay timer. It can only fire once the blocking Get processes events while it
        // waits for the transfer.
        QTimer::singleShot(0, [&] {
            // RETR comes after the client sent PORT or EPRT, so its listener is announced by then.
            ASSERT_TRUE(WaitUntil([&] { return server.hasReceived("RETR"); }));
            QByteArray command;
            // If several lines match, the last one wins.
            for (const QByteArray& line : server.received)
                if (line.startsWith(c.verb))
                    command = line;
            quint16 p = 0;
            if (ipv6) {
                // "EPRT |2|::1|port|": the client's own address on the
                // control connection.
                const QList<QByteArray> parts = command.mid(5).split('|');
                ASSERT_EQ(parts.size(), 5) << command.constData();
                EXPECT_EQ(parts[1], "2");
                EXPECT_EQ(parts[2], "::1");
                p = quint16(parts[3].toInt());
            } else {
                // "PORT 127,0,0,1,156,65" gives six parts, and the port is 156*256+65 = 40001.
                const QList<QByteArray> parts = command.mid(5).split(',');
                ASSERT_EQ(parts.size(), 6) << command.constData();
                p = quint16(parts[4].toInt() * 256 + parts[5].toInt());
            }
            ASSERT_NE(p, 0) << command.constData();
            QTcpSocket intruder;
            // Binding the source address makes the connection come from an address other than the
            // server's.
            ASSERT_TRUE(intruder.bind(QHostAddress(QString::fromLatin1(c.intruder)), 0));
            intruder.connectToHost(serverAddress, p);
            ASSERT_TRUE(intruder.waitForConnected(2000));
            intruder.write("boese");
            // The client must close the intruder's connection within 3 s.
            intruderRefused =
                QTest::qWaitFor([&] { return intruder.state() == QAbstractSocket::UnconnectedState; }, 3000);
            // Then a connection from the server's own address delivers the bytes the file must
            // hold.
            QTcpSocket good;
            good.connectToHost(serverAddress, p);
            ASSERT_TRUE(good.waitForConnected(2000));
            good.write("gut");
            good.flush();
            good.disconnectFromHost();
            (void)QTest::qWaitFor([&] { return good.state() == QAbstractSocket::UnconnectedState; }, 2000);
            // The final reply goes out only after the good connection has closed, which ends the
            // RETR.
            server.socket()->write("226 Done\r\n");
        });
        ASSERT_TRUE(client.Get()) << client.ErrorMessage().toStdString();
        EXPECT_TRUE(intruderRefused);
        EXPECT_EQ(dir.read(QStringLiteral("b.txt")), QByteArray("gut"));
        // The refusal is reported through OnDisplay in a line containing "abgewiesen".
        EXPECT_FALSE(display.filter(QStringLiteral("abgewiesen")).isEmpty());
        // The client used only the verb that matches the control connection's address family.
        EXPECT_FALSE(server.hasReceived(ipv6 ? "PORT" : "EPRT"));
    }
}
