#pragma once
// TfrmServerTree: the server folder browser ("Server Tree"). Scans a whole
// folder tree of a project's server in one go, breadth first, with its own
// connection (so the main window's session is not disturbed), and shows the
// folders as a tree with the number and total size of the files in each,
// and the files of the selected folder with size, date and permissions.
//
// FTP and FTPS projects are scanned over FTP (an FTPS project always with
// TLS, its data connections protected), SFTP projects over SFTP; never is
// a password sent in the clear to a server the project secures. A
// certificate or host key goes through the program's one trust rule
// (DecideCertificate, DecideHostKey) on the program's stores.
//
// Use (the main window's "..."):
//   TfrmServerTree browser(CurrentProject(), settingsFile, stores, questions, this);
//   browser.ActionModemConnect = [...] { dial the project's connection };
//   ExecModal(browser);

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct ConnectionOptions;
class IniFile;
class QAction;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolBar;
class QTreeView;
class QTreeWidget;
class QuestionSink;
class ServerFilesModel;
class SftpClient;
class SshClient;
class TMyTreeNode;
class TMyTreeView;
class TSslContext;
class TSslFtpClient;
class TrustStores;

class TfrmServerTree : public QDialog {
    Q_OBJECT
public:
    TfrmServerTree(const QString& projectName, IniFile& settingsFile, TrustStores& stores, QuestionSink& questions,
                   QWidget* owner = nullptr);
    ~TfrmServerTree() override;

    // The main window's dial-up command (dials only when the project asks for it).
    std::function<void()> ActionModemConnect;

    // "\" → "/", "//" → "/", a leading "/", no trailing "/" (but "/" itself).
    static QString NormalizeStartPath(const QString& path);

    // ---- controls
    QToolBar* ToolBar1 = nullptr;
    QAction* tbScann = nullptr;
    QLineEdit* Edit1 = nullptr;
    QAction* tbBreak = nullptr;
    QTreeWidget* lv1 = nullptr;
    QLabel* Panel5 = nullptr;
    TMyTreeView* tv1 = nullptr;
    QTreeView* lv2 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // ---- state
    bool ScanAborted = false;
    bool Scanning() const { return scanning_; }
    // Result of the last scan.
    qint64 FileCount() const { return fileCount_; }
    qint64 TotalBytes() const { return totalBytes_; }
    int NodeCount() const;
    // The sort column of lv2 (-1: none) and its direction.
    int SortColumn() const { return sortColumn_; }
    bool SortDescending() const { return sortDescending_; }

    // ---- handlers
    void tbScannClick();
    void tbBreakClick();
    void Edit1KeyPress();
    void CreateDirTree(const QString& startPath);
    // The open project's connection settings, read from its archive.
    ConnectionOptions readProjectOptions() const;
    void tv1Change();
    void lv2ColumnClick(int column);
    void fpAddItem(const QString& task, const QString& action);
    void fpUpdateCol(int column, const QString& text);
    void ClientDisplay(const QString& text);
    void WaitMessages(int ms);

private:
    enum class State { Idle, Connecting, SessionOpened, Ready, Failed };

    void LoadSettings();
    void SaveSettings();
    void CreateClient();
    bool ConnectToServer();
    bool connectFtp(const ConnectionOptions& options);
    bool connectSftp(const ConnectionOptions& options);
    bool ListFolder(const QString& path, QStringList& lines);
    void ScanFolder(TMyTreeNode* node, const QString& path, int depth);
    void SortFileList();
    void closeConnection();
    void setBusy(bool busy);

    QString projectName_;
    IniFile& ini_;
    TrustStores& stores_;
    QuestionSink& questions_;
    ServerFilesModel* files_ = nullptr;
    TSslFtpClient* STClient = nullptr;
    std::unique_ptr<TSslContext> SslContext1;
    std::unique_ptr<SshClient> ssh_;
    std::unique_ptr<SftpClient> sftp_;
    bool sftpProject_ = false;
    State state_ = State::Idle;
    bool scanning_ = false;
    qint64 fileCount_ = 0;
    qint64 totalBytes_ = 0;
    int sortColumn_ = -1;
    bool sortDescending_ = false;
    struct Job {
        TMyTreeNode* node;
        QString path;
        int depth = 0; // steps below the start folder
    };
    std::vector<Job> jobs_;
    QString tooDeep_; // the first folder the scan left out for its depth
    QString firstUnread_; // the first folder that could not be entered or read
    int unreadCount_ = 0;
};

// Row texts of a folder's file: name, size (",0"), date, permissions,
// joined by ";". The name may itself hold ";": the fields are read from
// the right.
QString ServerFileRow(const QString& name, qint64 size, const QString& date, const QString& rights);
QStringList ServerFileFields(const QString& row);
