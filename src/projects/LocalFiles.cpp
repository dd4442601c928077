#include "projects/LocalFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <cerrno>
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

bool moveToTrash(const QString& path)
{
    // The trash lies in the user's data folder, which must exist first.
    // Where no trash can be made there, Qt "trashes" into a folder "files"
    // below the working directory and answers true: such a trash is none.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return false;
    const QString trash = QDir(data).filePath(QStringLiteral("Trash"));
    if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info"))
        || !QFileInfo(trash + QStringLiteral("/files")).isWritable())
        return false;
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return false;
    if (QFileInfo(inTrash).isAbsolute())
        return true;
    QFile::rename(inTrash, path);
    return false;
}

// One source of a delete operation under its options.
bool deleteOne(const TOSCopy& op, const QString& path, QString* reason)
{
    const QFileInfo fi(path);
    if (!present(fi))
        return true; // nothing left to delete
    if (op.Options.AllowUndo && moveToTrash(path))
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

bool SetAsideLocalFile(const QString& path, QString* keptAs, QString* reason)
{
    if (keptAs)
        keptAs->clear();
    if (!present(QFileInfo(path)))
        return true;
    if (moveToTrash(path))
        return true;
    const QString beside = path + QStringLiteral(".bak");
    if (QFileInfo(beside).isDir())
        return fail(reason, reasonText(EISDIR));
    if (!MoveLocalFile(beside, path, reason))
        return false;
    if (keptAs)
        *keptAs = beside;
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
