#include "projects/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fcntl.h>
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
        return QStringLiteral("der Datenträger ist voll");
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

// The record the trash keeps beside a trashed file: "<trash>/info/<name>.trashinfo".
QString trashInfoOf(const QString& inTrash)
{
    const QFileInfo fi(inTrash);
    return fi.dir().filePath(QStringLiteral("../info/") + fi.fileName() + QStringLiteral(".trashinfo"));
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
    QByteArray temp = (slash >= 0 ? to.left(slash + 1) : QByteArray()) + ".fup-move-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return fail(reason, reasonText(errno));
    bool done = false;
    const auto cleanUp = qScopeGuard([&] {
        if (!done)
            ::unlink(temp.constData());
    });
    const auto buffer = std::make_unique<char[]>(1 << 20);
    for (;;) {
        const ssize_t got = ::read(in, buffer.get(), 1 << 20);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int err = errno;
            ::close(out);
            return fail(reason, reasonText(err));
        }
        if (got == 0)
            break;
        for (ssize_t written = 0; written < got;) {
            const ssize_t w = ::write(out, buffer.get() + written, size_t(got - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int err = w < 0 ? errno : ENOSPC;
                ::close(out);
                return fail(reason, reasonText(err));
            }
            written += w;
        }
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

// Moves `path` into the desktop's trash; answers where it went there, or
// empty when no trash took it (the file then stays where it was).
QString moveToTrash(const QString& path)
{
    // The trash lies in the user's data folder, which must exist first.
    // Where no trash can be made there, Qt "trashes" into folders "files"
    // and "info" below the working directory and answers true: such a trash
    // is none, and the file comes back.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return {};
    const QString trash = QDir(data).filePath(QStringLiteral("Trash"));
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info"))
        || !QFileInfo(trash + QStringLiteral("/files")).isWritable())
        return {};
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return {};
    if (QFileInfo(inTrash).isAbsolute())
        return inTrash;
    if (QFile::rename(inTrash, path))
        QFile::remove(trashInfoOf(inTrash));
    return {};
}

// Takes a file back out of the trash to `path`, with its trash record.
bool restoreFromTrash(const QString& inTrash, const QString& path)
{
    const QByteArray from = QFile::encodeName(inTrash);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(path).constData(), RENAME_NOREPLACE) != 0)
        return false;
    QFile::remove(trashInfoOf(inTrash));
    return true;
}

// One source of a delete operation under its options.
bool deleteOne(const TOSCopy& op, const QString& path, QString* reason)
{
    const QFileInfo fi(path);
    if (!present(fi))
        return true; // nothing left to delete
    if (op.Options.AllowUndo && !moveToTrash(path).isEmpty())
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

constexpr int kMaxKeptNames = 999; // "<name>.bak" up to "<name>.bak999"

// The file at `path` under the first free name of "<path>.bak",
// "<path>.bak2", ...: a second name where the file system has hard links
// (the file then stays at `path` too, `linked` is set), else moved there;
// never over an existing file. Answers that name, or empty with `reason`.
QString keepBeside(const QString& path, bool& linked, QString* reason)
{
    const QByteArray from = QFile::encodeName(path);
    linked = false;
    for (int n = 1; n <= kMaxKeptNames; ++n) {
        const QString name = path + QStringLiteral(".bak") + (n == 1 ? QString() : QString::number(n));
        const QByteArray to = QFile::encodeName(name);
        if (::link(from.constData(), to.constData()) == 0) {
            linked = true;
            return name;
        }
        int err = errno;
        if (err == EEXIST)
            continue;
        if (err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS) {
            // No hard link here: the file moves to the free name.
            if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
                return name;
            err = errno;
            if (err == EEXIST)
                continue;
            if (err == EINVAL) {
                // Nor an exclusive rename on this file system.
                if (present(QFileInfo(name)))
                    continue;
                if (::rename(from.constData(), to.constData()) == 0)
                    return name;
                err = errno;
            }
        }
        fail(reason, reasonText(err));
        return {};
    }
    fail(reason, QStringLiteral("kein freier Name für die Sicherung"));
    return {};
}

// Moves `download` into the folder of `target` under a new hidden name,
// unless it lies there already; answers that path, or empty with `reason`.
QString stageBeside(const QString& target, const QString& download, QString* reason)
{
    const QFileInfo targetInfo(target);
    if (QFileInfo(download).absolutePath() == targetInfo.absolutePath())
        return download;
    QByteArray staged = QFile::encodeName(targetInfo.absolutePath()) + "/.fup-new-XXXXXX";
    const int fd = ::mkstemp(staged.data());
    if (fd < 0) {
        fail(reason, reasonText(errno));
        return {};
    }
    ::close(fd);
    const QString path = QFile::decodeName(staged);
    if (!MoveLocalFile(path, download, reason)) {
        ::unlink(staged.constData());
        return {};
    }
    return path;
}

} // namespace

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
    // The new file lies ready beside the old one before the old one moves.
    const QString staged = stageBeside(target, download, reason);
    if (staged.isEmpty()) {
        QFile::remove(download);
        return false;
    }
    const QByteArray staged8 = QFile::encodeName(staged);
    const QByteArray target8 = QFile::encodeName(target);
    KeptLocalFile aside;
    bool linked = false;
    aside.path = moveToTrash(target);
    aside.inTrash = !aside.path.isEmpty();
    if (!aside.inTrash)
        aside.path = keepBeside(target, linked, reason);
    if (aside.path.isEmpty()) {
        ::unlink(staged8.constData());
        return false;
    }
    if (::rename(staged8.constData(), target8.constData()) != 0) {
        const int err = errno;
        // The old file goes back where it was.
        if (aside.inTrash)
            restoreFromTrash(aside.path, target);
        else if (linked)
            ::unlink(QFile::encodeName(aside.path).constData());
        else
            ::renameat2(AT_FDCWD, QFile::encodeName(aside.path).constData(), AT_FDCWD, target8.constData(),
                        RENAME_NOREPLACE);
        ::unlink(staged8.constData());
        return fail(reason, reasonText(err));
    }
    if (kept)
        *kept = aside;
    return true;
}

QString LocalDeleteFailureText(const LocalDeleteResult& result)
{
    if (result.ok())
        return {};
    QString text = result.failed.size() == 1 ? QStringLiteral("Diese Datei konnte nicht gelöscht werden:")
                                             : QStringLiteral("Diese Dateien konnten nicht gelöscht werden:");
    for (const LocalDeleteFailure& f : result.failed)
        text += QLatin1Char('\r') + f.path + QStringLiteral(" (") + f.reason + QLatin1Char(')');
    return text;
}
