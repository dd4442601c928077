#pragma once
// A peers folder with the stand-in pppd (tests/common/fake_pppd): each
// peer file names how the stand-in behaves ("connect", "never",
// "authfail"), and what the stand-in saw is read back from pppd-out.

#include "TempDir.h"
#include "platform/Ras.h"

#include <QDir>
#include <QFile>
#include <QString>

class FakePppd {
public:
    FakePppd()
    {
        QDir().mkpath(peers());
        QFile::setPermissions(dir_.path(), QFile::permissions(dir_.path()) | QFile::ExeOther | QFile::ReadOther);
    }
    static QString program() { return qEnvironmentVariable("FENNOXER_SOURCE_DIR") + QStringLiteral("/tests/common/fake_pppd"); }
    QString root() const { return dir_.path(); }
    QString peers() const { return dir_.file(QStringLiteral("peers")); }
    QString out(const QString& name) const { return dir_.file(QStringLiteral("pppd-out/") + name); }
    bool started() const { return QFile::exists(out(QStringLiteral("pid"))); }
    QByteArray read(const QString& name) const
    {
        QFile f(out(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void addPeer(const QString& name, const QString& mode) const
    {
        QFile f(peers() + QLatin1Char('/') + name);
        if (f.open(QIODevice::WriteOnly))
            f.write(("# mode = " + mode + "\n/dev/ttyS0\n115200\n").toUtf8());
    }
    PppSetup setup(int timeoutSeconds = 20) const
    {
        PppSetup s;
        s.program = program();
        s.peersFolder = peers();
        s.timeoutSeconds = timeoutSeconds;
        return s;
    }

private:
    TestDir dir_;
};
