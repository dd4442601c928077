#pragma once
// Deleting and moving local files: every deletion and move of a local file
// goes through here, so that deleted files land in the desktop's trash and
// no window ever asks or reports on its own.
//
// API:
//   DeleteLocalFiles(paths) -> LocalDeleteResult
//       Moves each file or folder to the trash; where no trash can take a
//       file or an empty folder, deletes it for good. `failed` names every
//       path that is still there, with the reason; a caller keeps the
//       entries of those paths and removes the others. Paths are plain
//       local paths (no quotes).
//   DeleteLocalFile(path, &reason) -> bool       one file or folder, as above
//   MoveLocalFile(destination, path, &reason) -> bool
//       Moves `path` into the folder `destination` (an existing folder, or a
//       text ending with "/") or onto the file path `destination`; an
//       existing file there is replaced in one step (across file systems by
//       a copy beside it that is synced and renamed over it); on failure the
//       old file stays as it was.
//   SetAsideLocalFile(path, &keptAs, &reason) -> bool
//       Puts a file that is about to be replaced out of the way: into the
//       trash, or where no trash can take it beside it as "<name>.bak" (an
//       older ".bak" gives way); `keptAs` is then that path, else empty.
//       True when nothing is left at `path`.
//   LocalDeleteFailureText(result) -> the German message naming the failures.
//
// The options are those of one operation component, created when first
// needed and kept until the program ends; every operation starts with
// InitOSCopy().

#include <QString>
#include <QStringList>
#include <vector>

struct OSCopyOptions {
    bool AllowUndo = true;                // deleted files go to the trash
    bool FilesOnly = true;                // no wildcard expansion to folders
    bool NoConfirmation = true;           // nothing is asked
    bool NoConfirmationForNewFolders = true;
    bool NoErrorWindow = true;            // failures are answered, never shown
    bool RenameOnCollision = true;        // switched off for moves
    bool Silent = true;                   // no progress window
};

struct TOSCopy {
    enum class Operation { Delete, Move };
    Operation Op = Operation::Delete;
    OSCopyOptions Options;
    QStringList Sources;
    QString Destination;
};

struct LocalDeleteFailure {
    QString path;
    QString reason;
};

struct LocalDeleteResult {
    QStringList deleted;
    std::vector<LocalDeleteFailure> failed;
    bool ok() const { return failed.empty(); }
    bool hasFailed(const QString& path) const;
};

// Creates the component when needed, sets every option, empties the
// source list and the destination.
TOSCopy& InitOSCopy();

LocalDeleteResult DeleteLocalFiles(const QStringList& paths);
bool DeleteLocalFile(const QString& path, QString* reason = nullptr);
bool MoveLocalFile(const QString& destination, const QString& path, QString* reason = nullptr);
bool SetAsideLocalFile(const QString& path, QString* keptAs = nullptr, QString* reason = nullptr);

// "Diese Dateien konnten nicht gelöscht werden:" with one line per failure
// ("<path> (<reason>)"), lines ended by CR; empty when nothing failed.
QString LocalDeleteFailureText(const LocalDeleteResult& result);
