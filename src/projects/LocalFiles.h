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
//   ReplaceLocalFile(target, download, &kept, &reason) -> bool
//       Puts the downloaded file `download` in place of `target`. A file
//       already at `target` is kept, never lost, and never where a publish
//       takes it (KeptFiles.h): in the desktop's trash where that trash lies
//       outside every site folder, else in the program's folder for
//       replaced files ("Ersetzt") under a name with a time stamp that
//       never replaces a file; `kept` then says where it went. Never beside
//       `target`. At every instant `target` holds the old or the new whole
//       file: the new one lies ready beside it, the old one gets a second
//       name (a hard link, else a copy) in a hidden folder ".fup-old-<tag>"
//       beside it, that second name goes to its keeping place, and only
//       then the new one is renamed over `target`. Where the old file
//       cannot be kept anywhere, it stays at `target` and the replacement
//       fails. `download` is gone afterwards: in place, or removed when the
//       replacement failed (`target` then as it was).
//   StagedDownloadName(target) -> a new own temporary name beside `target`
//       for a download that goes straight into the target's folder.
//   IsOwnTemporaryName(name, folder) -> bool
//       True for the names this program gives its temporary files in a
//       site or a download folder: ".fup-new-<tag>" (a download staged
//       beside its target), ".fup-move-<tag>" (a move across file
//       systems), "..fup-new-<tag>.<pid>.part" (the FTP client's partial
//       download of a staged one), ".<name>.XXXXXX.fxtmp" (SafeFile), and
//       for a folder ".fup-old-<tag>" (a replaced file set aside); <tag> is
//       a random part with a check part, so that a name a user gave is
//       never taken for one of these. The scan takes none of them into a
//       file list.
//   OwnFileInUse(path)
//       Marks an own temporary file of this process as in use (a download
//       staged beside its target, also while it is held for its folder's
//       listing) for the object's life: no sweep takes it, also not that
//       of another process (the file, once there, is held with a shared
//       flock; make the object after the file).
//   RemoveLocalLeftovers(folder, subfolders) -> LocalLeftovers
//       Takes away what a download, replacement or move that was cut off
//       (a crash, a kill) left in `folder` (and, with `subfolders`, below
//       it): the temporary files above that nothing uses any more (not in
//       use by this process, the current user's, held locked (flock) by no
//       process, a partial download only when its process has ended,
//       SafeFile's only when also stale) go where a replaced file goes (trash, else the folder for
//       replaced files), never deleted for good; in a hidden folder of a
//       set-aside file, a second name of the file still at its place is
//       dropped, another file is kept as a replacement keeps it and named
//       in `kept`. A trash folder at the top of a file system is not
//       entered.
//   LocalLeftoverLines(left) -> the protocol lines that say what a sweep
//       took away and where kept files went ("+" lines, "!" for a failure).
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

// Where ReplaceLocalFile put the file it replaced (`path` empty: there was
// none).
struct KeptLocalFile {
    QString path;
    bool inTrash = false;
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
bool ReplaceLocalFile(const QString& target, const QString& download, KeptLocalFile* kept = nullptr,
                      QString* reason = nullptr);

QString StagedDownloadName(const QString& target);

bool IsOwnTemporaryName(const QString& name, bool folder = false);

class OwnFileInUse {
public:
    explicit OwnFileInUse(QString path);
    ~OwnFileInUse();
    OwnFileInUse(const OwnFileInUse&) = delete;
    OwnFileInUse& operator=(const OwnFileInUse&) = delete;
    const QString& path() const { return path_; }

private:
    QString path_;
    int fd_ = -1; // holds a shared lock on the file (flock)
};

// What RemoveLocalLeftovers removed and kept.
struct LocalLeftovers {
    QStringList removed;              // the temporary files and folders taken away, full paths
    std::vector<KeptLocalFile> kept;  // replaced files, where they went
    std::vector<LocalDeleteFailure> failed; // files set aside that could not be kept elsewhere
};

LocalLeftovers RemoveLocalLeftovers(const QString& folder, bool subfolders = true);
QStringList LocalLeftoverLines(const LocalLeftovers& left);

// "Diese Dateien konnten nicht gelöscht werden:" with one line per failure
// ("<path> (<reason>)"), lines ended by CR; empty when nothing failed.
QString LocalDeleteFailureText(const LocalDeleteResult& result);
