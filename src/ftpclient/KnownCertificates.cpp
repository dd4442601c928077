/*
 * Keeps one fingerprint per "host:port" item. Without a folder the items live in a map that lasts
 * for the run; with a folder they live in a line file there. Each lookup rereads the file and each
 * store rewrites it whole, so nothing is cached between calls or instances.
 */
#include "ftpclient/KnownCertificates.h"

#include "ftpclient/FtpSocket.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QStringList>

namespace {

QStringList readLines(const QString& path)
{
    const OwnFile file = ReadOwnFile(path);
    // A missing file, or one that ReadOwnFile does not report as read, counts as having no
    // entries.
    if (file.state != OwnFile::Read)
        return {};
    QStringList lines;
    for (const QByteArray& raw : file.bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

QString KnownCertificates::filePath() const
{
    return folder_.isEmpty() ? QString() : QDir(folder_).filePath(QStringLiteral("known_certificates"));
}

QString KnownCertificates::fileProblem() const
{
    return OwnFileProblem(filePath());
}

QString KnownCertificates::itemName(const QString& host, int port)
{
    return host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
}

QString KnownCertificates::itemName(const QString& host, const QString& port)
{
    const int n = WSocketResolvePort(port);
    // WSocketResolvePort gives a negative number for a port it cannot resolve, and 21 is used
    // instead.
    return itemName(host, n < 0 ? 21 : n);
}

QString KnownCertificates::find(const QString& itemName) const
{
    if (folder_.isEmpty())
        return memory_.value(itemName);
    for (const QString& line : readLines(filePath())) {
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        // blank > 0 skips lines that have no blank or that begin with one. The first matching line
        // wins.
        if (blank > 0 && line.left(blank) == itemName)
            return line.mid(blank + 1).trimmed();
    }
    return QString();
}

CertificateState KnownCertificates::check(const QString& itemName, const QString& fingerprint) const
{
    const QString known = find(itemName);
    if (known.isEmpty())
        return CertificateState::New;
    // The comparison ignores case, so upper- and lower-case hex digits of a fingerprint match.
    return known.compare(fingerprint, Qt::CaseInsensitive) == 0 ? CertificateState::Ok : CertificateState::Changed;
}

bool KnownCertificates::store(const QString& itemName, const QString& fingerprint)
{
    error_.clear();
    if (folder_.isEmpty()) {
        memory_.insert(itemName, fingerprint);
        return true;
    }
    if (!QDir().mkpath(folder_)) {
        error_ = QStringLiteral("Ordner \"%1\" kann nicht angelegt werden").arg(folder_);
        return false;
    }
    error_ = fileProblem();
    if (!error_.isEmpty())
        return false;
    QStringList lines;
    // Every line with the same item is dropped before the new one is appended, so repeated stores
    // leave exactly one line for the server.
    for (const QString& line : readLines(filePath()))
        if (line.section(QLatin1Char(' '), 0, 0) != itemName)
            lines << line;
    lines << itemName + QLatin1Char(' ') + fingerprint;
    QString reason;
    if (!WriteFileSafely(filePath(), lines.join(QLatin1Char('\n')).toUtf8() + '\n', &reason, 0600)) {
        error_ = WriteFailedMessage(filePath(), reason);
        return false;
    }
    return true;
}
