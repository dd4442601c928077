#pragma once
// The runs over the transfer queue besides the file-list upload: deleting
// queued files on the server (with or without their file-list entries),
// downloading, the two-pane client's upload, and the text editor's upload
// of one file; the transfer confirmation that the client asks first.
//
// The single-file server operations (retrieve, resume, delete, send) are
// seams bound by default to the connection's FTP or SFTP client; the engine
// may bind its own.

#include <QList>
#include <QString>

#include <functional>

class Connection;
class FileList;
class MainServices;
class Project;
class Protocol;

// One task of the transfer queue.
struct TransferTask {
    QString LocalFile;
    QString ServerFile;
    qint64 Size = 0;
};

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

class TransferRuns {
public:
    TransferRuns(Connection& connection, Project& project, Protocol& protocol, MainServices& services,
                 FileList* fileList = nullptr);

    QList<TransferTask> SendList;
    qint64 BytesDone = 0;
    bool TransferRunning = false;
    // The name of the temporary download file in the program's "temp" folder.
    static QString TempDownloadFile(); // ProgramFolder() + "temp/Fup.tmp"

    // ---- the server operations of one file
    std::function<bool(const QString& serverFile, const QString& localFile)> RetrFileFromServer;
    std::function<bool(const QString& serverFile, const QString& localFile)> ResumeFileFromServer;
    std::function<bool(const QString& serverFile)> DeleteOnServer;
    std::function<bool(const QString& serverFile, const QString& localFile, bool ascii, qint64 size, bool resume)>
        SendFileToServer;
    // The ASCII decision for a file of the client's upload.
    std::function<bool(const QString& localFile)> IsAsciiFile;
    // The window's parts: the end of a run and the local folder tree.
    std::function<void()> ClearStatusBar;
    std::function<void()> RefreshLocalTree;
    std::function<void()> ConnectToServer; // the connect action

    // The abort check of the runs.
    bool CanContinueTransfer() const;

    // ---- the runs
    void DeleteNextFileOnServer();
    void DeleteNextDirect();
    void DownloadNext(bool resume);
    // Bytes sent (64-bit).
    qint64 UploadNextClient(bool resume);
    bool UploadSingleFile(const QString& localFile, const QString& serverPath);

private:
    void bindClientOperations();
    int findEntry(const QString& localFile) const;
    void endRun();
    bool clientView() const;

    Connection& connection_;
    Project& project_;
    Protocol& protocol_;
    MainServices& services_;
    FileList* fileList_;
};
