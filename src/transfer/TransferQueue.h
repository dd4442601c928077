#pragma once
// The transfer queue and the runs over it. Every transfer goes through one
// queue of tasks (`SendList`): the builder fills it from the file list by
// job, the run command "Aufgaben erledigen  " picks the job, connects, runs
// it and always cleans up. The upload run sends the queued files, checks
// each one and records the outcome in the file list, the protocol and the
// transfer journal; the delete runs remove queued files on the server.
//
// The main window owns one TransferQueue beside the connection and reaches
// it through its engine hooks; tests drive it headless.

#include "transfer/ServerOperations.h"
#include "projects/MyFF.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class Connection;
class FileList;
class MainServices;
class Project;
class Protocol;
class QFileInfo;
class TmsEstTimer;

// One transfer task.
struct TSendObj {
    qint64 Size = 0;    // from disk (-1: not found) or from the list text
    QString LocalFile;  // full local path
    QString ServerDir;  // relative server folder ending with "/" (empty: the root)
    QString ServerFile; // relative for FTP uploads, absolute for SFTP and downloads
};

using TSendList = std::vector<std::unique_ptr<TSendObj>>;

// What the run command was started from.
enum class TransferSender {
    None,          // the command itself, the scheduler: deletions, then uploads
    ISendMark,     // "Markierte Dateien  jetzt senden"
    iStapelSend,   // "Stapel an Server senden"
    iDeleteBroken, // delete lost files
    iDeleteMark,   // delete the selected entries on the server
    IdownloadMark, // "Markierte Dateien  jetzt downloaden"
    iStapelGet,    // "Stapel vom Server empfangen"
};

class TransferQueue {
public:
    TransferQueue(Connection& connection, Project& project, Protocol& protocol, FileList& files,
                  MainServices* services);

    ServerOperations Operations;
    TSendList SendList;
    qint64 BytesDone = 0;
    // True while a run moves files (ClearStatusBar ends it).
    bool TransferRunning = false;

    // ---- seams to the window
    // Whether entry i is selected in the list view; none when not set.
    std::function<bool(int index)> IsSelected;
    // Deselects every entry of the list view.
    std::function<void()> DeselectAll;
    // Selects entry i of the list view and scrolls it into view.
    std::function<void(int index)> SelectEntry;
    // The server tree of the two-pane client: removes the node of a folder.
    std::function<void(const QString& folder)> RemoveServerTreeNode;
    // A run that does not belong to this part (downloads): the run of the job.
    std::function<void(bool resume)> DownloadNext;
    // The hang-up action after the run; does nothing unless the run dialled.
    std::function<void()> ActionModemOff;
    // The status bar of the window (ClearStatusBar's part there).
    std::function<void()> StatusBarCleared;

    // ---- the command and the queue
    void ActionDateieListeSendenExecute(TransferSender sender = TransferSender::None);
    bool ConnectAndStart();
    bool BuildTransferQueue(int mode);
    bool CanContinueTransfer() const;
    bool IsAbortRequested() const;
    // True when the user chooses to stop.
    static bool AskStopAfterFailure(const QString& text);
    void BeginTransferRun(const QString& caption = {});
    void EndTransferRun();
    void ClearStatusBar();

    // ---- captions and server paths
    static QString UnixFullName(const QString& caption);
    static QString UnixPath(const QString& caption);
    static QString UnixName(const QString& caption);
    QString GetServerRootPrefix() const;

    // ---- the runs
    void UploadNext();
    bool SendFileToServer(const QString& serverFile, const QString& localFile, bool ascii, qint64 size, bool resume);
    // Answers how many of the queued files it reached.
    size_t DeleteNextFileOnServer();
    // The two-pane client's deletion of the queued server files; where the
    // session ends first, the files not reached are named.
    void DeleteClientFiles();
    void DeleteNextDirect();
    // "Attribute der markierten Dateien auf dem Server ändern...": the
    // selected entries (job 1) get the permissions `digits` (three octal
    // digits) on the server; the connection made stays open.
    void ActionAttrListe(const QString& digits);
    // One permission change per queued task, in queue order: SITE CHMOD over
    // FTP, the SFTP client's chmod over SFTP. A refusal is a "!" line with
    // the server's reply; the loop goes on with the next task.
    void ChmodQueuedFiles(const QString& digits);
    // Three octal digits ("644"); anything else sets nothing.
    static bool IsPermissionDigits(const QString& digits);
    // Sets the permission bits of one server file: SITE CHMOD over FTP (only
    // a 2xx reply counts), the file's attributes over SFTP. False with the
    // server's answer in `refusal`.
    bool SetServerPermissions(const QString& serverPath, const QString& digits, QString& refusal);
    // Protocol line and progress row of a connection step.
    void logProgress(const QString& message, const QString& detail);
    // Why the session's last request failed, for a protocol line: the
    // server's reply as it came, else the client's own reason without the
    // code it keeps for its callers (no server sent that code).
    QString FailureReason() const;
    // The "!" line of a server folder that could be neither entered nor made.
    QString FolderNotMadeLine(const QString& folder) const;
    // A command on several files that the session's end cut short: unless
    // the user cancelled, one "!" line names the cause and the files it did
    // not reach (`done`: "nicht empfangen", "nicht gesendet"); the first
    // kMaxNamedFiles by name, the rest by their number.
    void ReportFilesNotReached(const QStringList& files, const QString& done);
    static constexpr int kMaxNamedFiles = 10;
    // The walk over a server tree: mode 1 deletes it, 2 collects its files
    // into the queue, 3 shows the size of its files.
    void CreateDirList(const QString& folder, int mode);

    // True when the local file lies below the local root as a caption may
    // name it; other paths are never sent.
    bool IsInsideLocalRoot(const QString& localFile) const;
    // Takes the transfer-type menu's choice for the whole run.
    void FixTransferType();
    // The transfer type of a local file under the run's choice.
    bool IsAsciiFile(const QString& localFile) const;
    // Found-file event of the local finder: queues the file (server paths
    // left for the caller) and stops the search on an abort.
    void AddLokalFileToTranslist(TMyFF& Sender, const QString& Pfad, const TSearchRec& found);
    // Queues every file in and below a local folder through a finder with
    // the mask "*" and sub-folders; answers the number of files queued.
    int queueLocalFolder(const QString& folder);
    // The journal line of an upload (with CR LF).
    QString JournalLine(const QString& serverFile, bool ascii) const;

private:
    enum class TypeChoice { Ascii, Binary, ByExtension };

    QString localPath(const QString& caption) const;
    void addUpload(int index, bool sizeFromDisk);
    void lookUpSizes();
    static constexpr qint64 kSizeFromDisk = -2; // a task's size still to be looked up
    void addDownload(int index);
    int findEntry(const QString& localFile) const;
    void CreateServerFolders();
    void ChmodByExtension(const QString& serverFile, const QString& localFile);
    // False with the reason (the server's reply, the socket error or the
    // byte count) in `reason`.
    bool uploadFtp(const QString& serverFile, const QString& localFile, bool ascii, qint64 size, bool resume,
                   QString& reason);
    // The end of a run: its sound (the error sound when `failed`), the
    // queue emptied, the status bar cleared.
    void endRun(bool failed = false);
    // A server name the session cannot send (a character outside
    // Windows-1252 where the server offers no UTF-8): a "!" line names it
    // and true comes back; the entry stays pending.
    bool refuseUncarriedName(const QString& serverFile, const QString& what);
    bool clientView() const;

    // What the upload and delete runs of one run command were given and got
    // done. `stopped`: a queued task was never reached (the session ended,
    // the connect failed). The failed tasks were reached and not done.
    struct RunTally {
        int toSend = 0;
        int sent = 0;
        int sendFailed = 0;
        int toDelete = 0;
        int deleted = 0;
        int deleteFailed = 0;
        bool stopped = false;
    };
    enum class QueueKind { Upload, Delete, Download };
    // The queue as built cannot run any more: its tasks count as not reached.
    void skipQueue(QueueKind kind);
    // At the run command's end: when tasks were left unreached and the user
    // did not cancel, one "!" line names the cause and the files not sent or
    // deleted, so that the run counts as failed.
    void reportUnfinishedRun();
    // The run's last line, once both its deletions and its uploads are done:
    // "Übertragung beendet: N gesendet, M fehlgeschlagen", with ", K nicht
    // gelöscht" where deletions failed; none when nothing was sent or failed.
    void writeRunEndLine();

    Connection& connection_;
    Project& project_;
    Protocol& protocol_;
    FileList& files_;
    MainServices* services_;
    TypeChoice typeChoice_ = TypeChoice::ByExtension;
    RunTally tally_;
};
