#pragma once
// The one way this program writes a file: the bytes go to a temporary file in
// the target's folder, every write, the sync and the close are checked, and
// only when all went well is the temporary file renamed over the target. On
// any failure the temporary file is removed and the old file stays as it was.
//
// (QSaveFile is not used: with Qt 6.4 its commit() answers true when the last
// buffered flush fails on a full disk and renames the empty file into place.)
//
// The temporary file is created with mode 0600 and gets the target's mode
// (or the one asked for) only just before the rename, so it never has wider
// permissions than its target. It is named ".<name>.<random>.fxtmp" and
// locked while it is written; RemoveUnlockedTemporaryFiles removes the ones
// a crashed run left behind.

#include <QByteArray>
#include <QString>
#include <QStringList>

class SafeFile {
public:
    explicit SafeFile(QString target);
    ~SafeFile(); // removes the temporary file unless committed
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // The mode of the file once committed (e.g. 0600). Without one, an
    // existing target keeps its mode and a new one gets 0666 less the umask.
    void setMode(int mode) { mode_ = mode; }
    // For copies whose original lives elsewhere (a download): the sync, which
    // guards an existing file against being replaced by one that is not yet on
    // the disk, is made only when the target exists. A new target is still
    // written, checked and renamed into place only when complete.
    void setSyncOnlyWhenReplacing(bool on) { syncOnlyWhenReplacing_ = on; }

    bool open();
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // Moves the write position (whence: SEEK_SET, SEEK_CUR, SEEK_END) for
    // writers that go back to fill in a header.
    bool seek(qint64 offset, int whence);
    // The write position; -1 when not open.
    qint64 position() const;
    // Syncs, closes and renames into place; false (and the old file kept)
    // when anything failed, now or in an earlier write.
    bool commit();
    // Drops the temporary file; the target stays untouched.
    void cancel();

    bool isOpen() const { return fd_ >= 0; }
    const QString& fileName() const { return target_; }
    const QString& temporaryName() const { return temp_; }
    // The system error number of the first failure (0: none).
    int errorNumber() const { return errno_; }
    // The reason of the first failure in German, empty when none.
    QString errorString() const;

private:
    bool fail(int error);

    QString target_;
    QString temp_;
    int fd_ = -1;
    int mode_ = -1;
    int errno_ = 0;
    bool committed_ = false;
    bool syncOnlyWhenReplacing_ = false;
};

// Writes `data` as the whole new content of `path` through SafeFile. On
// failure `error` (when given) gets the German reason and the old file stays.
bool WriteFileSafely(const QString& path, const QByteArray& data, QString* error = nullptr, int mode = -1);
// The same, except that a plain file that already holds exactly `data` (with
// the permissions asked for) is left as it is: settings written back
// unchanged, at every start and end, cost no temporary file and no syncs.
bool WriteFileIfChanged(const QString& path, const QByteArray& data, QString* error = nullptr, int mode = -1);

// The German text for a system error number of a file operation.
QString FileErrorText(int error);
// Why a download failed whose local file could not be written, for the
// brackets of its "!" line: "die lokale Datei kann nicht geschrieben werden:"
// and FileErrorText, or the German `reason` already told.
QString LocalWriteFailureText(int error);
QString LocalWriteFailureText(const QString& reason);

// The bytes this process may still write on the disk of each folder in
// `folders` (empty entries are skipped; a folder not made yet counts as its
// nearest existing parent), the smallest of them: a file larger than that
// cannot be written whole into every one. -1 where no disk's room can be
// told.
qint64 RoomOnDisks(const QStringList& folders);

// The standard sentence for a file that could not be written: names the file
// and the reason and says that the previous content was kept.
QString WriteFailedMessage(const QString& path, const QString& reason);

// Removes the temporary files of SafeFile that a crashed or killed run
// left behind in `folder` (and its subfolders down to `depth` levels), in
// folders that no other process of this program writes in (the program
// folder and the user's folders of the program, swept while this instance
// holds the single-instance lock): every such file that no process holds
// locked, however young, since the next start may follow a killed save at
// once. Returns how many were removed.
int RemoveUnlockedTemporaryFiles(const QString& folder, int depth = 0);

// True for a name SafeFile uses for its temporary files: ".<name>.XXXXXX.fxtmp"
// with six letters or digits in place of the X.
bool IsSafeFileTemporaryName(const QString& fileName);

// Renames `from` onto `to` in one step, replacing a file there (rename(2)).
bool RenameOver(const QString& from, const QString& to);

// Syncs the entries of `folder` (names made, moved or removed in it) to the
// disk. Some file systems refuse a sync of a folder; that is no failure.
void SyncFolderEntries(const QString& folder);
