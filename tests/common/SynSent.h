#pragma once
// Whether a connect of this machine waits for the answer to its SYN.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

// True when a socket of this machine waits in SYN_SENT for `port` on
// 127.0.0.1 (/proc/net/tcp: remote address, then the state 02).
inline bool SynSentTo(int port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (port <= 0 || !table.open(QIODevice::ReadOnly))
        return false;
    const QByteArray remote = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper().toLatin1();
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 3 && fields[2] == remote && fields[3] == "02")
            return true;
    }
    return false;
}
