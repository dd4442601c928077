#pragma once
// A peers folder with the stand-in pppd (tests/common/fake_pppd): each
// peer file names how the stand-in behaves ("connect", "never",
// "authfail"), and what the stand-in saw is read back from pppd-out. A
// connected stand-in puts its line into the folders "net" (the interfaces)
// and "run" (pppd's pid files), which setup() names as the places where
// the lines that are up are read.

#include "TempDir.h"
#include "platform/Ras.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

class FakePppd {
public:
    FakePppd()
    {
        QDir().mkpath(peers());
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
    }
    // Started under the name "pppd" (a link to the stand-in), as the
    // system knows pppd: a hang-up signals only a process of that name.
    static QString program()
    {
        return qEnvironmentVariable("FENNOXER_SOURCE_DIR") + QStringLiteral("/tests/common/pppd-stand-in/pppd");
    }
    QString root() const { return dir_.path(); }
    QString peers() const { return dir_.file(QStringLiteral("peers")); }
    QString out(const QString& name) const { return dir_.file(QStringLiteral("pppd-out/") + name); }
    bool started() const { return QFile::exists(out(QStringLiteral("pid"))); }
    QByteArray read(const QString& name) const
    {
        QFile f(out(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString net() const { return dir_.file(QStringLiteral("net")); }
    QString run() const { return dir_.file(QStringLiteral("run")); }
    void addPeer(const QString& name, const QString& mode, int unit = 0) const
    {
        QFile f(peers() + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(("# mode = " + mode + "\n# unit = " + QString::number(unit) + "\n/dev/ttyS0\n115200\n").toUtf8());
    }
    // True once the stand-in's line on that interface is up (its pid file written).
    bool lineUp(const QString& ifname = QStringLiteral("ppp0")) const
    {
        QFile f(run() + QLatin1Char('/') + ifname + QStringLiteral(".pid"));
        return f.open(QIODevice::ReadOnly) && f.readAll().endsWith('\n');
    }
    // Starts the stand-in as someone outside the program would: "pppd call
    // <peer>"; it brings its line up in net and run.
    qint64 startOutside(const QString& peer) const
    {
        qint64 pid = 0;
        const QStringList args{QStringLiteral("call"), peer, QStringLiteral("file"), peers() + QLatin1Char('/') + peer};
        QProcess::startDetached(program(), args, QString(), &pid);
        return pid;
    }
    PppSetup setup(int timeoutSeconds = 20) const
    {
        PppSetup s;
        s.program = program();
        s.peersFolder = peers();
        s.timeoutSeconds = timeoutSeconds;
        s.netFolder = net();
        s.runFolder = run();
        return s;
    }

private:
    TestDir dir_;
};

// A real process whose name is `name` but which is no pppd: /bin/sleep run
// through a link of that name, ended when the object goes.
class ProcessNamed {
public:
    explicit ProcessNamed(const QString& name)
    {
        const QString path = bin_.file(name);
        if (QFile::link(QStringLiteral("/bin/sleep"), path)) {
            process_.start(path, {QStringLiteral("infinity")});
            process_.waitForStarted(5000);
        }
    }
    ~ProcessNamed()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    ProcessNamed(const ProcessNamed&) = delete;
    ProcessNamed& operator=(const ProcessNamed&) = delete;

    bool running() const { return process_.state() == QProcess::Running; }
    qint64 pid() const { return process_.processId(); }

private:
    TestDir bin_;
    QProcess process_;
};
