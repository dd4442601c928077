#include "projects/LocalFiles.h"

#include "platform/ControlChars.h"
#include "platform/SafeFile.h"
#include "projects/BoxText.h"
#include "projects/KeptFiles.h"
#include "projects/LocalFileSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString reasonText(int err)
{
    switch (err) {
    case EACCES:
    case EPERM:
        return QStringLiteral("keine Berechtigung");
    case EROFS:
        return QStringLiteral("schreibgeschützter Datenträger");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("in Benutzung");
    case ENOTEMPTY:
    case EEXIST:
        return QStringLiteral("der Ordner ist nicht leer");
    case ENOSPC:
        return FileErrorText(ENOSPC); // the one wording of a full disk
    case EISDIR:
        return QStringLiteral("das Ziel ist ein Ordner");
    case ENOENT:
        return QStringLiteral("nicht gefunden");
    default:
        return QString::fromLocal8Bit(std::strerror(err));
    }
}

bool fail(QString* reason, const QString& text)
{
    if (reason)
        *reason = text;
    return false;
}

bool present(const QFileInfo& fi)
{
    return fi.exists() || fi.isSymLink();
}

// Copies what `in` holds to `out`; answers 0 or the system's error number.
int copyBytes(int in, int out)
{
    const auto buffer = std::make_unique<char[]>(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), 1 << 20);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return errno;
        if (got == 0)
            return 0;
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::write(out, buffer.get() + written, size_t(got - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return w < 0 ? errno : ENOSPC;
            written += w;
        }
    }
}

// Copies `from` to a new file beside `to`, syncs it and renames it over
// `to`; `to` stays untouched when any step fails.
bool copyReplace(const QByteArray& from, const QByteArray& to, QString* reason)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return fail(reason, reasonText(errno));
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return fail(reason, reasonText(errno));
    const qsizetype slash = to.lastIndexOf('/');
    const QByteArray folder = slash >= 0 ? to.left(slash + 1) : QByteArray();
    QByteArray temp;
    int out = -1;
    for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
        temp = folder + QFile::encodeName(OwnTemporaryName(QStringLiteral(".fup-move-")));
        out = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out < 0 && errno != EEXIST)
            break;
    }
    if (out < 0)
        return fail(reason, reasonText(errno));
    // In use while it is written: no sweep of another process takes it.
    ::flock(out, LOCK_EX | LOCK_NB);
    bool done = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!done)
            ::unlink(temp.constData());
    });
    if (const int err = copyBytes(in, out)) {
        ::close(out);
        return fail(reason, reasonText(err));
    }
    ::fchmod(out, st.st_mode & 07777);
    if (::fsync(out) != 0) {
        const int err = errno;
        ::close(out);
        return fail(reason, reasonText(err));
    }
    if (::close(out) != 0 || ::rename(temp.constData(), to.constData()) != 0)
        return fail(reason, reasonText(errno));
    done = true;
    return true;
}

} // namespace

QString LocalErrorText(int err)
{
    return reasonText(err);
}

int CopyToNewName(const QByteArray& from, const QByteArray& to)
{
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return errno;
    const auto closeIn = qScopeGuard([in] { ::close(in); });
    struct stat st {};
    if (::fstat(in, &st) != 0)
        return errno;
    const int out = ::open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return errno;
    int err = copyBytes(in, out);
    if (err == 0) {
        ::fchmod(out, st.st_mode & 07777);
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (::fsync(out) != 0)
            err = errno;
    }
    if (::close(out) != 0 && err == 0)
        err = errno;
    if (err != 0)
        ::unlink(to.constData());
    return err;
}

bool LocalDeleteResult::hasFailed(const QString& path) const
{
    for (const LocalDeleteFailure& f : failed)
        if (f.path == path)
            return true;
    return false;
}

TOSCopy& InitOSCopy()
{
    static TOSCopy component; // kept until the program ends
    component.Options = OSCopyOptions{};
    component.Sources.clear();
    component.Destination.clear();
    return component;
}

namespace {

// One source of a delete operation under its options.
bool deleteOne(const TOSCopy& op, const QString& path, QString* reason)
{
    const QFileInfo fi(path);
    if (!present(fi))
        return true; // nothing left to delete
    if (op.Options.AllowUndo && !MoveToTrashOutsideSites(path, {}).isEmpty())
        return true;
    // No trash could take it: a file or an empty folder goes for good.
    const QByteArray path8 = QFile::encodeName(path);
    const bool folder = fi.isDir() && !fi.isSymLink();
    if (folder && !QDir(path).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return fail(reason, QStringLiteral("kann nicht in den Papierkorb verschoben werden"));
    if ((folder ? ::rmdir(path8.constData()) : ::unlink(path8.constData())) == 0)
        return true;
    const int err = errno;
    if (!present(QFileInfo(path)))
        return true;
    return fail(reason, reasonText(err));
}

} // namespace

LocalDeleteResult DeleteLocalFiles(const QStringList& paths)
{
    TOSCopy& op = InitOSCopy();
    op.Op = TOSCopy::Operation::Delete;
    op.Sources = paths;
    LocalDeleteResult result;
    for (const QString& path : op.Sources) {
        QString reason;
        if (deleteOne(op, path, &reason))
            result.deleted << path;
        else
            result.failed.push_back({path, reason});
    }
    return result;
}

bool DeleteLocalFile(const QString& path, QString* reason)
{
    const LocalDeleteResult result = DeleteLocalFiles({path});
    if (result.ok())
        return true;
    return fail(reason, result.failed.front().reason);
}

bool MoveLocalFile(const QString& destination, const QString& path, QString* reason)
{
    TOSCopy& op = InitOSCopy();
    op.Op = TOSCopy::Operation::Move;
    op.Sources = {path};
    op.Destination = destination;
    // A file of the same name at the destination is replaced, not renamed.
    op.Options.RenameOnCollision = false;
    const auto restore = qScopeGuard([&op] { op.Options.RenameOnCollision = true; });

    const QFileInfo source(path);
    if (path.isEmpty() || !present(source))
        return fail(reason, reasonText(ENOENT));
    const bool intoFolder = destination.endsWith(QLatin1Char('/')) || QFileInfo(destination).isDir();
    const QString target = intoFolder ? QDir(destination).filePath(source.fileName()) : destination;
    if (target.isEmpty())
        return fail(reason, reasonText(ENOENT));
    if (QFileInfo(target).absoluteFilePath() == source.absoluteFilePath())
        return true;
    if (QFileInfo(target).isDir() && !source.isDir())
        return fail(reason, reasonText(EISDIR));
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(target);
    if (::rename(from.constData(), to.constData()) == 0)
        return true;
    if (errno != EXDEV || !source.isFile())
        return fail(reason, reasonText(errno));
    // Another file system: a copy beside the target takes its place.
    if (!copyReplace(from, to, reason))
        return false;
    ::unlink(from.constData());
    return true;
}

namespace {

// The program's own temporary names in a site: a prefix, a random part and
// a check part (OwnTemporaryName).
const QString kStagedPrefix = QStringLiteral(".fup-new-");
const QString kMovePrefix = QStringLiteral(".fup-move-");
const QString kAsidePrefix = QStringLiteral(".fup-old-");

bool noHardLinks(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// Makes a new file (or folder) of an own temporary name with `prefix` in
// `folder` (ending with "/"), never over an existing one. Answers its path,
// or empty with `reason`.
QString makeOwn(const QString& folder, const QString& prefix, bool asFolder, QString* reason)
{
    int err = EEXIST;
    for (int attempt = 0; attempt < 100 && err == EEXIST; ++attempt) {
        const QString path = folder + OwnTemporaryName(prefix);
        const QByteArray path8 = QFile::encodeName(path);
        if (asFolder) {
            if (::mkdir(path8.constData(), 0700) == 0)
                return path;
        } else {
            const int fd = ::open(path8.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                return path;
            }
        }
        err = errno;
    }
    fail(reason, reasonText(err));
    return {};
}

// Gives the file at `target` a second name "<folder>/.fup-old-<tag>/<its
// name>" beside it: a hard link, else a synced copy. `target` stays as it
// is. Answers that name, or empty with `reason`.
QString setAside(const QString& target, QString* reason)
{
    const QFileInfo fi(target);
    const QString folder = makeOwn(fi.absolutePath() + QLatin1Char('/'), kAsidePrefix, true, reason);
    if (folder.isEmpty())
        return {};
    const QByteArray from = QFile::encodeName(target);
    const QByteArray aside = QFile::encodeName(folder + QLatin1Char('/') + fi.fileName());
    int err = ::link(from.constData(), aside.constData()) == 0 ? 0 : errno;
    if (noHardLinks(err))
        err = CopyToNewName(from, aside);
    if (err == 0)
        return QFile::decodeName(aside);
    ::rmdir(QFile::encodeName(folder).constData());
    fail(reason, reasonText(err));
    return {};
}

// Removes the hidden folder of a second name (once it is empty).
void dropAsideFolder(const QString& aside)
{
    ::rmdir(QFile::encodeName(QFileInfo(aside).absolutePath()).constData());
}

// Takes back a kept file that turned out not to be replaced: it is a second
// name or a copy of the file still at its place.
void dropKept(const KeptLocalFile& kept)
{
    const QByteArray path = QFile::encodeName(kept.path);
    ::unlink(path.constData());
    if (kept.inTrash)
        QFile::remove(TrashRecordOf(kept.path));
}

// True when `a` and `b` are one file under two names, or two files of the
// same bytes.
bool sameFile(const QString& a, const QString& b)
{
    struct stat sa {}, sb {};
    if (::lstat(QFile::encodeName(a).constData(), &sa) != 0 || ::lstat(QFile::encodeName(b).constData(), &sb) != 0)
        return false;
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino)
        return true;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size)
        return false;
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        const QByteArray block = fa.read(1 << 20);
        if (block.isEmpty() || fb.read(block.size()) != block)
            return false;
    }
    return fb.atEnd();
}

// Moves `download` into the folder of `target` under a new hidden name,
// unless it lies there already; answers that path, or empty with `reason`.
QString stageBeside(const QString& target, const QString& download, QString* reason)
{
    const QFileInfo targetInfo(target);
    if (QFileInfo(download).absolutePath() == targetInfo.absolutePath())
        return download;
    const QString staged = makeOwn(targetInfo.absolutePath() + QLatin1Char('/'), kStagedPrefix, false, reason);
    if (staged.isEmpty())
        return {};
    if (!MoveLocalFile(staged, download, reason)) {
        ::unlink(QFile::encodeName(staged).constData());
        return {};
    }
    return staged;
}

} // namespace

QString StagedDownloadName(const QString& target)
{
    return QFileInfo(target).absolutePath() + QLatin1Char('/') + OwnTemporaryName(kStagedPrefix);
}

bool ReplaceLocalFile(const QString& target, const QString& download, KeptLocalFile* kept, QString* reason)
{
    if (kept)
        *kept = {};
    const QFileInfo old(target);
    if (old.isDir()) {
        QFile::remove(download);
        return fail(reason, reasonText(EISDIR));
    }
    if (!present(old)) {
        if (MoveLocalFile(target, download, reason))
            return true;
        QFile::remove(download);
        return false;
    }
    // The new file lies ready beside the old one, and the old one has a
    // second name, kept where no publish reaches it, before the new one
    // takes the target's name in one step: the name always holds the old or
    // the new whole file, and the old one is never lost.
    const QString staged = stageBeside(target, download, reason);
    if (staged.isEmpty()) {
        QFile::remove(download);
        return false;
    }
    const QByteArray staged8 = QFile::encodeName(staged);
    const QString aside = setAside(target, reason);
    if (aside.isEmpty()) {
        ::unlink(staged8.constData());
        return false;
    }
    QString why;
    const KeptLocalFile where = KeepFile(aside, target, SiteFolders(), &why);
    if (where.path.isEmpty()) {
        // Nowhere to keep it: the old file stays, the download is dropped.
        ::unlink(QFile::encodeName(aside).constData());
        dropAsideFolder(aside);
        ::unlink(staged8.constData());
        return fail(reason, QStringLiteral("die bisherige Datei kann nicht aufbewahrt werden: ") + why);
    }
    dropAsideFolder(aside);
    if (::rename(staged8.constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        dropKept(where);
        ::unlink(staged8.constData());
        return fail(reason, reasonText(err));
    }
    if (kept)
        *kept = where;
    return true;
}

namespace {

// The process whose id the FTP client's partial download names:
// ".<staged name>.<pid>.part"; 0 for any other name.
qint64 partialDownloadProcess(const QString& name)
{
    static const QString kPartSuffix = QStringLiteral(".part");
    if (!name.startsWith(QLatin1Char('.')) || !name.endsWith(kPartSuffix))
        return 0;
    const QStringView inner = QStringView(name).mid(1, name.size() - 1 - kPartSuffix.size());
    const qsizetype dot = inner.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 >= inner.size() || inner.size() - dot - 1 > 10)
        return 0;
    for (const QChar c : inner.mid(dot + 1))
        if (!c.isDigit() || c.unicode() > '9')
            return 0;
    const QString staged = inner.left(dot).toString();
    if (!IsOwnTemporaryTag(staged, kStagedPrefix))
        return 0;
    return inner.mid(dot + 1).toLongLong();
}

// The own temporary files this process uses now (OwnFileInUse).
QSet<QString>& filesInUse()
{
    static QSet<QString> files;
    return files;
}

} // namespace

OwnFileInUse::OwnFileInUse(QString path) : path_(QFileInfo(path).absoluteFilePath())
{
    filesInUse().insert(path_);
    // A shared lock on the file itself tells every other process (another
    // program folder's instance downloading into the same folder) that it
    // is in use: their sweeps take only files they can lock alone. The lock
    // stays with the file under a new name.
    fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ >= 0 && ::flock(fd_, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

OwnFileInUse::~OwnFileInUse()
{
    filesInUse().remove(path_);
    if (fd_ >= 0)
        ::close(fd_);
}

bool IsOwnTemporaryName(const QString& name, bool folder)
{
    if (!name.startsWith(QLatin1Char('.')))
        return false;
    if (folder)
        return IsOwnTemporaryTag(name, kAsidePrefix);
    return IsOwnTemporaryTag(name, kStagedPrefix) || IsOwnTemporaryTag(name, kMovePrefix)
           || IsSafeFileTemporaryName(name) || partialDownloadProcess(name) > 0;
}

namespace {

constexpr qint64 kStaleSeconds = 60;

// An own temporary file that nothing uses any more: not one of this
// process's files in use, not another user's (whose own instance may be
// using it), and a partial download only when its process has ended.
bool leftBehind(const QString& path)
{
    if (filesInUse().contains(path))
        return false;
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return false;
    const qint64 pid = partialDownloadProcess(QFileInfo(path).fileName());
    if (pid > 0 && (pid == ::getpid() || ::kill(pid_t(pid), 0) == 0 || errno == EPERM))
        return false;
    return true;
}

// An own temporary file that no process holds locked (a temporary file of
// SafeFile only when also stale). The lock is held while `then` runs, so
// that no other process takes the file up meanwhile.
bool whileUnlocked(const QString& path, bool stale, const std::function<bool()>& then)
{
    const QByteArray path8 = QFile::encodeName(path);
    const int fd = ::open(path8.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || (stale && st.st_mtim.tv_sec > ::time(nullptr) - kStaleSeconds))
        return false;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && then();
}

} // namespace

LocalLeftovers RemoveLocalLeftovers(const QString& folder, bool subfolders)
{
    LocalLeftovers result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return result;
    QStringList files;
    QStringList asideFolders;
    // Folder by folder, so that a trash at the top of a file system (where
    // leftovers may have gone before) is never entered.
    QStringList queue{QDir::cleanPath(folder)};
    while (!queue.isEmpty()) {
        const QString here = queue.takeFirst();
        const QFileInfoList entries = QDir(here).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& fi : entries) {
            if (fi.isSymLink())
                continue;
            const QString name = fi.fileName();
            if (fi.isDir()) {
                if (IsOwnTemporaryName(name, true))
                    asideFolders << fi.absoluteFilePath();
                else if (subfolders && !IsTopTrashFolder(here, name))
                    queue << fi.absoluteFilePath();
            } else if (fi.isFile() && IsOwnTemporaryName(name, false) && leftBehind(fi.absoluteFilePath())) {
                files << fi.absoluteFilePath();
            }
        }
    }
    std::optional<QStringList> sites;
    const auto siteFolders = [&sites]() -> const QStringList& {
        if (!sites)
            sites = SiteFolders();
        return *sites;
    };
    // What a cut-off download or move left: kept like a deleted file (the
    // trash, else the folder for replaced files), never deleted for good.
    for (const QString& path : std::as_const(files)) {
        const auto keep = [&] { return !KeepFile(path, path, siteFolders()).path.isEmpty(); };
        const bool removed = whileUnlocked(path, IsSafeFileTemporaryName(QFileInfo(path).fileName()), keep);
        if (removed)
            result.removed << path;
    }
    // A file set aside is the old one of a replacement that did not reach
    // its end: a second name of the file still in place goes; one that
    // differs from it is kept.
    for (const QString& hidden : std::as_const(asideFolders)) {
        const QFileInfoList inside =
            QDir(hidden).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        bool keptOne = false;
        for (const QFileInfo& fi : inside) {
            const QString target = QFileInfo(hidden).dir().filePath(fi.fileName());
            if (sameFile(fi.absoluteFilePath(), target)) {
                ::unlink(QFile::encodeName(fi.absoluteFilePath()).constData());
                continue;
            }
            QString reason;
            const KeptLocalFile kept = KeepFile(fi.absoluteFilePath(), target, siteFolders(), &reason);
            if (kept.path.isEmpty()) {
                result.failed.push_back({fi.absoluteFilePath(), reason});
            } else {
                result.kept.push_back(kept);
                keptOne = true;
            }
        }
        // A folder whose file was kept is named by that file's line alone:
        // it held no temporary file.
        if (::rmdir(QFile::encodeName(hidden).constData()) == 0 && !keptOne)
            result.removed << hidden;
    }
    return result;
}

QStringList LocalLeftoverLines(const LocalLeftovers& left)
{
    QStringList lines;
    if (!left.removed.isEmpty()) {
        constexpr int kNamed = 20;
        QStringList named;
        for (const QString& path : left.removed.mid(0, kNamed))
            named << QuotedPath(path);
        QString line = QStringLiteral("+Temporäre Dateien eines abgebrochenen Vorgangs entfernt: ")
                       + named.join(QStringLiteral(", "));
        if (left.removed.size() > kNamed)
            line += QStringLiteral(" und %1 weitere").arg(left.removed.size() - kNamed);
        lines << line;
    }
    for (const KeptLocalFile& kept : left.kept)
        lines << (kept.inTrash ? QStringLiteral("+Die bisherige Datei liegt im Papierkorb: ")
                               : QStringLiteral("+Die bisherige Datei wurde gesichert als: "))
                     + kept.path;
    for (const LocalDeleteFailure& f : left.failed)
        lines << QStringLiteral("!Die beiseitegelegte Datei ") + QuotedPath(f.path)
                     + QStringLiteral(" konnte nicht gesichert werden (") + f.reason + QLatin1Char(')');
    return lines;
}

QString LocalDeleteFailureText(const LocalDeleteResult& result)
{
    if (result.ok())
        return {};
    QString text = result.failed.size() == 1 ? QStringLiteral("Diese Datei konnte nicht gelöscht werden:")
                                             : QStringLiteral("Diese Dateien konnten nicht gelöscht werden:");
    for (const LocalDeleteFailure& f : result.failed)
        text += QLatin1Char('\r') + BoxName(f.path) + QStringLiteral(" (") + BoxName(f.reason) + QLatin1Char(')');
    return text;
}
