#pragma once
// The registry project list: one string value per project below
// HKEY_CURRENT_USER "Software\Nuvik\Fennoxer\Projekte"; the value name is
// the project name, the data "true" when the scheduler runs the project.

#include <QString>
#include <QStringList>

class Registry;

extern const QString kProjectListKey; // "Software\Nuvik\Fennoxer\Projekte"

struct ProjectListContents {
    QStringList projects;       // every project, sorted without case
    QStringList planerProjects; // the ones marked "true" (any case), same order
};

// Reads the list; a missing key gives two empty lists.
ProjectListContents ReadProjectList(Registry& registry);
// The number of values of the key (0 when it is missing).
int CountProjects(Registry& registry);
// Sorts names alphabetically without regard to case (the selector's order).
void SortProjectNames(QStringList& names);

// The project named on the command line (parameters without the program
// path): the first trimmed, non-empty parameter that begins with neither
// "/" nor "-"; empty when there is none.
QString GetCommandLineProject(const QStringList& params);

// ---- the project manager's writes

class ProjectArchives;

// Writes the project's value with "false" (not marked for the scheduler).
bool AddProjectEntry(Registry& registry, const QString& name);
// Deletes the project's value; true also when there was none.
bool RemoveProjectEntry(Registry& registry, const QString& name);
// Creates the project folder (GetConfigFolder(name)) with all missing
// parents; false for a name that is no usable project name.
bool CreateProjectFolder(const QString& name);
// Deletes the project folder with everything in it. A name that is no
// usable project name ("", ".", "..", "a/b", ...) deletes nothing.
bool DeleteProjectFolder(const QString& name);

// Copies the settings archive and the file-list archive of `from` to the
// project `to` through the shared archive buffer: each is read (entry and
// password: the old name) and written again under the new name (entry and
// password: the new name). An archive that `from` does not have is not
// written. False with `error` (German) when an existing archive could not
// be read or written.
bool CopyProjectArchives(ProjectArchives& archives, const QString& from, const QString& to, QString& error);

// Gives the project `from` the name `to`. Its whole folder moves, with the
// protocol files, the transfer journals and the ".bkk" backups; the
// archives and their backups that open with the old name are stored again
// under the new one (entry name and password); the registry value keeps its
// data, so a scheduler mark stays. When a step fails nothing has changed
// and `error` (German) says why; a renamed project whose old value could
// not be removed gives true with `error` set. A folder of the new name that exists
// already is never merged into, nor is a name the project list holds. A note
// in the program folder names the rename while it runs, so that a start
// after a crash settles it (SettleInterruptedRename).
bool RenameProject(Registry& registry, const QString& from, const QString& to, QString& error);

// What the start found of a rename that an earlier run did not end.
struct RenameRepair {
    bool found = false;     // a note of an interrupted rename was there
    bool completed = false; // the project now has the new name (else the old one)
    QString from;
    QString to;
    QString error;          // German; empty when the project was settled
    // German, one line: a note that settled nothing (unreadable, or naming
    // two projects of which nothing exists) was removed, or a note that is
    // no regular file was left alone.
    QString notice;
};

// Settles a rename that a crash cut off (its note in the program folder):
// once the project folder carries the new name the rename is completed
// (the archives' copies for the new name take their places, the new name's
// value holds the scheduler mark, the old one's goes), before that it is
// undone (the copies go, the new name's value goes). The project then
// stands under one of its two names with its archives and its mark, and
// the note is removed. Where a step fails the note stays for the next start.
RenameRepair SettleInterruptedRename(Registry& registry);
