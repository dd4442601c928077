/*
 * Keeps the project list in the registry and the project folders on disk. Reading the list sorts
 * the names without case and collects those whose data is "true". Adding a project writes "false".
 * Creating or deleting a folder first refuses names that are not valid. CopyProjectArchives checks
 * both names and creates the target folder. It then copies the settings archive and then the
 * file-list archive through the shared ZipBuffer, and it stops at the first failure.
 */
#include "projects/ProjectList.h"

#include "platform/Registry.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectName.h"

#include <QDir>

#include <algorithm>

const QString kProjectListKey = QStringLiteral("Software\\Nuvik\\Fennoxer\\Projekte");

void SortProjectNames(QStringList& names)
{
    // A stable sort keeps names that differ only in case, such as "abc" and "ABC", in the order
    // valueNames returned them.
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
}

ProjectListContents ReadProjectList(Registry& registry)
{
    ProjectListContents list;
    if (!registry.keyExists(kProjectListKey))
        return list;
    list.projects = registry.valueNames(kProjectListKey);
    list.projects.removeAll(QString()); // the key's default value is no project
    SortProjectNames(list.projects);
    for (const QString& name : std::as_const(list.projects)) {
        // Because of toLower, "TRUE" and "True" also count as a mark, while any other data counts
        // as no mark. The loop runs over the sorted list, so planerProjects keeps that order.
        if (registry.readString(kProjectListKey, name).toLower() == QLatin1String("true"))
            list.planerProjects << name;
    }
    return list;
}

int CountProjects(Registry& registry)
{
    if (!registry.keyExists(kProjectListKey))
        return 0;
    QStringList names = registry.valueNames(kProjectListKey);
    // The default value is left out here too, so the count matches ReadProjectList.
    names.removeAll(QString());
    return int(names.size());
}

QString GetCommandLineProject(const QStringList& params)
{
    for (const QString& p : params) {
        const QString t = p.trimmed();
        // For example, the parameters {"  ", "/min", "Demo "} give "Demo".
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('/')) && !t.startsWith(QLatin1Char('-')))
            return t;
    }
    return {};
}

bool AddProjectEntry(Registry& registry, const QString& name)
{
    return registry.writeString(kProjectListKey, name, QStringLiteral("false"));
}

bool RemoveProjectEntry(Registry& registry, const QString& name)
{
    // A missing value counts as already removed, so removing it a second time still succeeds.
    if (!registry.valueExists(kProjectListKey, name))
        return true;
    return registry.deleteValue(kProjectListKey, name);
}

bool CreateProjectFolder(const QString& name)
{
    // The name becomes a folder below Config, so a name such as ".." is refused before any path is
    // built from it.
    if (!IsValidProjectName(name))
        return false;
    return EnsureFolderExists(GetConfigFolder(name));
}

bool DeleteProjectFolder(const QString& name)
{
    if (!IsValidProjectName(name))
        return false;
    QDir dir(GetConfigFolder(name));
    if (!dir.exists())
        return true;
    return dir.removeRecursively();
}

namespace {

bool copyArchive(ProjectArchives& archives, const QString& from, const QString& to, const QString& readName,
                 const QString& writeName, QString& error)
{
    const QString folder = GetConfigFolder(from);
    // The backup also counts as present, because ReadProjectArchive falls back to the ".bkk" when
    // the archive is missing or unreadable.
    const bool present = !ProjectArchives::FindWithoutCase(folder, readName).isEmpty() ||
                         !ProjectArchives::FindWithoutCase(folder, readName + ProjectArchives::kBackupSuffix).isEmpty();
    if (!present)
        return true;
    // The buffer is cleared first so the read starts from nothing. After a failed read it is
    // cleared again so that no partial bytes are left behind.
    archives.ClearZipBuffer();
    if (!archives.ReadProjectArchive(from, readName)) {
        error = archives.LastError();
        archives.ClearZipBuffer();
        return false;
    }
    if (!archives.WriteProjectArchive(to, writeName)) {
        error = archives.LastError();
        return false;
    }
    return true;
}

} // namespace

bool CopyProjectArchives(ProjectArchives& archives, const QString& from, const QString& to, QString& error)
{
    error.clear();
    if (!IsValidProjectName(from) || !IsValidProjectName(to)) {
        error = QStringLiteral("Ungültiger Projektname");
        return false;
    }
    if (!CreateProjectFolder(to)) {
        error = QStringLiteral("Der Projektordner %1 konnte nicht angelegt werden").arg(GetConfigFolder(to));
        return false;
    }
    // Because of the short-circuit, a failed settings copy skips the file list, and the target
    // folder is left as created.
    return copyArchive(archives, from, to, ProjectArchives::kSettingsArchive, ProjectArchives::kSettingsArchiveFile,
                       error) &&
           copyArchive(archives, from, to, ProjectArchives::kFileListArchive, ProjectArchives::kFileListArchiveFile,
                       error);
}
