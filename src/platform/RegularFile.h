#pragma once
// Reading files that someone outside the program may have put in place (a
// desktop entry, a pid file, the program's own settings and stores): only
// regular files are read, and never more than a bound. A FIFO, a device
// such as /dev/zero (also behind a link), a socket or a folder is passed
// over without blocking: the file is checked before it is opened, opened
// without waiting, and checked again.

#include <QByteArray>
#include <QString>

#include <optional>

// The whole content of a regular file of at most `maxBytes` bytes; nothing
// when the file is missing, unreadable, not regular or larger.
std::optional<QByteArray> ReadWholeRegularFile(const QString& path, qint64 maxBytes);

// The first `maxBytes` bytes of a regular file (files under /proc and /sys
// tell no size); empty when the file is missing, unreadable or not regular.
QByteArray ReadRegularFileHead(const QString& path, qint64 maxBytes);

// The bound of the program's own files (settings, registry, key and
// certificate stores, editor files): each is far smaller.
inline constexpr qint64 kOwnFileLimit = 8 * 1024 * 1024;

// One of the program's own files as read: a missing file is no fault (it
// is made when written); one that is no regular file, is larger than the
// bound or cannot be read is not read, and must not be written over.
struct OwnFile {
    enum State { Read, Missing, NotRegular, TooLarge, Unreadable };
    State state = Missing;
    QByteArray bytes; // the content when Read
    QString problem;  // German, one line: why the file is not read
    bool usable() const { return state == Read || state == Missing; }
};
OwnFile ReadOwnFile(const QString& path, qint64 maxBytes = kOwnFileLimit);

// The same look without reading the content: the German text of
// ReadOwnFile's problem; empty for a missing file or a regular file within
// the bound.
QString OwnFileProblem(const QString& path, qint64 maxBytes = kOwnFileLimit);

// Appends to a regular file, made when missing; a FIFO, a device or a
// folder in its place is left alone: false, with the German reason.
bool AppendToRegularFile(const QString& path, const QByteArray& bytes, QString* problem = nullptr);
