#pragma once
// Helpers of the transfer tests: the loopback vsftpd's settings, files with
// a pattern that shows misplaced bytes, and comparing files in chunks.

#include "ftpclient/FtpClient.h"

#include "TestServers.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QString>

struct PlainFtp {
    QString host;
    QString port;
    QString user;
    QString password;
    QString home;
};

inline bool ReadPlainFtp(PlainFtp& s)
{
    const auto ftp = ReadServerEnv(QStringLiteral("vsftpd"));
    const auto user = TestUser();
    if (ftp.isEmpty() || user.isEmpty())
        return false;
    s.host = ftp.value(QStringLiteral("FTP_HOST"));
    s.port = ftp.value(QStringLiteral("FTP_PORT"));
    s.user = user.value(QStringLiteral("FENNOXER_TEST_USER"));
    s.password = user.value(QStringLiteral("FENNOXER_TEST_PASSWORD"));
    s.home = user.value(QStringLiteral("FENNOXER_TEST_HOME"));
    return !s.port.isEmpty() && !s.home.isEmpty();
}

#define REQUIRE_PLAIN_FTP(s)                                                                   \
    PlainFtp s;                                                                                \
    if (!ReadPlainFtp(s))                                                                      \
        GTEST_SKIP() << "vsftpd of the loopback kit is not running (fixture ftp_servers)";

// A name unique to this test run.
inline QString RunName(const QString& what)
{
    return QStringLiteral("i7_%1_%2").arg(QCoreApplication::applicationPid()).arg(what);
}

// Writes `size` bytes of a pattern that differs per position and per seed.
inline bool WritePattern(const QString& path, qint64 size, quint32 seed = 1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    quint32 x = seed * 2654435761u + 1;
    for (qint64 left = size; left > 0;) {
        const qint64 n = qMin<qint64>(left, chunk.size());
        for (qint64 i = 0; i < n; ++i) {
            x = x * 1664525u + 1013904223u;
            chunk[i] = char(x >> 24);
        }
        if (f.write(chunk.constData(), n) != n)
            return false;
        left -= n;
    }
    return true;
}

// True when both files exist and hold the same bytes.
inline bool SameFiles(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 20) != fb.read(1 << 20))
            return false;
    }
    return true;
}

// Logs in with the blocking calls and sets binary mode.
inline bool LogIn(TFtpClient& client, const PlainFtp& s, bool passive)
{
    client.HostName = s.host;
    client.Port = s.port;
    client.UserName = s.user;
    client.Password = s.password;
    client.SetPassive(passive);
    return client.Connect() && client.TypeBinary();
}
