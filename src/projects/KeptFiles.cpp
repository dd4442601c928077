#include "projects/KeptFiles.h"

#include "platform/Cp1252.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/LocalFileSteps.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectSettings.h"
#include "projects/SettingsList.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QUrl>

#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kRandomLength = 8;
constexpr int kCheckLength = 4;
constexpr int kMaxKeptNames = 999;
const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

// The check part of an own name: FNV-1a over the prefix, the random part
// and the program's mark, in base 36.
QString checkPart(const QString& prefix, QStringView random)
{
    quint32 h = 2166136261u;
    const QByteArray bytes = (prefix + random.toString() + QStringLiteral("|FTP-Fennoxer|")).toUtf8();
    for (const char c : bytes) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    QString out;
    for (int i = 0; i < kCheckLength; ++i) {
        out += QLatin1Char(kAlphabet[h % 36]);
        h /= 36;
    }
    return out;
}

// `path` with every link resolved as far as it exists, without a trailing "/".
QString canonicalOf(const QString& path)
{
    QString rest;
    QString at = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!at.isEmpty()) {
        const QFileInfo fi(at);
        if (fi.exists()) {
            const QString real = fi.canonicalFilePath();
            return QDir::cleanPath(real + rest);
        }
        const qsizetype slash = at.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            break;
        rest.prepend(at.mid(slash));
        at.truncate(slash);
    }
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

struct SiteCache {
    QString key;
    QStringList folders;
};

SiteCache& siteCache()
{
    static SiteCache cache;
    return cache;
}

// "<base>.<stamp>.<ext>", with "-<n>" after the stamp from the second try on.
QString keptName(const QString& fileName, const QString& stamp, int n)
{
    const QString tag = n == 1 ? stamp : stamp + QLatin1Char('-') + QString::number(n);
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0)
        return fileName + QLatin1Char('.') + tag;
    return fileName.left(dot) + QLatin1Char('.') + tag + fileName.mid(dot);
}

// Gives the file `from` the first free kept name in `folder` (on the same
// file system), never over a file there. Answers that path, or empty with
// the system's error number in `err`.
QString renameToFreeName(const QByteArray& from, const QString& folder, const QString& fileName, const QString& stamp,
                         int& err)
{
    for (int n = 1; n <= kMaxKeptNames; ++n) {
        const QString name = folder + keptName(fileName, stamp, n);
        const QByteArray to = QFile::encodeName(name);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return name;
        err = errno;
        if (err == EEXIST)
            continue;
        if (err == EINVAL) {
            // No exclusive rename on this file system: a new link never
            // replaces a file.
            if (::link(from.constData(), to.constData()) == 0) {
                ::unlink(from.constData());
                return name;
            }
            err = errno;
            if (err == EEXIST)
                continue;
        }
        return {};
    }
    err = EEXIST;
    return {};
}

// Moves `path` into `folder` under a free kept name; across file systems
// by a synced copy under a temporary name there first. Answers the new
// path, or empty with `reason` (the file then lies where it was).
QString moveIntoFolder(const QString& path, const QString& folder, const QString& fileName, QString* reason)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    const QByteArray from = QFile::encodeName(path);
    int err = 0;
    QString placed = renameToFreeName(from, folder, fileName, stamp, err);
    if (!placed.isEmpty())
        return placed;
    if (err != EXDEV) {
        if (reason)
            *reason = LocalErrorText(err);
        return {};
    }
    const QByteArray temp = QFile::encodeName(folder + OwnTemporaryName(QStringLiteral(".fup-copy-")));
    err = CopyToNewName(from, temp);
    if (err == 0) {
        placed = renameToFreeName(temp, folder, fileName, stamp, err);
        if (!placed.isEmpty()) {
            SyncFolderEntries(folder);
            ::unlink(from.constData());
            return placed;
        }
        ::unlink(temp.constData());
    }
    if (reason)
        *reason = LocalErrorText(err);
    return {};
}

// The trash record of a file trashed from a place the user never saw (a
// hidden folder of the program) names the place the file lay for the user.
void recordOrigin(const QString& inTrash, const QString& origin)
{
    const QString info = TrashRecordOf(inTrash);
    QFile file(info);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArrayList lines = file.readAll().split('\n');
    file.close();
    for (QByteArray& line : lines) {
        if (line.startsWith("Path=")) {
            line = "Path=" + QUrl::toPercentEncoding(QFileInfo(origin).absoluteFilePath(), "/");
            WriteFileSafely(info, lines.join('\n'));
            return;
        }
    }
}

} // namespace

QString TrashRecordOf(const QString& inTrash)
{
    const QFileInfo fi(inTrash);
    return fi.dir().filePath(QStringLiteral("../info/") + fi.fileName() + QStringLiteral(".trashinfo"));
}

QString OwnTemporaryName(const QString& prefix)
{
    QString random;
    for (int i = 0; i < kRandomLength; ++i)
        random += QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(36)]);
    return prefix + random + checkPart(prefix, random);
}

bool IsOwnTemporaryTag(const QString& name, const QString& prefix)
{
    if (name.size() != prefix.size() + kRandomLength + kCheckLength || !name.startsWith(prefix))
        return false;
    const QStringView random = QStringView(name).mid(prefix.size(), kRandomLength);
    return QStringView(name).right(kCheckLength) == checkPart(prefix, random);
}

QStringList SiteFolders()
{
    const QString config = GetConfigFolder();
    const QFileInfoList projects = QDir(config).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    struct Found {
        QString project, archive;
    };
    std::vector<Found> found;
    QString key = config;
    for (const QFileInfo& folder : projects) {
        const QString archive = ProjectArchives::FindWithoutCase(folder.absoluteFilePath() + QLatin1Char('/'),
                                                                 ProjectArchives::kSettingsArchive);
        if (archive.isEmpty())
            continue;
        const QFileInfo fi(archive);
        key += QLatin1Char('\n') + archive + QLatin1Char(' ') + QString::number(fi.size()) + QLatin1Char(' ')
               + QString::number(fi.lastModified().toMSecsSinceEpoch());
        found.push_back({folder.fileName(), archive});
    }
    SiteCache& cache = siteCache();
    if (cache.key == key)
        return cache.folders;
    QStringList folders;
    for (const Found& f : found) {
        QByteArray content;
        QString error;
        if (!ProjectArchives::ReadArchiveFile(f.archive, f.project, content, error))
            continue;
        const QString root = ProjectSettingStr(SettingsFromText(cp1252::decode(content)), "root");
        if (!root.trimmed().isEmpty())
            folders << canonicalOf(root);
    }
    folders.removeDuplicates();
    cache = {key, folders};
    return folders;
}

bool LiesInside(const QString& path, const QStringList& folders)
{
    const QString p = canonicalOf(path);
    for (const QString& f : folders) {
        if (f.isEmpty())
            continue;
        if (p == f || f == QLatin1String("/") || p.startsWith(f + QLatin1Char('/')))
            return true;
    }
    return false;
}

QString ReplacedFilesFolder(const QStringList& sites, QString* reason)
{
    const QString name = QStringLiteral("Ersetzt/");
    for (const QString& base : {ProgramFolder(), GetCommonDataFolder()}) {
        if (base.isEmpty())
            continue;
        const QString folder = base + name;
        if (LiesInside(folder, sites))
            continue;
        if (EnsureFolderExists(folder) && QFileInfo(folder).isWritable())
            return folder;
    }
    if (reason)
        *reason = QStringLiteral("kein Ordner für ersetzte Dateien außerhalb der Projektordner");
    return {};
}

QString TrashFolderFor(const QString& path)
{
    const QStorageInfo source(QFileInfo(path).absolutePath());
    const QStorageInfo home(QDir::home());
    const QString uid = QString::number(::getuid());
    if (source.isValid() && source != home) {
        const QString top = AddTrailingSlash(source.rootPath());
        const QString shared = top + QStringLiteral(".Trash");
        struct stat st {};
        if (::lstat(QFile::encodeName(shared).constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX))
            return shared + QLatin1Char('/') + uid;
        return top + QStringLiteral(".Trash-") + uid;
    }
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : QDir(data).filePath(QStringLiteral("Trash"));
}

QString MoveToTrashOutsideSites(const QString& path, const QStringList& sites)
{
    // Where the trash lies in a site (a site that is the top of a file
    // system of its own), it is no trash: a publish would send it.
    const QString trash = TrashFolderFor(path);
    if (trash.isEmpty() || LiesInside(trash, sites))
        return {};
    // The home trash lies in the user's data folder, which must exist
    // first. Where no trash can be made there, Qt "trashes" into folders
    // "files" and "info" below the working directory and answers true: such
    // a trash is none, and the file comes back.
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (!data.isEmpty() && trash == QDir(data).filePath(QStringLiteral("Trash"))) {
        if (!QDir().mkpath(trash + QStringLiteral("/files")) || !QDir().mkpath(trash + QStringLiteral("/info"))
            || !QFileInfo(trash + QStringLiteral("/files")).isWritable())
            return {};
    }
    QString inTrash;
    if (!QFile::moveToTrash(path, &inTrash))
        return {};
    if (QFileInfo(inTrash).isAbsolute() && !LiesInside(inTrash, sites))
        return inTrash;
    if (QFile::rename(inTrash, path))
        QFile::remove(TrashRecordOf(inTrash));
    return {};
}

KeptLocalFile KeepFile(const QString& path, const QString& origin, const QStringList& sites, QString* reason)
{
    KeptLocalFile kept;
    const QString inTrash = MoveToTrashOutsideSites(path, sites);
    if (!inTrash.isEmpty()) {
        if (QFileInfo(origin).absoluteFilePath() != QFileInfo(path).absoluteFilePath())
            recordOrigin(inTrash, origin);
        kept.path = inTrash;
        kept.inTrash = true;
        return kept;
    }
    const QString folder = ReplacedFilesFolder(sites, reason);
    if (folder.isEmpty())
        return kept;
    kept.path = moveIntoFolder(path, folder, QFileInfo(origin).fileName(), reason);
    return kept;
}

bool IsDesktopTrashName(const QString& name)
{
    if (name == QLatin1String(".Trash"))
        return true;
    if (!name.startsWith(QLatin1String(".Trash-")) || name.size() == 7)
        return false;
    for (qsizetype i = 7; i < name.size(); ++i)
        if (!name.at(i).isDigit())
            return false;
    return true;
}

bool IsFileSystemTop(const QString& folder)
{
    const QString path = QDir::cleanPath(folder);
    struct stat here {}, above {};
    if (::stat(QFile::encodeName(path).constData(), &here) != 0
        || ::stat(QFile::encodeName(path + QStringLiteral("/..")).constData(), &above) != 0)
        return false;
    if (here.st_dev != above.st_dev || here.st_ino == above.st_ino)
        return true;
    // A bind mount keeps the device of the folder above.
    const QStorageInfo storage(path);
    return storage.isValid() && QDir::cleanPath(storage.rootPath()) == QFileInfo(path).canonicalFilePath();
}

bool IsTopTrashFolder(const QString& parent, const QString& name)
{
    return IsDesktopTrashName(name) && IsFileSystemTop(parent);
}
