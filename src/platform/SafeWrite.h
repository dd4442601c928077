#pragma once
// Writing a whole file safely: the bytes go to a temporary file in the same
// folder, which is flushed, checked and synced, and only then renamed over
// the target; on any error the old file stays as it was.

#include <QByteArray>
#include <QString>

// False, with a German reason in `error`, when the file could not be
// written whole.
bool WriteFileSafely(const QString& path, const QByteArray& bytes, QString* error = nullptr);
