// Renaming a project: its folder moves as a whole, and what in it is bound
// to the name (the archives' entry and password) is stored again. A note in
// the program folder (ProjectRenameJournal.h) names the rename while it
// runs, so that the next start completes or undoes one that was cut off.

#include "projects/ProjectList.h"

#include "platform/Registry.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectName.h"
#include "projects/ProjectRenameJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <cerrno>
#include <cstdio>
#include <vector>

namespace {

QString quoted(const QString& path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

// An archive of the folder and its copy for the new name, written beside
// it before anything moves.
struct Recoded {
    QString fileName; // as it stands in the folder
    QString staged;   // the copy's file name
    QString previous; // the original's file name while the copy takes its place
};

// The archives and backups that belong to the name.
QStringList namedArchives(const QString& folder)
{
    QStringList found;
    for (const QString& archive : {ProjectArchives::kSettingsArchive, ProjectArchives::kFileListArchive}) {
        for (const QString& name : {archive, archive + ProjectArchives::kBackupSuffix}) {
            const QString path = ProjectArchives::FindWithoutCase(folder, name);
            if (!path.isEmpty())
                found << QFileInfo(path).fileName();
        }
    }
    return found;
}

void removeStaged(const QString& folder, const std::vector<Recoded>& recoded)
{
    for (const Recoded& r : recoded)
        QFile::remove(folder + r.staged);
}

} // namespace

bool RenameProject(Registry& registry, const QString& from, const QString& to, QString& error)
{
    error.clear();
    if (!IsValidProjectName(from) || !IsValidProjectName(to)) {
        error = QStringLiteral("Ungültiger Projektname");
        return false;
    }
    const QString oldFolder = GetConfigFolder(from);
    const QString newFolder = GetConfigFolder(to);
    if (QFileInfo::exists(StripTrailingSlash(newFolder))) {
        error = QStringLiteral("Der Ordner ") + quoted(newFolder) +
                QStringLiteral(" besteht bereits; er wird nicht mit dem Projektordner vermischt");
        return false;
    }
    if (registry.valueExists(kProjectListKey, to)) {
        error = QStringLiteral("Ein Projekt namens ") + to + QStringLiteral(" besteht bereits");
        return false;
    }
    const bool hasFolder = QFileInfo(StripTrailingSlash(oldFolder)).isDir();
    const QString mark = registry.readString(kProjectListKey, from, QStringLiteral("false"));

    // From here on a start after a crash finds the rename and settles it.
    QString noted;
    if (!WriteRenameJournal({from, to, mark}, noted)) {
        error = QStringLiteral("Die Umbenennung kann nicht vorgemerkt werden: ") + noted;
        return false;
    }
    // Every way out of this call settles the rename itself; only a crash
    // leaves the note behind.
    const auto dropJournal = qScopeGuard([] { RemoveRenameJournal(); });

    // Every archive that opens with the old name is stored again under the
    // new one, beside the original. One that does not open moves as it is.
    std::vector<Recoded> recoded;
    if (hasFolder) {
        for (const QString& fileName : namedArchives(oldFolder)) {
            QByteArray content;
            QString ignored;
            if (!ProjectArchives::ReadArchiveFile(oldFolder + fileName, from, content, ignored))
                continue;
            Recoded r{fileName, StagedArchiveName(fileName), SetAsideArchiveName(fileName)};
            QString why;
            if (!ProjectArchives::WriteArchiveFile(oldFolder + r.staged, to, content, why)) {
                QFile::remove(oldFolder + r.staged);
                removeStaged(oldFolder, recoded);
                error = QStringLiteral("Das Archiv ") + quoted(oldFolder + fileName) +
                        QStringLiteral(" kann nicht für den neuen Namen gespeichert werden: ") + why;
                return false;
            }
            recoded.push_back(r);
        }
    }

    // The new name's value first, with the old one's data: the scheduler mark.
    if (!registry.writeString(kProjectListKey, to, mark)) {
        removeStaged(oldFolder, recoded);
        error = QStringLiteral("Die Projektliste kann nicht geändert werden: ") + registry.lastError();
        return false;
    }
    const auto undoValue = [&] { registry.deleteValue(kProjectListKey, to); };

    if (!hasFolder) {
        if (!CreateProjectFolder(to)) {
            undoValue();
            error = QStringLiteral("Der Projektordner ") + quoted(newFolder) + QStringLiteral(" kann nicht angelegt werden");
            return false;
        }
    } else if (!RenameOver(StripTrailingSlash(oldFolder), StripTrailingSlash(newFolder))) {
        const QString reason = FileErrorText(errno);
        removeStaged(oldFolder, recoded);
        undoValue();
        error = QStringLiteral("Der Ordner ") + quoted(oldFolder) + QStringLiteral(" kann nicht in ") +
                quoted(newFolder) + QStringLiteral(" umbenannt werden: ") + reason;
        return false;
    }

    // The copies take the originals' places; on a failure every step goes back.
    size_t swapped = 0;
    for (; swapped < recoded.size(); ++swapped) {
        const Recoded& r = recoded[swapped];
        if (!RenameOver(newFolder + r.fileName, newFolder + r.previous))
            break;
        if (!RenameOver(newFolder + r.staged, newFolder + r.fileName)) {
            RenameOver(newFolder + r.previous, newFolder + r.fileName);
            break;
        }
    }
    if (swapped < recoded.size()) {
        const QString reason = FileErrorText(errno);
        for (size_t i = 0; i < swapped; ++i) {
            const Recoded& r = recoded[i];
            RenameOver(newFolder + r.fileName, newFolder + r.staged);
            RenameOver(newFolder + r.previous, newFolder + r.fileName);
        }
        removeStaged(newFolder, recoded);
        RenameOver(StripTrailingSlash(newFolder), StripTrailingSlash(oldFolder));
        undoValue();
        error = QStringLiteral("Die Archive im Ordner ") + quoted(newFolder) +
                QStringLiteral(" können nicht ersetzt werden: ") + reason;
        return false;
    }
    for (const Recoded& r : recoded)
        QFile::remove(newFolder + r.previous);
    SyncFolderEntries(GetConfigFolder());
    SyncFolderEntries(newFolder);

    if (!RemoveProjectEntry(registry, from))
        error = QStringLiteral("Das Projekt wurde umbenannt, aber der alte Name bleibt in der Projektliste: ") +
                registry.lastError();
    return true;
}
