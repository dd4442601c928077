/*
 * Writes and restores the configuration backup archive in the program folder. WriteConfigBackup
 * exports the program's registry key to a file, packs it with the project archives into a new
 * archive beside the old one, and renames it over the old one only when packing succeeded.
 * RestoreConfigBackup unpacks into a temporary scratch folder held under a folder lock, imports
 * the registry first, then moves each unpacked archive into place and turns the archive it
 * replaces into a backup copy. RemoveRestoreLeftovers deletes scratch folders whose lock nobody
 * holds, which is how it tells a crashed restore's folder from a running one.
 */
#include "projects/ConfigBackup.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "projects/ZipServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

const QString kRestoreArchiveName = QStringLiteral("Restore.zip");
const QString kRegistryExportName = QStringLiteral("fennoxer.reg");
const QString kProgramRegistryKey = QStringLiteral("Software\\Nuvik\\Fennoxer");
const QString kDefaultBackupPassword = QStringLiteral("bravokiwixz");

namespace {

const QString kArchiveMask = QStringLiteral("*.zip");
const QString kScratchPrefix = QStringLiteral(".Wiederherstellung-");

// A lock on a folder, held while this object lives; a folder that a crashed
// run left holds none.
class FolderLock {
public:
    explicit FolderLock(const QString& folder)
        : fd_(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        // The flock is exclusive and non-blocking, so `locked_` is false both when the folder
        // cannot be opened and when another descriptor already holds the lock; closing the
        // descriptor in the destructor releases it.
        locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    bool locked() const { return locked_; }

private:
    int fd_;
    bool locked_ = false;
};

// The project whose archive `relative` ("Config/<project>/projekt.zip") is;
// empty for any other file.
QString projectOfArchive(const QString& relative)
{
    const QStringList parts = relative.split(QLatin1Char('/'));
    // Example: "Config/Alpha/<settings archive>" yields "Alpha"; "Config/Alpha/sub/x.zip", a file
    // directly in "Config", or another file name in a project folder yields empty.
    if (parts.size() != 3 || parts[0].compare(QLatin1String("Config"), Qt::CaseInsensitive) != 0)
        return {};
    const QString& file = parts[2];
    if (file.compare(ProjectArchives::kSettingsArchive, Qt::CaseInsensitive) != 0 &&
        file.compare(ProjectArchives::kFileListArchive, Qt::CaseInsensitive) != 0)
        return {};
    return parts[1];
}

// The archive `target` will replace, when there is one worth keeping: for a
// project archive only one that opens with the project's name.
QString archiveToKeep(const QString& target, const QString& project)
{
    const QFileInfo fi(target);
    // Looked up without case, so a target spelt differently on disk is still found.
    const QString current = ProjectArchives::FindWithoutCase(fi.absolutePath(), fi.fileName());
    // Archives outside the project archives are kept whenever they exist; a project archive that
    // no longer opens with its project's name is not kept and is overwritten.
    if (current.isEmpty() || project.isEmpty())
        return current;
    QByteArray content;
    QString ignored;
    return ProjectArchives::ReadArchiveFile(current, project, content, ignored) ? current : QString();
}

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// Removes the other spellings of the file's name in its folder, so that a
// restored archive is the only one a reader finds.
void removeCaseVariants(const QString& path)
{
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
    // Only names equal to the file's without case but spelt differently are removed; the file
    // itself stays.
    for (const QString& entry : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (entry != fi.fileName() && entry.compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            QFile::remove(dir.filePath(entry));
}

// The unpacked archives below `scratch`, as paths relative to it.
QStringList unpackedArchives(const QString& scratch)
{
    QStringList found;
    QDirIterator it(scratch, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        if (MatchWildcard(it.fileName(), kArchiveMask))
            found << QDir(scratch).relativeFilePath(it.filePath());
    }
    // Sorted so that archives are restored in a fixed order, whatever order the directory
    // iteration yields.
    found.sort();
    return found;
}

} // namespace

QString ConfigBackupPassword(const IniFile& settings)
{
    // The key's presence decides, not its value: a stored empty password is used as it is, the
    // built-in one only when the key is absent.
    return settings.valueExists(QStringLiteral("Datensicherung"), QStringLiteral("Passwort"))
               ? settings.readString(QStringLiteral("Datensicherung"), QStringLiteral("Passwort"))
               : kDefaultBackupPassword;
}

bool WriteConfigBackup(const QString& programFolder, const QString& password, Registry& registry, QString& error)
{
    const QString folder = AddTrailingSlash(programFolder);
    const QString regFile = folder + kRegistryExportName;
    // A stale export from an earlier run is removed first so that it cannot enter the archive when
    // this export fails; the guard removes the new one on every return.
    QFile::remove(regFile);
    const auto removeExport = qScopeGuard([&] { QFile::remove(regFile); });
    // Without the export the archive still holds the projects.
    const bool exported = registry.exportKey(kProgramRegistryKey, regFile);

    // Written beside the archive under another name: the previous backup
    // is replaced only by a complete one.
    const QString archive = folder + kRestoreArchiveName;
    const QString fresh = folder + QStringLiteral(".") + kRestoreArchiveName + QStringLiteral(".neu");
    QFile::remove(fresh);
    // The guard also runs after a successful rename, when no file is left under this name and the
    // removal does nothing.
    const auto removeFresh = qScopeGuard([&] { QFile::remove(fresh); });
    ZipComponent zip;
    zip.ZipName = fresh;
    zip.NewArchive = true;
    zip.Password = password;
    zip.PackLevel = 9;
    zip.RelativePaths = true;
    zip.RelativePathList = {folder};
    // Project archives are already compressed and are stored as they are.
    zip.NoCompressList = {kArchiveMask};
    zip.Recurse = true;
    zip.FilesList = {folder + QStringLiteral("Config/") + kArchiveMask};
    if (exported)
        zip.FilesList << regFile;
    // A return of 0 with no error text is reported as there being nothing to back up.
    if (zip.Zip() == 0 || !zip.LastError.isEmpty()) {
        error = zip.LastError.isEmpty()
                    ? QStringLiteral("Es gibt nichts zu sichern: keine Projektarchive und keine Einstellungen")
                    : zip.LastError;
        return false;
    }
    if (!RenameOver(fresh, archive)) {
        error = QStringLiteral("Die Datei ") + quoted(archive) + QStringLiteral(" kann nicht ersetzt werden: ") +
                FileErrorText(errno);
        return false;
    }
    return true;
}

RestoreResult RestoreConfigBackup(const QString& programFolder, const QString& password, Registry& registry)
{
    RestoreResult result;
    const QString folder = AddTrailingSlash(programFolder);
    // QTemporaryDir removes this folder, with whatever is still in it, when the function returns,
    // on success as on every early return.
    QTemporaryDir scratch(folder + kScratchPrefix + QStringLiteral("XXXXXX"));
    if (!scratch.isValid()) {
        result.error = QStringLiteral("Im Programmordner kann kein Arbeitsordner angelegt werden: ") +
                       scratch.errorString();
        return result;
    }
    const QString scratchFolder = AddTrailingSlash(scratch.path());
    // Held while the restore runs: a start meanwhile leaves the folder alone.
    const FolderLock lock(scratch.path());

    ZipComponent zip;
    zip.ZipName = folder + kRestoreArchiveName;
    zip.Password = password;
    zip.DestDir = scratchFolder;
    zip.RecreateDirs = true;
    zip.RetainAttributes = true;
    zip.OverwriteMode = ZipComponent::Overwrite::Always;
    zip.FilesList = {kArchiveMask, kRegistryExportName};
    zip.UnZip();
    // Copied before the checks below so the caller learns of refused entries even when the restore
    // stops.
    result.refused = zip.Refused;
    // Up to here only the scratch folder was written, so leaving on an empty archive or any failed
    // entry changes nothing.
    if (zip.Entries.isEmpty() || !zip.Failed.isEmpty()) {
        result.error = zip.LastError.isEmpty() ? quoted(zip.ZipName) + QStringLiteral(" ist leer") : zip.LastError;
        return result;
    }

    const QStringList archives = unpackedArchives(scratchFolder);
    const QString regFile = scratchFolder + kRegistryExportName;
    const bool hasRegistry = QFileInfo(regFile).isFile();
    if (archives.isEmpty() && !hasRegistry) {
        result.error = quoted(zip.ZipName) + QStringLiteral(" enthält weder Projektarchive noch Einstellungen");
        return result;
    }

    // The registry first: when its file is not one, nothing has changed yet.
    if (hasRegistry) {
        // A failing import returns here while every project archive is still untouched.
        if (!registry.importFile(regFile, kProgramRegistryKey)) {
            result.error = QStringLiteral("Die Einstellungen aus ") + kRegistryExportName +
                           QStringLiteral(" können nicht übernommen werden: ") + registry.lastError();
            return result;
        }
        result.registryImported = true;
    }

    for (const QString& relative : archives) {
        const QString unpacked = scratchFolder + relative;
        const QString project = projectOfArchive(relative);
        // Only archives at a project archive's place are checked; other "*.zip" files are restored
        // unchecked. A failing one is listed in `broken` with its reason, and the archive in place
        // stays.
        if (!project.isEmpty()) {
            QByteArray content;
            QString why;
            if (!ProjectArchives::ReadArchiveFile(unpacked, project, content, why)) {
                result.broken << relative + QStringLiteral(": ") + why;
                continue;
            }
        }
        const QString target = folder + relative;
        const QString parent = QFileInfo(target).absolutePath();
        if (!EnsureFolderExists(parent)) {
            result.error = QStringLiteral("Der Ordner ") + quoted(parent) + QStringLiteral(" kann nicht angelegt werden");
            return result;
        }
        // The archive that is replaced stays as its backup.
        const QString keep = archiveToKeep(target, project);
        const QString backup = target + ProjectArchives::kBackupSuffix;
        if (!keep.isEmpty()) {
            // Other spellings of the backup name are removed first so that the renamed archive is
            // the only backup found.
            removeCaseVariants(backup);
            if (!RenameOver(keep, backup)) {
                result.error = QStringLiteral("Das Archiv ") + quoted(keep) +
                               QStringLiteral(" kann nicht in die Sicherungskopie umbenannt werden: ") +
                               FileErrorText(errno);
                return result;
            }
        }
        if (!RenameOver(unpacked, target)) {
            result.error = QStringLiteral("Das Archiv ") + quoted(target) +
                           QStringLiteral(" kann nicht ersetzt werden: ") + FileErrorText(errno);
            // The kept archive is renamed back from its backup; archives restored before this one
            // stay restored and `complete` stays false.
            if (!keep.isEmpty())
                RenameOver(backup, keep);
            return result;
        }
        // Owner read and write only, whatever attributes the unpacked entry carried.
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        // Removed after the move, so that an old archive spelt differently that was not kept
        // leaves no second copy.
        removeCaseVariants(target);
        result.restored << relative;
    }
    // A backup whose every archive was refused restored nothing.
    if (result.restored.isEmpty() && !result.registryImported) {
        result.error = quoted(zip.ZipName) + QStringLiteral(" enthält kein Projektarchiv, das sich mit dem Namen "
                                                            "seines Projekts öffnen lässt; nichts wurde wiederhergestellt");
        if (!result.broken.isEmpty())
            result.error += QStringLiteral(":\r") + result.broken.join(QLatin1Char('\r'));
        return result;
    }
    // Complete even when some project archives were broken; `broken` names them.
    result.complete = true;
    return result;
}

int RemoveRestoreLeftovers(const QString& programFolder)
{
    const QDir dir(programFolder);
    int removed = 0;
    // The prefix begins with a dot, hence Hidden; NoSymLinks leaves symbolic links named like a
    // scratch folder out.
    for (const QString& name : dir.entryList({kScratchPrefix + QLatin1Char('*')},
                                             QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks)) {
        QDir scratch(dir.filePath(name));
        const FolderLock lock(scratch.path());
        // A folder whose lock another descriptor holds belongs to a running restore and is
        // skipped; it is counted only when its removal succeeded.
        if (lock.locked() && scratch.removeRecursively())
            ++removed;
    }
    return removed;
}
