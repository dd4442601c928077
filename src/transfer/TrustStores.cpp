/*
 * Holds the certificate and host-key stores under one data folder and merges a host-key file of
 * the old layout into the host-key store. The merge reads both files, appends only the old lines
 * the store lacks, writes the store through the safe-write path and then deletes the old file.
 */
#include "transfer/TrustStores.h"

#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

// Trimming makes CR-LF lines compare equal to LF ones, so the merge matches keys line by line;
// blank lines are dropped.
QList<QByteArray> keyLines(const QByteArray& text)
{
    QList<QByteArray> lines;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

} // namespace

// The trailing slash is stripped first so the host-key folder is folder plus "/SSH" with one
// slash; this relies on folder_ being declared before both stores.
TrustStores::TrustStores(const QString& folder)
    : folder_(StripTrailingSlash(folder)), certificates_(folder_),
      hostKeys_(folder_ + QStringLiteral("/SSH"))
{
}

bool TrustStores::moveOldHostKeys(const QString& oldFile, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    const OwnFile old = ReadOwnFile(oldFile);
    if (old.state == OwnFile::Missing)
        return true;
    // Otherwise a file that is the store itself would be merged into itself and then deleted.
    if (QFileInfo(oldFile).absoluteFilePath() == QFileInfo(hostKeys_.filePath()).absoluteFilePath())
        return true;
    if (!old.usable())
        return fail(old.problem);
    const QList<QByteArray> oldLines = keyLines(old.bytes);

    if (!EnsureFolderExists(hostKeys_.folder()))
        return fail(QStringLiteral("Ordner kann nicht angelegt werden: ") + hostKeys_.folder());
    const QString storePath = hostKeys_.filePath();
    const OwnFile store = ReadOwnFile(storePath);
    // A store file that is not usable fails the move, so its content is never replaced by the old
    // lines alone.
    if (!store.usable())
        return fail(store.problem);
    const QByteArray current = store.bytes;
    const QList<QByteArray> currentLines = keyLines(current);
    const QSet<QByteArray> known(currentLines.cbegin(), currentLines.cend());
    QByteArray merged = current;
    // Without this newline the first added key would be joined onto the store's last line.
    if (!merged.isEmpty() && !merged.endsWith('\n'))
        merged += '\n';
    bool any = false;
    for (const QByteArray& line : oldLines) {
        if (known.contains(line))
            continue;
        merged += line + '\n';
        any = true;
    }
    // The merged store replaces the old one as a whole or not at all: a
    // full disk leaves the store and the old file as they were.
    QString reason;
    // With nothing new to add the write is skipped, but the old file is still removed.
    if (any && !WriteFileSafely(storePath, merged, &reason, 0600))
        return fail(WriteFailedMessage(storePath, reason));
    if (!QFile::remove(oldFile))
        return fail(QStringLiteral("Datei kann nicht entfernt werden: ") + oldFile);
    return true;
}
