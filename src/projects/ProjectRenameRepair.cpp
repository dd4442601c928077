// The start's repair of a project rename that a crash cut off: its note
// names the two names, the folders tell how far it came.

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

#include <cerrno>
#include <cstdio>

namespace {

const QString kStagedEnd = StagedArchiveName(QString()).mid(1);   // ".neuer-name"
const QString kSetAsideEnd = SetAsideArchiveName(QString()).mid(1); // ".alter-name"

bool opensWith(const QString& path, const QString& project)
{
    QByteArray content;
    QString ignored;
    return QFileInfo(path).isFile() && ProjectArchives::ReadArchiveFile(path, project, content, ignored);
}

// The file a staged copy or a set-aside original stands for; empty for
// any other name.
QString archiveOf(const QString& hiddenName, const QString& end)
{
    if (!hiddenName.startsWith(QLatin1Char('.')) || !hiddenName.endsWith(end) ||
        hiddenName.size() <= end.size() + 1)
        return {};
    return hiddenName.mid(1, hiddenName.size() - end.size() - 1);
}

// Brings the archives of `folder` to the name `project`: the copies for the
// new name take their originals' places when the rename is completed, and
// go when it is undone; an original set aside comes back where no archive
// of that name opens, and goes where one does. False with `error` when a
// file cannot be moved or removed.
bool settleArchives(const QString& folder, const QString& project, bool completing, QString& error)
{
    const QDir dir(folder);
    const QStringList hidden = dir.entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    const auto fail = [&](const QString& what, const QString& path) {
        error = what + QStringLiteral(" \"") + QDir::toNativeSeparators(path) + QStringLiteral("\": ") +
                FileErrorText(errno);
        return false;
    };
    for (const QString& name : hidden) {
        const QString archive = archiveOf(name, kStagedEnd);
        if (archive.isEmpty())
            continue;
        if (completing ? !RenameOver(dir.filePath(name), dir.filePath(archive)) : !QFile::remove(dir.filePath(name)))
            return fail(completing ? QStringLiteral("Die Kopie kann nicht an ihren Platz gebracht werden:")
                                   : QStringLiteral("Die Kopie kann nicht entfernt werden:"),
                        dir.filePath(name));
    }
    for (const QString& name : hidden) {
        const QString archive = archiveOf(name, kSetAsideEnd);
        if (archive.isEmpty() || !QFileInfo::exists(dir.filePath(name)))
            continue;
        const QString path = dir.filePath(archive);
        if (opensWith(path, project)) {
            if (!QFile::remove(dir.filePath(name)))
                return fail(QStringLiteral("Das alte Archiv kann nicht entfernt werden:"), dir.filePath(name));
        } else if (opensWith(dir.filePath(name), project) && !RenameOver(dir.filePath(name), path)) {
            return fail(QStringLiteral("Das Archiv kann nicht zurückgeholt werden:"), dir.filePath(name));
        }
    }
    return true;
}

// The project list holds `keep` with the scheduler mark and not `drop`.
bool settleValues(Registry& registry, const QString& keep, const QString& drop, const QString& mark,
                  QString& error)
{
    if (!registry.valueExists(kProjectListKey, keep)) {
        const QString data = registry.valueExists(kProjectListKey, drop)
                                 ? registry.readString(kProjectListKey, drop)
                                 : (mark.isEmpty() ? QStringLiteral("false") : mark);
        if (!registry.writeString(kProjectListKey, keep, data)) {
            error = QStringLiteral("Die Projektliste kann nicht geändert werden: ") + registry.lastError();
            return false;
        }
    }
    if (keep.compare(drop, Qt::CaseInsensitive) != 0 && !RemoveProjectEntry(registry, drop)) {
        error = QStringLiteral("Die Projektliste kann nicht geändert werden: ") + registry.lastError();
        return false;
    }
    return true;
}

} // namespace

RenameRepair SettleInterruptedRename(Registry& registry)
{
    RenameRepair repair;
    const QFileInfo note(RenameJournalPath());
    if (!note.exists() && !note.isSymLink())
        return repair;
    repair.found = true;
    // A rename writes its note as a regular file: anything else in its
    // place (a folder, a FIFO, a device) is not the program's and stays.
    if (note.exists() && !note.isFile()) {
        repair.notice = QStringLiteral("Die Notiz einer Projekt-Umbenennung \"%1\" ist keine gewöhnliche Datei und "
                                       "bleibt unberührt; keine Umbenennung wird fortgesetzt.")
                            .arg(RenameJournalPath());
        return repair;
    }
    const std::optional<RenameJournal> journal = ReadRenameJournal();
    if (!journal || !IsValidProjectName(journal->from) || !IsValidProjectName(journal->to) ||
        journal->from.compare(journal->to, Qt::CaseInsensitive) == 0) {
        // A note that names no rename: nothing it stands for can be settled.
        if (!RemoveRenameJournal())
            repair.error = QStringLiteral("Die unlesbare Notiz ") + RenameJournalPath() +
                           QStringLiteral(" kann nicht entfernt werden");
        else
            repair.notice = QStringLiteral("Die unlesbare Notiz einer Projekt-Umbenennung \"%1\" wurde entfernt.")
                                .arg(RenameJournalPath());
        return repair;
    }
    const QString from = journal->from;
    const QString to = journal->to;
    const bool oldThere = QFileInfo(StripTrailingSlash(GetConfigFolder(from))).isDir();
    const bool newThere = QFileInfo(StripTrailingSlash(GetConfigFolder(to))).isDir();
    if (!oldThere && !newThere && !registry.valueExists(kProjectListKey, from) &&
        !registry.valueExists(kProjectListKey, to)) {
        // Left in a copied or restored program folder: no project to settle.
        if (!RemoveRenameJournal())
            repair.error = QStringLiteral("Die Notiz ") + RenameJournalPath() + QStringLiteral(" kann nicht entfernt werden");
        else
            repair.notice = QStringLiteral("Die Notiz einer Umbenennung von %1 in %2 passt zu keinem Projekt (weder "
                                           "Projektordner noch Eintrag in der Projektliste) und wurde entfernt.")
                                .arg(from, to);
        return repair;
    }
    repair.from = from;
    repair.to = to;
    if (oldThere && newThere) {
        // The rename never makes both: the folders came later and stay as they are.
        RemoveRenameJournal();
        return repair;
    }
    repair.completed = newThere;
    const QString keep = repair.completed ? repair.to : repair.from;
    const QString drop = repair.completed ? repair.from : repair.to;
    if ((oldThere || newThere) &&
        !settleArchives(GetConfigFolder(keep), keep, repair.completed, repair.error))
        return repair;
    SyncFolderEntries(GetConfigFolder(keep));
    if (!settleValues(registry, keep, drop, journal->mark, repair.error))
        return repair;
    if (!RemoveRenameJournal())
        repair.error = QStringLiteral("Die Notiz ") + RenameJournalPath() + QStringLiteral(" kann nicht entfernt werden");
    return repair;
}
