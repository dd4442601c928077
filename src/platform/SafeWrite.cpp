#include "platform/SafeWrite.h"

#include <QSaveFile>

#include <unistd.h>

bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        file.cancelWriting();
        return false;
    };
    // Unbuffered, so that a full disk shows at the write and not only in a
    // final flush whose failure the commit would hide.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    if (file.write(bytes) != bytes.size() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
    if (::fsync(file.handle()) != 0)
        return fail(QStringLiteral("Die Datei konnte nicht auf den Datenträger geschrieben werden."));
    if (!file.commit())
        return fail(file.errorString());
    return true;
}
