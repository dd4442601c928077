#include "platform/RegularFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads up to `limit` bytes of a regular file into `out`; false when it is
// no regular file or cannot be read.
bool readRegular(const QString& path, qint64 limit, QByteArray& out, bool refuseLarger)
{
    out.clear();
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (name.isEmpty() || ::stat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode))
        return false;
    if (refuseLarger && before.st_size > limit)
        return false;
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Replaced between the two looks: only the file that was checked is read.
    struct stat opened {};
    bool ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_dev == before.st_dev &&
              opened.st_ino == before.st_ino;
    // One byte more than allowed tells a file that grew past the bound.
    const qint64 want = refuseLarger ? limit + 1 : limit;
    if (ok)
        out.resize(qsizetype(qMin<qint64>(want, qMax<qint64>(opened.st_size, 0) + 1)));
    qint64 done = 0;
    while (ok && done < want) {
        if (done == out.size())
            out.resize(qsizetype(qMin<qint64>(want, qMax<qint64>(done * 2, 4096))));
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ok = false;
        else if (n == 0)
            break;
        else
            done += n;
    }
    ::close(fd);
    out.resize(ok ? qsizetype(done) : 0);
    if (ok && refuseLarger && done > limit) {
        out.clear();
        ok = false;
    }
    return ok;
}

} // namespace

std::optional<QByteArray> ReadWholeRegularFile(const QString& path, qint64 maxBytes)
{
    QByteArray data;
    if (!readRegular(path, maxBytes, data, true))
        return std::nullopt;
    return data;
}

QByteArray ReadRegularFileHead(const QString& path, qint64 maxBytes)
{
    QByteArray data;
    readRegular(path, maxBytes, data, false);
    return data;
}
