#include "projects/ConfigBackup.h"

#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ZipServices.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>

const QString kRestoreArchiveName = QStringLiteral("Restore.zip");
const QString kRegistryExportName = QStringLiteral("fennoxer.reg");
const QString kProgramRegistryKey = QStringLiteral("Software\\Nuvik\\Fennoxer");
const QString kDefaultBackupPassword = QStringLiteral("bravokiwixz");

namespace {

const QString kArchiveMask = QStringLiteral("*.zip");

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

bool renameOver(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Removes the other spellings of the file's name in its folder, so that a
// restored archive is the only one a reader finds.
void removeCaseVariants(const QString& path)
{
    const QFileInfo fi(path);
    const QDir dir = fi.absoluteDir();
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
    found.sort();
    return found;
}

} // namespace

QString ConfigBackupPassword(const IniFile& settings)
{
    return settings.valueExists(QStringLiteral("Datensicherung"), QStringLiteral("Passwort"))
               ? settings.readString(QStringLiteral("Datensicherung"), QStringLiteral("Passwort"))
               : kDefaultBackupPassword;
}

bool WriteConfigBackup(const QString& programFolder, const QString& password, Registry& registry, QString& error)
{
    const QString folder = AddTrailingSlash(programFolder);
    const QString regFile = folder + kRegistryExportName;
    QFile::remove(regFile);
    const auto removeExport = qScopeGuard([&] { QFile::remove(regFile); });
    // Without the export the archive still holds the projects.
    const bool exported = registry.exportKey(kProgramRegistryKey, regFile);

    // Written beside the archive under another name: the previous backup
    // is replaced only by a complete one.
    const QString archive = folder + kRestoreArchiveName;
    const QString fresh = folder + QStringLiteral(".") + kRestoreArchiveName + QStringLiteral(".neu");
    QFile::remove(fresh);
    const auto removeFresh = qScopeGuard([&] { QFile::remove(fresh); });
    ZipComponent zip;
    zip.ZipName = fresh;
    zip.NewArchive = true;
    zip.Password = password;
    zip.PackLevel = 9;
    zip.RelativePaths = true;
    zip.RelativePathList = {folder};
    zip.NoCompressList = {kArchiveMask};
    zip.Recurse = true;
    zip.FilesList = {folder + QStringLiteral("Config/") + kArchiveMask};
    if (exported)
        zip.FilesList << regFile;
    if (zip.Zip() == 0 || !zip.LastError.isEmpty()) {
        error = zip.LastError.isEmpty()
                    ? QStringLiteral("Es gibt nichts zu sichern: keine Projektarchive und keine Einstellungen")
                    : zip.LastError;
        return false;
    }
    if (!renameOver(fresh, archive)) {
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
    QTemporaryDir scratch(folder + QStringLiteral(".Wiederherstellung-XXXXXX"));
    if (!scratch.isValid()) {
        result.error = QStringLiteral("Im Programmordner kann kein Arbeitsordner angelegt werden: ") +
                       scratch.errorString();
        return result;
    }
    const QString scratchFolder = AddTrailingSlash(scratch.path());

    ZipComponent zip;
    zip.ZipName = folder + kRestoreArchiveName;
    zip.Password = password;
    zip.DestDir = scratchFolder;
    zip.RecreateDirs = true;
    zip.RetainAttributes = true;
    zip.OverwriteMode = ZipComponent::Overwrite::Always;
    zip.FilesList = {kArchiveMask, kRegistryExportName};
    zip.UnZip();
    result.refused = zip.Refused;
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
        if (!registry.importFile(regFile, kProgramRegistryKey)) {
            result.error = QStringLiteral("Die Einstellungen aus ") + kRegistryExportName +
                           QStringLiteral(" können nicht übernommen werden: ") + registry.lastError();
            return result;
        }
        result.registryImported = true;
    }

    for (const QString& relative : archives) {
        const QString target = folder + relative;
        const QString parent = QFileInfo(target).absolutePath();
        if (!EnsureFolderExists(parent)) {
            result.error = QStringLiteral("Der Ordner ") + quoted(parent) + QStringLiteral(" kann nicht angelegt werden");
            return result;
        }
        if (!renameOver(scratchFolder + relative, target)) {
            result.error = QStringLiteral("Das Archiv ") + quoted(target) +
                           QStringLiteral(" kann nicht ersetzt werden: ") + FileErrorText(errno);
            return result;
        }
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
        removeCaseVariants(target);
        result.restored << relative;
    }
    result.complete = true;
    return result;
}
