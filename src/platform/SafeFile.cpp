/*
 * Replaces files atomically: SafeFile makes a hidden temporary file beside the target and takes
 * writes into it. On commit it sets the file's mode, syncs it, renames it over the target and
 * syncs the folder; without a commit, cancel or the destructor removes the temporary. The first
 * errno is kept in errno_, after which write refuses and commit cancels, so a caller may check
 * just once at the end. WriteFileSafely and WriteFileIfChanged wrap that sequence,
 * RemoveUnlockedTemporaryFiles sweeps left-over temporaries but spares those a live SafeFile holds
 * locked, and the rest turns errno values into German messages and measures free disk space.
 */
#include "platform/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

const QString kSuffix = QStringLiteral(".fxtmp");
// Must equal the length of kSuffix; mkostemps uses it to find the six X before the suffix.
constexpr int kSuffixLength = 6; // ".fxtmp"
constexpr int kRandomLength = 6; // "XXXXXX"

// umask can only be read by setting it, so it is set to 0 and restored at once.
int currentUmask()
{
    const mode_t old = ::umask(0);
    ::umask(old);
    return static_cast<int>(old);
}

// fsync of the folder, so that the rename itself survives a crash. Some
// file systems refuse a sync of a folder; that is no failure of the write.
void syncFolder(const QByteArray& folder)
{
    // A folder that cannot be opened is passed over like a refused sync.
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

SafeFile::SafeFile(QString target)
    : target_(std::move(target))
{
}

SafeFile::~SafeFile()
{
    // An uncommitted write leaves the target untouched and removes the temporary.
    if (!committed_)
        cancel();
}

bool SafeFile::fail(int error)
{
    // Only the first error is kept; a zero error becomes EIO so errno_ is nonzero after any
    // failure.
    if (errno_ == 0)
        errno_ = error ? error : EIO;
    return false;
}

bool SafeFile::open()
{
    // A SafeFile opens once: a second open, or one after commit, is refused.
    if (fd_ >= 0 || committed_)
        return fail(EINVAL);
    const QFileInfo fi(target_);
    if (fi.fileName().isEmpty())
        return fail(EINVAL);
    // For the target /a/b/conf.ini the template is /a/b/.conf.ini.XXXXXX.fxtmp, in the same folder
    // so the rename stays on one file system.
    QByteArray templ = QFile::encodeName(fi.absolutePath() + QLatin1String("/.") + fi.fileName() +
                                         QLatin1String(".XXXXXX") + kSuffix);
    // mkostemps fills in the six X and creates the file exclusively with mode 0600, keeping the
    // kSuffixLength characters after them.
    const int fd = ::mkostemps(templ.data(), kSuffixLength, O_CLOEXEC);
    if (fd < 0)
        return fail(errno);
    fd_ = fd;
    temp_ = QFile::decodeName(templ);
    // Held until the file is renamed or removed: a stale-file sweep of a
    // second instance leaves a locked file alone.
    ::flock(fd_, LOCK_EX | LOCK_NB);
    return true;
}

bool SafeFile::write(const char* data, qint64 size)
{
    if (fd_ < 0)
        return fail(EBADF);
    // After an earlier failure further writes are dropped, so the kept error stays the first one.
    if (errno_ != 0)
        return false;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, static_cast<size_t>(size - done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        // A write that returns zero is taken as a full disk.
        if (n == 0)
            return fail(ENOSPC);
        done += n;
    }
    return true;
}

bool SafeFile::seek(qint64 offset, int whence)
{
    if (fd_ < 0)
        return fail(EBADF);
    if (::lseek(fd_, static_cast<off_t>(offset), whence) < 0)
        return fail(errno);
    return true;
}

qint64 SafeFile::position() const
{
    // Gives -1 when no file is open, or when lseek fails.
    return fd_ < 0 ? -1 : static_cast<qint64>(::lseek(fd_, 0, SEEK_CUR));
}

bool SafeFile::commit()
{
    // Even without an open file commit cleans up; every failing path cancels, so no temporary is
    // left behind.
    if (fd_ < 0) {
        fail(EBADF);
        cancel();
        return false;
    }
    if (errno_ != 0) {
        cancel();
        return false;
    }
    const QByteArray target = QFile::encodeName(target_);
    struct stat st {};
    // An existing target's permission bits carry over; a new file gets 0666 less the umask, as an
    // ordinary create would, unless setMode gave a mode.
    const bool replacing = ::stat(target.constData(), &st) == 0;
    int mode = mode_;
    if (mode < 0)
        mode = replacing ? static_cast<int>(st.st_mode & 07777) : (0666 & ~currentUmask());
    // With syncOnlyWhenReplacing_ set, a newly made file skips both fsyncs; a replaced file is
    // synced before the rename so the target never names unwritten data.
    const bool sync = replacing || !syncOnlyWhenReplacing_;
    if (::fchmod(fd_, static_cast<mode_t>(mode)) != 0 || (sync && ::fsync(fd_) != 0)) {
        fail(errno);
        cancel();
        return false;
    }
    const QByteArray temp = QFile::encodeName(temp_);
    // On failure of the rename the old file stays and the temporary is removed.
    if (::rename(temp.constData(), target.constData()) != 0) {
        fail(errno);
        cancel();
        return false;
    }
    // Marked committed before closing: the temporary is now the target, so cancel must not unlink
    // it, and temp_ is cleared for the same reason.
    committed_ = true;
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;
    temp_.clear();
    if (sync)
        syncFolder(QFile::encodeName(QFileInfo(target_).absolutePath()));
    // EINTR from close is not counted as a failure.
    if (closed != 0 && closeError != EINTR)
        return fail(closeError); // the data was synced before; report it anyway
    return true;
}

void SafeFile::cancel()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.isEmpty()) {
        ::unlink(QFile::encodeName(temp_).constData());
        temp_.clear();
    }
}

QString SafeFile::errorString() const
{
    return errno_ == 0 ? QString() : FileErrorText(errno_);
}

QString FileErrorText(int error)
{
    switch (error) {
    case 0: return {};
    case ENOSPC: return QStringLiteral("kein Platz mehr auf dem Datenträger");
    case EDQUOT: return QStringLiteral("Speicherkontingent erschöpft");
    case EFBIG: return QStringLiteral("die Datei wird zu groß");
    case EACCES:
    case EPERM: return QStringLiteral("keine Berechtigung");
    case EROFS: return QStringLiteral("der Datenträger ist schreibgeschützt");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("Datei oder Ordner nicht gefunden");
    case EISDIR: return QStringLiteral("ein Ordner trägt diesen Namen");
    case EIO: return QStringLiteral("Ein-/Ausgabefehler");
    // Other errors use the C library's text in the local encoding.
    default: return QString::fromLocal8Bit(std::strerror(error));
    }
}

QString LocalWriteFailureText(int error)
{
    return LocalWriteFailureText(FileErrorText(error));
}

QString LocalWriteFailureText(const QString& reason)
{
    return QStringLiteral("die lokale Datei kann nicht geschrieben werden: ") + reason;
}

qint64 RoomOnDisks(const QStringList& folders)
{
    qint64 room = -1;
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        // A folder not made yet is measured at its nearest existing ancestor, walking up to / at
        // most.
        QString existing = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
        while (!QFileInfo(existing).isDir() && existing != QLatin1String("/"))
            existing = QFileInfo(existing).absolutePath();
        struct statvfs st {};
        if (::statvfs(QFile::encodeName(existing).constData(), &st) != 0)
            continue;
        // The blocks kept for the system administrator are room for root.
        const unsigned long long blocks = ::geteuid() == 0 ? st.f_bfree : st.f_bavail;
        const unsigned long long bytes = blocks * st.f_frsize;
        // The product is capped at INT64_MAX; the result is the least room of all folders
        // measured, or -1 when none could be.
        const qint64 here = bytes > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : qint64(bytes);
        room = room < 0 ? here : std::min(room, here);
    }
    return room;
}

QString WriteFailedMessage(const QString& path, const QString& reason)
{
    return QStringLiteral("Die Datei \"%1\" konnte nicht geschrieben werden: %2. Die bisherige Datei bleibt unverändert.")
        .arg(QDir::toNativeSeparators(path), reason);
}

namespace {

// The file at `path` is a plain file (no link) that holds exactly `data`
// with the permissions asked for (any when `mode` is negative).
bool HoldsAlready(const QString& path, const QByteArray& data, int mode)
{
    struct stat st {};
    // lstat makes a link at the path never count as holding the data; size and mode are compared
    // first, so the content is read only when they match.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode)
        || st.st_size != static_cast<off_t>(data.size()) || (mode >= 0 && int(st.st_mode & 07777) != mode))
        return false;
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll() == data;
}

} // namespace

bool WriteFileSafely(const QString& path, const QByteArray& data, QString* error, int mode)
{
    SafeFile file(path);
    file.setMode(mode);
    if (file.open() && file.write(data) && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool WriteFileIfChanged(const QString& path, const QByteArray& data, QString* error, int mode)
{
    // An unchanged file is not written again, so its timestamp stays and error is left as it was.
    return HoldsAlready(path, data, mode) || WriteFileSafely(path, data, error, mode);
}

bool IsSafeFileTemporaryName(const QString& fileName)
{
    // ".<name>.XXXXXX.fxtmp", the six characters letters and digits as
    // mkostemps makes them.
    if (!fileName.startsWith(QLatin1Char('.')) || !fileName.endsWith(kSuffix))
        return false;
    // For ".conf.XXXXXX.fxtmp" (18 characters) dot is 18 - 6 - 6 - 1 = 5, the dot before the
    // random part; dot above 1 demands at least one name character after the leading dot.
    const qsizetype dot = fileName.size() - kSuffix.size() - kRandomLength - 1;
    if (dot <= 1 || fileName.at(dot) != QLatin1Char('.'))
        return false;
    for (qsizetype i = dot + 1; i < dot + 1 + kRandomLength; ++i) {
        const char16_t c = fileName.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

namespace {

// Removes the file unless a process holds it locked (a write of SafeFile).
bool removeUnlocked(const QString& file)
{
    const QByteArray path = QFile::encodeName(file);
    // O_NOFOLLOW refuses a link, so only a file really in the folder is removed.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A SafeFile holding its flock makes LOCK_NB fail, so that temporary stays; otherwise the lock
    // is held while unlinking.
    const bool removed = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::unlink(path.constData()) == 0;
    ::close(fd);
    return removed;
}

} // namespace

int RemoveUnlockedTemporaryFiles(const QString& folder, int depth)
{
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists())
        return 0;
    int removed = 0;
    // Hidden is needed because the temporaries start with a dot; NoSymLinks passes over links.
    const QFileInfoList files = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QFileInfo& fi : files)
        if (IsSafeFileTemporaryName(fi.fileName()) && removeUnlocked(fi.absoluteFilePath()))
            ++removed;
    // depth counts the levels below folder still swept: 0 sweeps only the folder itself, 1 also
    // its direct subfolders.
    if (depth > 0) {
        const QFileInfoList dirs = dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        for (const QFileInfo& sub : dirs)
            removed += RemoveUnlockedTemporaryFiles(sub.absoluteFilePath(), depth - 1);
    }
    return removed;
}

bool RenameOver(const QString& from, const QString& to)
{
    // rename replaces an existing file at the destination in one step; false on any error.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void SyncFolderEntries(const QString& folder)
{
    QString path = folder;
    // Trailing slashes are stripped, but a lone "/" is kept.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    syncFolder(QFile::encodeName(path));
}
