/*
 * Keeps a map from server to fingerprint, filled from the text file at construction and written
 * out whole on every Store. Keys and values are lower-cased both when loading and when storing, so
 * lookups ignore case.
 */
#include "transfer/CertificateStore.h"

#include <QFile>
#include <QFileInfo>
#include <QDir>
#include <QSaveFile>

CertificateStore::CertificateStore(QString fileName) : fileName_(std::move(fileName))
{
    load();
}

void CertificateStore::load()
{
    // With no file name, or a file that cannot be opened, the store starts empty and reports no
    // error.
    if (fileName_.isEmpty())
        return;
    QFile f(fileName_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        const qsizetype blank = line.indexOf(QLatin1Char(' '));
        // Skips empty lines, '#' comments and lines without a space, for which indexOf gives -1.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || blank <= 0)
            continue;
        // When a server appears twice, the later line replaces the earlier one.
        entries_.insert(line.left(blank).toLower(), line.mid(blank + 1).trimmed().toLower());
    }
}

QString CertificateStore::Lookup(const QString& server) const
{
    return entries_.value(server.toLower());
}

bool CertificateStore::Store(const QString& server, const QString& fingerprint)
{
    // The map is updated before the file is written, so a failed write still leaves the new
    // fingerprint in effect for this session.
    entries_.insert(server.toLower(), fingerprint.toLower());
    if (fileName_.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(fileName_).absolutePath());
    // QSaveFile leaves the old file in place until commit succeeds, so a failed write does not
    // truncate it.
    QSaveFile f(fileName_);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    // QMap iterates in key order, so the file is rewritten sorted by server.
    for (auto it = entries_.cbegin(); it != entries_.cend(); ++it)
        f.write((it.key() + QLatin1Char(' ') + it.value() + QLatin1Char('\n')).toUtf8());
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return f.commit();
}
