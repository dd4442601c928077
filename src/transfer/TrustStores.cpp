#include "transfer/TrustStores.h"

#include "projects/Folders.h"
#include "projects/GeneralTools.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace {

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
    QFile old(oldFile);
    if (!old.exists())
        return true;
    if (QFileInfo(oldFile).absoluteFilePath() == QFileInfo(hostKeys_.filePath()).absoluteFilePath())
        return true;
    if (!old.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Datei kann nicht gelesen werden: ") + oldFile);
    const QList<QByteArray> oldLines = keyLines(old.readAll());
    old.close();

    if (!EnsureFolderExists(hostKeys_.folder()))
        return fail(QStringLiteral("Ordner kann nicht angelegt werden: ") + hostKeys_.folder());
    QFile store(hostKeys_.filePath());
    const bool existed = store.exists();
    if (!store.open(QIODevice::ReadWrite))
        return fail(QStringLiteral("Datei kann nicht geschrieben werden: ") + store.fileName());
    if (!existed)
        store.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QByteArray current = store.readAll();
    const QList<QByteArray> currentLines = keyLines(current);
    const QSet<QByteArray> known(currentLines.cbegin(), currentLines.cend());
    QByteArray added;
    if (!current.isEmpty() && !current.endsWith('\n'))
        added += '\n';
    bool any = false;
    for (const QByteArray& line : oldLines) {
        if (known.contains(line))
            continue;
        added += line + '\n';
        any = true;
    }
    if (any) {
        store.seek(store.size());
        if (store.write(added) != added.size() || !store.flush())
            return fail(QStringLiteral("Datei kann nicht geschrieben werden: ") + store.fileName());
    }
    store.close();
    if (!QFile::remove(oldFile))
        return fail(QStringLiteral("Datei kann nicht entfernt werden: ") + oldFile);
    return true;
}
