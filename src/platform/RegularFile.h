#pragma once
// Reading files that someone outside the program may have put in place (a
// desktop entry, a pid file): only regular files are read, and never more
// than a bound. A FIFO, a device such as /dev/zero (also behind a link), a
// socket or a folder is passed over without blocking: the file is checked
// before it is opened, opened without waiting, and checked again.

#include <QByteArray>
#include <QString>

#include <optional>

// The whole content of a regular file of at most `maxBytes` bytes; nothing
// when the file is missing, unreadable, not regular or larger.
std::optional<QByteArray> ReadWholeRegularFile(const QString& path, qint64 maxBytes);

// The first `maxBytes` bytes of a regular file (files under /proc and /sys
// tell no size); empty when the file is missing, unreadable or not regular.
QByteArray ReadRegularFileHead(const QString& path, qint64 maxBytes);
