/*
 * Reads and appends to a file only when it is a regular file: the path is checked with stat,
 * opened without blocking, and checked again with fstat to confirm the opened file is the one
 * checked. readRegular does the bounded read for all three readers; ReadWholeRegularFile and
 * ReadOwnFile refuse a file past the bound, while ReadRegularFileHead keeps its first bytes.
 * problemText turns a state and an errno into the German one-line reason, with kindOf naming what
 * stands there instead. OwnFileProblem repeats the checks with stat alone, and AppendToRegularFile
 * applies the same before-and-after check to appending.
 */
#include "platform/RegularFile.h"

#include "platform/SafeFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to `limit` bytes of a regular file into `out`. `error` holds
// the errno of a failed look, open or read.
OwnFile::State readRegular(const QString& path, qint64 limit, QByteArray& out, bool refuseLarger, int& error)
{
    out.clear();
    error = 0;
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    // An empty name counts as a missing file without any call to stat.
    if (name.isEmpty())
        return OwnFile::Missing;
    if (::stat(name.constData(), &before) != 0) {
        error = errno;
        // Only ENOENT counts as missing; any other errno, such as EACCES, makes the file
        // unreadable.
        return error == ENOENT ? OwnFile::Missing : OwnFile::Unreadable;
    }
    if (!S_ISREG(before.st_mode))
        return OwnFile::NotRegular;
    // The size from stat refuses early; the read below checks again, because the file may grow in
    // between.
    if (refuseLarger && before.st_size > limit)
        return OwnFile::TooLarge;
    // O_NONBLOCK keeps the open from waiting on a FIFO swapped in after the stat; O_NOCTTY keeps a
    // terminal from becoming the controlling one.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return OwnFile::Unreadable;
    }
    // Replaced between the two looks: only the file that was checked is read.
    struct stat opened {};
    // Device and inode must match the stat of the path, so a link or rename switched in between is
    // refused as NotRegular.
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_dev != before.st_dev ||
        opened.st_ino != before.st_ino) {
        ::close(fd);
        return OwnFile::NotRegular;
    }
    // One byte more than allowed tells a file that grew past the bound.
    const qint64 want = refuseLarger ? limit + 1 : limit;
    // The first buffer is the reported size plus one, capped at want: a 100-byte file under an 8
    // MB limit reads into 101 bytes, and the zero-length read into the spare byte ends the loop
    // without a resize.
    out.resize(qsizetype(qMin<qint64>(want, qMax<qint64>(opened.st_size, 0) + 1)));
    qint64 done = 0;
    bool ok = true;
    while (done < want) {
        // A full buffer doubles, starting at 4096 bytes and never past want; this serves files
        // under /proc that report size zero.
        if (done == out.size())
            out.resize(qsizetype(qMin<qint64>(want, qMax<qint64>(done * 2, 4096))));
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = errno;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        done += n;
    }
    ::close(fd);
    // After a read error nothing partial is kept.
    out.resize(ok ? qsizetype(done) : 0);
    if (!ok)
        return OwnFile::Unreadable;
    // Getting limit + 1 bytes means the file is larger than the bound even if stat showed it
    // within; the head reader never gets here, as its want equals limit.
    if (refuseLarger && done > limit) {
        out.clear();
        return OwnFile::TooLarge;
    }
    return OwnFile::Read;
}

// What stands at the path instead of a regular file, with a link's target.
QString kindOf(const QString& path)
{
    struct stat st {};
    QString kind = QStringLiteral("keine gewöhnliche Datei");
    // stat follows links, so a link to /dev/zero is named a device; the default text stays when
    // stat fails or the type is none of these.
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            kind = QStringLiteral("ein Ordner");
        else if (S_ISFIFO(st.st_mode))
            kind = QStringLiteral("eine benannte Pipe (FIFO)");
        else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
            kind = QStringLiteral("ein Gerät");
        else if (S_ISSOCK(st.st_mode))
            kind = QStringLiteral("ein Socket");
    }
    const QFileInfo info(path);
    // QFileInfo looks at the path itself, so a link adds its target to the text.
    if (info.isSymLink())
        kind += QStringLiteral(" (Verweis auf \"%1\")").arg(info.symLinkTarget());
    return kind;
}

QString problemText(const QString& path, OwnFile::State state, qint64 maxBytes, int error)
{
    switch (state) {
    case OwnFile::NotRegular:
        return QStringLiteral("Die Datei \"%1\" ist keine gewöhnliche Datei, sondern %2; sie wird weder gelesen "
                              "noch überschrieben.")
            .arg(path, kindOf(path));
    case OwnFile::TooLarge:
        // The bound is shown in whole MB or KB, rounded down: 8 MB gives "8 MB", 1536 bytes gives
        // "1 KB".
        return QStringLiteral("Die Datei \"%1\" ist größer als %2; sie wird weder gelesen noch überschrieben.")
            .arg(path, maxBytes >= 1024 * 1024 ? QStringLiteral("%1 MB").arg(maxBytes / (1024 * 1024))
                       : maxBytes >= 1024        ? QStringLiteral("%1 KB").arg(maxBytes / 1024)
                                                 : QStringLiteral("%1 Bytes").arg(maxBytes));
    case OwnFile::Unreadable:
        return QStringLiteral("Die Datei \"%1\" kann nicht gelesen werden (%2); sie wird nicht überschrieben.")
            .arg(path, FileErrorText(error));
    // Read and Missing carry no problem and yield an empty text.
    case OwnFile::Read:
    case OwnFile::Missing:
        break;
    }
    return {};
}

} // namespace

// Any state but Read, Missing included, gives nullopt.
std::optional<QByteArray> ReadWholeRegularFile(const QString& path, qint64 maxBytes)
{
    QByteArray data;
    int error = 0;
    if (readRegular(path, maxBytes, data, true, error) != OwnFile::Read)
        return std::nullopt;
    return data;
}

QByteArray ReadRegularFileHead(const QString& path, qint64 maxBytes)
{
    QByteArray data;
    int error = 0;
    // The state is dropped: every failure leaves data empty, since readRegular clears it.
    readRegular(path, maxBytes, data, false, error);
    return data;
}

OwnFile ReadOwnFile(const QString& path, qint64 maxBytes)
{
    OwnFile file;
    int error = 0;
    file.state = readRegular(path, maxBytes, file.bytes, true, error);
    file.problem = problemText(path, file.state, maxBytes, error);
    return file;
}

// Decides from stat alone, opening nothing, with the same states and texts as ReadOwnFile.
QString OwnFileProblem(const QString& path, qint64 maxBytes)
{
    // An empty path has no problem.
    if (path.isEmpty())
        return {};
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        const int error = errno;
        return error == ENOENT ? QString() : problemText(path, OwnFile::Unreadable, maxBytes, error);
    }
    if (!S_ISREG(st.st_mode))
        return problemText(path, OwnFile::NotRegular, maxBytes, 0);
    if (st.st_size > maxBytes)
        return problemText(path, OwnFile::TooLarge, maxBytes, 0);
    return {};
}

bool AppendToRegularFile(const QString& path, const QByteArray& bytes, QString* problem)
{
    const auto refuse = [&](const QString& text) {
        if (problem)
            *problem = text;
        return false;
    };
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    // A failing stat (a missing file) lets the open create it; only an existing non-regular file
    // is refused here.
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode))
        return refuse(problemText(path, OwnFile::NotRegular, 0, 0));
    // O_NONBLOCK keeps the open from blocking on a FIFO put there after the stat; the mode 0666 is
    // reduced by the umask.
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0)
        return refuse(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden: %2").arg(path, FileErrorText(errno)));
    // The fstat recheck refuses whatever the open reached if it is not a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(problemText(path, OwnFile::NotRegular, 0, 0));
    }
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes also ends the loop as a failure, so it cannot spin.
        if (n <= 0) {
            const int error = errno;
            ::close(fd);
            return refuse(QStringLiteral("Die Datei \"%1\" kann nicht geschrieben werden: %2").arg(path, FileErrorText(error)));
        }
        done += n;
    }
    ::close(fd);
    return true;
}
