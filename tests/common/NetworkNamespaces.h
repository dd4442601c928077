#pragma once
// Network namespaces for the ping and trace-route tests (root only). The
// calling thread enters the namespace; threads it starts afterwards (the
// ping threads, Qt's look-up threads) and programs it runs live there too.
// Nothing of these tests reaches an address outside the namespaces they
// make.

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>
#include <QString>
#include <QStringList>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>

namespace netns {

// Runs a program; the empty text when it succeeded, else what it said.
inline QString run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) + QStringLiteral(": keine Antwort");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return program + QStringLiteral(" ") + args.join(QLatin1Char(' ')) + QStringLiteral(": ") +
               QString::fromLocal8Bit(p.readAll()).trimmed();
    return {};
}

// Writes a value under /proc/sys for the caller's namespace.
inline bool sysctl(const char* path, const char* value)
{
    std::ofstream f(path);
    f << value;
    f.close();
    return !f.fail();
}

// Puts the calling thread into a network namespace and back.
class Scope {
public:
    Scope() : saved_(::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC)) {}
    ~Scope()
    {
        if (entered_ && saved_ >= 0)
            ::setns(saved_, CLONE_NEWNET);
        if (saved_ >= 0)
            ::close(saved_);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    // A new, empty namespace with the loopback interface up.
    bool enterNew()
    {
        if (geteuid() != 0) {
            reason_ = QStringLiteral("needs root for a network namespace");
            return false;
        }
        if (::unshare(CLONE_NEWNET) != 0) {
            reason_ = QStringLiteral("unshare(CLONE_NEWNET) refused by this machine");
            return false;
        }
        entered_ = true;
        reason_ = run(QStringLiteral("ip"), {QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"),
                                             QStringLiteral("up")});
        return reason_.isEmpty();
    }
    // A new namespace in which 127.0.0.1 answers no echo request.
    bool enterSilent()
    {
        if (!enterNew())
            return false;
        if (!sysctl("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) {
            reason_ = QStringLiteral("net.ipv4.icmp_echo_ignore_all cannot be set");
            return false;
        }
        return true;
    }
    // A namespace made with "ip netns add".
    bool enterNamed(const QString& name)
    {
        const QByteArray path = QStringLiteral("/var/run/netns/%1").arg(name).toLocal8Bit();
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::setns(fd, CLONE_NEWNET) != 0) {
            if (fd >= 0)
                ::close(fd);
            reason_ = QStringLiteral("setns into %1 refused").arg(name);
            return false;
        }
        ::close(fd);
        entered_ = true;
        return true;
    }
    // Gives this thread (and threads it starts afterwards) its own mount
    // namespace in which /etc/resolv.conf names only the resolver on
    // 127.0.0.1 of this network namespace. Call after enterNew().
    bool useLoopbackResolver(const QString& tempFile)
    {
        {
            std::ofstream f(tempFile.toLocal8Bit().constData());
            f << "nameserver 127.0.0.1\noptions timeout:1 attempts:1\n";
        }
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(tempFile.toLocal8Bit().constData(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            reason_ = QStringLiteral("a private mount namespace for /etc/resolv.conf is refused by this machine");
            return false;
        }
        return true;
    }
    QString reason() const { return reason_; }

private:
    int saved_ = -1;
    bool entered_ = false;
    QString reason_;
};

// Named namespaces made with "ip netns add", deleted again at the end.
class Named {
public:
    explicit Named(QStringList names) : names_(std::move(names)) {}
    ~Named()
    {
        for (const QString& n : created_)
            run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("del"), n});
    }
    Named(const Named&) = delete;
    Named& operator=(const Named&) = delete;

    // Creates them; then runs each command ("ip" arguments) in order. The
    // empty text when all went well, else the reason.
    QString create(const QList<QStringList>& ipCommands)
    {
        if (geteuid() != 0)
            return QStringLiteral("needs root for ip netns");
        for (const QString& n : names_) {
            const QString failed = run(QStringLiteral("ip"), {QStringLiteral("netns"), QStringLiteral("add"), n});
            if (!failed.isEmpty())
                return failed;
            created_ << n;
        }
        for (const QStringList& c : ipCommands) {
            const QString failed = run(QStringLiteral("ip"), c);
            if (!failed.isEmpty())
                return failed;
        }
        return {};
    }

private:
    QStringList names_;
    QStringList created_;
};

// A resolver on 127.0.0.1:53 that knows no name (NXDOMAIN to every query).
class NoSuchNameResolver : public QObject {
public:
    bool listen() { return socket_.bind(QHostAddress::LocalHost, 53); }
    int queries = 0;
    NoSuchNameResolver()
    {
        connect(&socket_, &QUdpSocket::readyRead, this, [this] {
            while (socket_.hasPendingDatagrams()) {
                QNetworkDatagram query = socket_.receiveDatagram();
                QByteArray answer = query.data();
                if (answer.size() < 12)
                    continue;
                ++queries;
                answer[2] = char(0x81); // a response to a recursive query
                answer[3] = char(0x83); // recursion available, "no such name"
                answer.replace(6, 6, QByteArray(6, '\0')); // no answer, authority or additional records
                socket_.writeDatagram(query.makeReply(answer));
            }
        });
    }

private:
    QUdpSocket socket_;
};

} // namespace netns
