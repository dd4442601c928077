#pragma once
// TransferEngine — the one door to the transfer engine.
//
// Everything that moves files or talks to a server goes through this object:
// the main window's run commands, the scheduler, the project manager's
// connection test and, later, the two-pane client, the marked-entry actions
// and the server folder browser. The program makes one at start
// (AttachTransferEngine in mainwindow/EngineWiring.cpp) on the window's
// project, protocol and file list and the program's TrustStores.
//
//   engine.run({RunKind::Jobs});               // "Aufgaben erledigen  ": deletions, then uploads
//   engine.run({RunKind::DeleteLost});         // lost files off the server, then out of the list
//   engine.run({RunKind::DownloadMarked});     // also UploadMarked, UploadStack, DownloadStack,
//                                              // DeleteMarked, ClientUpload, ClientDownload,
//                                              // ClientDelete
//   RunRequest r{RunKind::Jobs}; r.attended = false; engine.run(r);  // as the scheduler runs
//   engine.run({RunKind::SingleUpload, true, false, local, serverPath});  // the editor's save
//   RunRequest p{RunKind::PermissionsMarked}; p.permissions = "644"; engine.run(p);  // SITE CHMOD
//   engine.cancel();                           // ends the server session at once
//   engine.setUnattended(true);                // from now on no question waits for a user
//   engine.options();                          // ConnectionOptions of the open project
//   engine.stores();                           // certificates and host keys (TrustStores)
//   engine.ask(question);                      // QuestionSink: a question of a part that connects
//
// run() blocks, handling events, until the run has ended. Results and
// progress come as signals (runStarted, progress, runFinished). Questions
// (host key, certificate, password, any box of a run) are EngineQuestion
// objects: attended, they go out through questionAsked, which the window
// answers before it returns (a question nobody answers is refused);
// unattended, the engine answers them itself: keys and certificates that
// are not known are refused, a password is not given, and every other box
// answers its default at once with its text as a "!" or "+" protocol line.
//
// The client runs (ClientUpload, ClientDownload, ClientDelete) send, fetch
// or delete what the caller queued in queue().SendList before.

#include "transfer/Connection.h"
#include "transfer/EngineQuestion.h"
#include "transfer/TransferQueue.h"
#include "transfer/TransferRuns.h"

#include <QObject>

#include <memory>

class FileList;
class MainServices;
class Project;
class Protocol;
class TrustStores;

enum class RunKind {
    Jobs,           // deletions, then uploads of the file list
    UploadMarked,   // "Markierte Dateien  jetzt senden"
    UploadStack,    // "Stapel an Server senden"
    DownloadMarked, // "Markierte Dateien  jetzt downloaden"
    DownloadStack,  // "Stapel vom Server empfangen"
    DeleteLost,     // lost files deleted on the server, then removed from the list
    DeleteMarked,   // the selected entries deleted on the server
    ClientUpload,   // the two-pane client's queue to the server
    ClientDownload, // the two-pane client's queue from the server
    ClientDelete,   // the two-pane client's queue of server files to delete
    SingleUpload,   // one file (the text editor's save to the server); connects when needed
    PermissionsMarked, // the selected entries get `permissions` on the server
};

struct RunRequest {
    RunKind kind = RunKind::Jobs;
    // False for the scheduler: nothing waits for a user during the run.
    bool attended = true;
    // Client runs: go on where a file ended.
    bool resume = false;
    // SingleUpload: the local file and the server path it goes to.
    QString localFile;
    QString serverPath;
    // PermissionsMarked: three octal digits ("644").
    QString permissions;
};

struct RunResult {
    RunKind kind = RunKind::Jobs;
    qint64 filesSent = 0; // files the run sent (the file list's count)
    int errors = 0;       // "!" lines of the run
    bool cancelled = false;
    bool fileSent = false; // SingleUpload: every byte of the file arrived
};

class TransferEngine : public QObject, public QuestionSink {
    Q_OBJECT
public:
    TransferEngine(Project& project, Protocol& protocol, FileList& files, MainServices& services, TrustStores& stores,
                   QObject* parent = nullptr);
    ~TransferEngine() override;

    // ---- runs (virtual for the window's tests)
    virtual void run(const RunRequest& request);
    virtual void cancel();
    virtual bool isRunning() const;
    virtual bool sessionActive() const;
    // PWD through the single-call guard (FTP sessions only).
    virtual void sendKeepAlive();
    // The session clock as "hh:nn:ss" (status bar).
    virtual QString sessionElapsedText() const;
    // Unattended runs: see above. The scheduler switches it on for its round.
    virtual void setUnattended(bool unattended);
    bool isUnattended() const { return unattended_; }

    // ---- the two-pane client: its session and the server calls of its panes
    // Connects (settings check, dial-up, protocol header, FTP or FTPS login
    // or SFTP session) and keeps the session open; closes the progress
    // window afterwards. True when the session is ready.
    virtual bool connectClient();
    // A server folder's listing, lines sorted by name; false when the
    // listing failed or the folder is empty.
    virtual bool readServerDir(const QString& folder, QStringList& lines);
    // Renames a server file or folder; both are full server paths.
    virtual bool renameOnServer(const QString& from, const QString& to);
    // Changes the server folder; ServerCurrentDir then names the new one.
    virtual bool changeServerDir(const QString& folder);
    // Sums the sizes of every file below the folder and shows the sum.
    virtual void showFolderSize(const QString& folder);

    // ---- what the parts that connect share
    ConnectionOptions options() const;
    TrustStores& stores() { return stores_; }
    void ask(EngineQuestion& question) override;

    // ---- the parts behind the door, for the views that show their state
    Connection& connection() { return connection_; }
    TransferQueue& queue() { return queue_; }
    TransferRuns& runs() { return runs_; }

signals:
    void runStarted(RunKind kind);
    // Bytes moved since the last report.
    void progress(qint64 bytes);
    void runFinished(const RunResult& result);
    // Attended questions: answer before returning (set question->answer).
    void questionAsked(EngineQuestion* question);

private:
    void execute(const RunRequest& request, RunResult& result);
    void unattendedAnswer(EngineQuestion& question);

    Project& project_;
    Protocol& protocol_;
    FileList& files_;
    MainServices& services_;
    TrustStores& stores_;
    Connection connection_;
    TransferQueue queue_;
    TransferRuns runs_;
    bool unattended_ = false;
    bool running_ = false;
    class UnattendedBoxes;
    std::unique_ptr<UnattendedBoxes> boxes_;
};
