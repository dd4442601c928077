#pragma once
// The identity of a server as an earlier session kept it, but another one
// than the server shows now: a fresh ed25519 key in the SSH known-host
// store, or a made-up fingerprint in the certificate store. The next
// connection meets a changed host key or a changed certificate.
#include "TempDir.h"

#include "ftpclient/KnownCertificates.h"
#include "projects/Folders.h"
#include "transfer/SshKeys.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>

struct KeptIdentity {
    QString storeFile; // the store it was written to
    QString line;      // its one line there
};

// Writes the other identity of `host`:`port` into the program's store (an
// SSH host key when `ssh`, else a certificate fingerprint); empty when it
// could not be written.
inline KeptIdentity KeepOtherIdentity(bool ssh, const QString& host, int port)
{
    KeptIdentity kept;
    const QString data = GetCommonDataFolder();
    if (ssh) {
        TestDir keyDir;
        const QString keyFile = keyDir.path() + QStringLiteral("/other");
        if (QProcess::execute(QStringLiteral("ssh-keygen"), {QStringLiteral("-q"), QStringLiteral("-t"),
                                                             QStringLiteral("ed25519"), QStringLiteral("-N"), QString(),
                                                             QStringLiteral("-f"), keyFile})
            != 0)
            return {};
        QFile pub(keyFile + QStringLiteral(".pub"));
        if (!pub.open(QIODevice::ReadOnly))
            return {};
        const QList<QByteArray> parts = pub.readAll().split(' ');
        kept.line = KnownHostStore::itemName(host, port) + QLatin1Char(' ') + QString::fromLatin1(parts.value(0))
                    + QLatin1Char(' ') + QString::fromLatin1(parts.value(1)) + QLatin1Char('\n');
        kept.storeFile = data + QStringLiteral("SSH/known_hosts");
    } else {
        QStringList pairs;
        for (int i = 0; i < 32; ++i)
            pairs << QStringLiteral("AB");
        kept.line = KnownCertificates::itemName(host, port) + QLatin1Char(' ') + pairs.join(QLatin1Char(':'))
                    + QLatin1Char('\n');
        kept.storeFile = data + QStringLiteral("known_certificates");
    }
    QDir().mkpath(QFileInfo(kept.storeFile).absolutePath());
    QFile f(kept.storeFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(kept.line.toUtf8()) != kept.line.toUtf8().size())
        return {};
    return kept;
}
