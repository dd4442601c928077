#include "projects/LocalFiles.h"

#include "platform/SafeFile.h"

#include <QDir>
#include <QDirIterator>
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
    QByteArray temp = (slash >= 0 ? to.left(slash + 1) : QByteArray()) + ".fup-move-XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0)
        return fail(reason, reasonText(errno));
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

// A copy of `from` under the new name `to` (never over a file there), with
// its permissions and times, synced; answers 0 or the system's error number
// (`to` then does not exist).
int copyToNewName(const QByteArray& from, const QByteArray& to)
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

// The program's own temporary names: a prefix and six characters of mkstemp.
const QString kStagedPrefix = QStringLiteral(".fup-new-");
const QString kMovePrefix = QStringLiteral(".fup-move-");
const QString kAsidePrefix = QStringLiteral(".fup-old-");
const QString kPartSuffix = QStringLiteral(".fup-part");

bool isMkstempName(const QString& name, const QString& prefix)
{
    if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
        return false;
    for (qsizetype i = prefix.size(); i < name.size(); ++i) {
        const char16_t c = name.at(i).unicode();
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    }
    return true;
}

bool noHardLinks(int err)
{
    return err == EPERM || err == EOPNOTSUPP || err == EMLINK || err == ENOSYS;
}

// Moves `from` to the first free name of "<base>.bak", "<base>.bak2", ...,
// never over an existing file. Answers that name, or empty with `reason`.
QString moveToFreeBakName(const QString& from, const QString& base, QString* reason)
{
    const QByteArray from8 = QFile::encodeName(from);
    for (int n = 1; n <= kMaxKeptNames; ++n) {
        const QString name = base + QStringLiteral(".bak") + (n == 1 ? QString() : QString::number(n));
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from8.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return name;
        int err = errno;
        if (err == EEXIST)
            continue;
        if (err == EINVAL) {
            // No exclusive rename on this file system.
            if (present(QFileInfo(name)))
                continue;
            if (::rename(from8.constData(), to.constData()) == 0)
                return name;
            err = errno;
        }
        fail(reason, reasonText(err));
        return {};
    }
    fail(reason, QStringLiteral("kein freier Name für die Sicherung"));
    return {};
}

// Gives the file at `target` a second name "<folder>/.fup-old-XXXXXX/<its
// name>" beside it: a hard link, else a synced copy. `target` stays as it
// is. Answers that name, or empty with `reason`.
QString setAside(const QString& target, QString* reason)
{
    const QFileInfo fi(target);
    QByteArray folder = QFile::encodeName(fi.absolutePath() + QLatin1Char('/') + kAsidePrefix) + "XXXXXX";
    if (!::mkdtemp(folder.data())) {
        fail(reason, reasonText(errno));
        return {};
    }
    const QByteArray from = QFile::encodeName(target);
    const QByteArray aside = folder + '/' + QFile::encodeName(fi.fileName());
    int err = ::link(from.constData(), aside.constData()) == 0 ? 0 : errno;
    if (noHardLinks(err))
        err = copyToNewName(from, aside);
    if (err == 0)
        return QFile::decodeName(aside);
    ::rmdir(folder.constData());
    fail(reason, reasonText(err));
    return {};
}

// Removes a second name that setAside made, with its folder.
void dropAside(const QString& aside)
{
    ::unlink(QFile::encodeName(aside).constData());
    ::rmdir(QFile::encodeName(QFileInfo(aside).absolutePath()).constData());
}

// The trash records where a file came from; a file trashed from its hidden
// folder came from the folder above.
void recordPlaceAbove(const QString& inTrash, const QString& hiddenFolder)
{
    const QString info = trashInfoOf(inTrash);
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArrayList lines = file.readAll().split('\n');
    file.close();
    const QByteArray hidden = '/' + QFile::encodeName(hiddenFolder) + '/';
    for (QByteArray& line : lines) {
        if (!line.startsWith("Path="))
            continue;
        const qsizetype at = line.lastIndexOf(hidden);
        if (at < 0)
            return;
        line.replace(at, hidden.size(), "/");
        WriteFileSafely(info, lines.join('\n'));
        return;
    }
}

// Gives a file that setAside put beside `target` to the trash, else to the
// first free "<target>.bak" name, and removes its hidden folder. Answers
// where it went (`path` empty with `reason`: it stays where it is).
KeptLocalFile keepAside(const QString& aside, const QString& target, QString* reason)
{
    const QString folder = QFileInfo(aside).absolutePath();
    KeptLocalFile kept;
    kept.path = moveToTrash(aside);
    kept.inTrash = !kept.path.isEmpty();
    if (kept.inTrash)
        recordPlaceAbove(kept.path, QFileInfo(folder).fileName());
    else
        kept.path = moveToFreeBakName(aside, target, reason);
    if (!kept.path.isEmpty())
        ::rmdir(QFile::encodeName(folder).constData());
    return kept;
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
    QByteArray staged = QFile::encodeName(targetInfo.absolutePath() + QLatin1Char('/') + kStagedPrefix) + "XXXXXX";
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
    // The new file lies ready beside the old one, and the old one has a
    // second name, before the new one takes the target's name in one step:
    // the name always holds the old or the new whole file.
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
    if (::rename(staged8.constData(), QFile::encodeName(target).constData()) != 0) {
        const int err = errno;
        dropAside(aside);
        ::unlink(staged8.constData());
        return fail(reason, reasonText(err));
    }
    // Only now the old file goes to the trash or its ".bak" name; where
    // neither takes it, it stays in its hidden folder and is named there.
    KeptLocalFile where = keepAside(aside, target, nullptr);
    if (where.path.isEmpty())
        where.path = aside;
    if (kept)
        *kept = where;
    return true;
}

bool IsOwnTemporaryName(const QString& name, bool folder)
{
    if (folder)
        return isMkstempName(name, kAsidePrefix);
    return isMkstempName(name, kStagedPrefix) || isMkstempName(name, kMovePrefix)
           || (name.size() > kPartSuffix.size() && name.endsWith(kPartSuffix)) || IsSafeFileTemporaryName(name);
}

LocalLeftovers RemoveLocalLeftovers(const QString& folder)
{
    LocalLeftovers result;
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return result;
    QStringList files;
    QStringList asideFolders;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi = it.fileInfo();
        if (fi.isSymLink() || !IsOwnTemporaryName(fi.fileName(), fi.isDir()))
            continue;
        if (fi.isDir())
            asideFolders << path;
        else if (fi.isFile() && !IsOwnTemporaryName(fi.dir().dirName(), true))
            files << path;
    }
    for (const QString& path : std::as_const(files)) {
        const bool removed = IsSafeFileTemporaryName(QFileInfo(path).fileName())
                                 ? RemoveStaleTemporaryFile(path)
                                 : ::unlink(QFile::encodeName(path).constData()) == 0;
        if (removed)
            result.removed << path;
    }
    // A file set aside is the old one of a replacement: a second name of
    // the file still in place goes, one the new file replaced is kept.
    for (const QString& hidden : std::as_const(asideFolders)) {
        const QFileInfoList inside =
            QDir(hidden).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& fi : inside) {
            const QString target = QFileInfo(hidden).dir().filePath(fi.fileName());
            if (sameFile(fi.absoluteFilePath(), target)) {
                ::unlink(QFile::encodeName(fi.absoluteFilePath()).constData());
                continue;
            }
            QString reason;
            const KeptLocalFile kept = keepAside(fi.absoluteFilePath(), target, &reason);
            if (kept.path.isEmpty())
                result.failed.push_back({fi.absoluteFilePath(), reason});
            else
                result.kept.push_back(kept);
        }
        if (::rmdir(QFile::encodeName(hidden).constData()) == 0 || !QFileInfo::exists(hidden))
            result.removed << hidden;
    }
    return result;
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
