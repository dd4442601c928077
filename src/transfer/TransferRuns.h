#pragma once
// The runs over the transfer queue besides the file-list upload and the
// deletions: downloading, the two-pane client's upload and the text
// editor's upload of one file; the transfer confirmation that the client
// asks first.

#include <QString>

#include <functional>

class Connection;
class FileList;
class MainServices;
class Project;
class TransferQueue;
struct TSendObj;

// The input of the transfer confirmation.
struct TTransDialog {
    quint8 Direction = 0; // 0 receive (download), 1 send (upload)
    qint32 Count = 0;
    qint64 Size = 0;
    QString Source; // empty: not shown
    QString Target; // empty: not shown
};

void InitTransDialog(TTransDialog& dialog, quint8 direction, qint32 count);
// The question the confirmation shows.
QString TransferQuestion(const TTransDialog& dialog);
// Yes/No confirmation; true on Yes.
bool ConfirmTransfer(const TTransDialog& dialog);
// The text before the last "/" or "\".
QString ExtractParentPath(const QString& path);
// False for an empty path, else whether the path is an existing local folder.
bool LocalFolderExists(const QString& path);

// The download run, the two-pane client's upload run and the editor's
// one-file upload over the transfer queue (its SendList, counters, server
// operations and abort check). The deletions are the queue's own runs
// (TransferQueue::DeleteNextFileOnServer and DeleteNextDirect).
class TransferRuns {
public:
    TransferRuns(TransferQueue& queue, Connection& connection, Project& project, FileList& fileList,
                 MainServices* services);

    // The temporary download file in the program's "temp" folder.
    static QString TempDownloadFile(); // ProgramFolder() + "temp/Fup.tmp"

    // The temporary files of downloads held for their folder's listing
    // (beside TempDownloadFile); what a run that was cut off left of them
    // is removed when the next download run begins.
    static void RemoveHeldTempFiles();

    // The retrieve operation of one file; by default the queue's server
    // operation without its listing check (RetrFileToHold): the run holds
    // a download that nothing sized against its folder's listing.
    std::function<bool(const QString& serverFile, const QString& localFile)> RetrFileFromServer;
    // The window's part: the local folder tree of the two-pane client.
    std::function<void()> RefreshLocalTree;

    // Downloads the queued files. A download that nothing sized (no count
    // in its 150 reply, no SIZE) takes its place only once a listing of its
    // folder made after the folder's last transfer in the run (one for all
    // its files) names its size as received, or names none. A local file
    // that a download replaces is
    // kept (ReplaceLocalFile: the trash, else the program's folder for
    // replaced files; never beside it), with a "+" line naming where it
    // went; when it cannot be kept, it stays and the download is not put in
    // its place.
    void DownloadNext(bool resume);
    // Bytes sent (64-bit).
    qint64 UploadNextClient(bool resume);
    bool UploadSingleFile(const QString& localFile, const QString& serverPath);

private:
    int findEntry(const QString& localFile) const;
    // Puts a finished download in place of the task's local file
    // (ReplaceLocalFile) and says in the protocol where a replaced file went, or why the
    // download could not take its place.
    bool putInPlace(const TSendObj& task, const QString& download);
    // Puts the finished download `target` of `task` in its place (where it
    // is not there already) and updates the file list's entry.
    void placeDownload(const TSendObj& task, const QString& target);
    // The temporary file of the `number`-th download held in a run.
    static QString heldTempFile(int number);
    // The queued files from `next` on, by their local or server path, named
    // as not reached where the session ended first (TransferQueue::
    // ReportFilesNotReached).
    void reportNotReached(size_t next, bool local, const QString& done);
    void endRun();
    bool clientView() const;

    TransferQueue& queue_;
    Connection& connection_;
    Project& project_;
    FileList& fileList_;
    MainServices* services_;
    // The folder the running download takes its place in (its local file's).
    QString placeFolder_;
};
