#pragma once
// The project manager TAccountmanager: the project list on the left, the
// four settings pages of the shown project on the right, the commands on
// whole projects (new, copy, rename, delete, check) in the menu bar, and
// the connection test with its log panel.
//
// The window gets what it needs of the main window through its public
// fields before it is shown (the registry, the shared archive buffer, the
// host-key store, the project selector's names, the open project, the
// dial-up object's services); afterwards the caller reads
// OpenProjectChanged.

#include "projects/ProjectSettings.h"
#include "projects/SettingsList.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class KnownCertificates;
class KnownHostStore;
class QuestionSink;
struct ConnectionOptions;
struct ServerAddressExtras;
struct TX509Base;
class ProjectArchives;
class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class Registry;
class SftpClient;
class SshClient;
class TSslFtpClient;

// The system's proxy for Internet access, as a proxy list text: one
// "host:port", or per-scheme entries "ftp=host:port;http=host:port".
// Taken from the proxy environment variables (ftp_proxy, http_proxy,
// https_proxy, all_proxy, upper case too); empty when none is set.
QString GetSystemProxy();
// The proxy for a scheme ("ftp") from a proxy list text; host "127.0.0.1"
// and port 21 when the list names none.
void GetSystemProxyFor(const QString& proxyList, const QString& scheme, QString& host, int& port);
void GetSystemProxyFor(const QString& scheme, QString& host, int& port);

// The permission editor's input: the trimmed text padded to three
// characters, each character outside 0 … 7 replaced by "7", "0", "5"
// (first, second, third); the empty text becomes "705".
QString CompleteFolderAttr(const QString& text);

class TAccountmanager : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1150;

    // The fields are read when the window is created and shown; set them
    // before Execute().
    explicit TAccountmanager(QWidget* owner = nullptr);
    ~TAccountmanager() override;

    // ---- input from the main window
    Registry* registry = nullptr;           // the project list; nullptr: the current user's
    ProjectArchives* archives = nullptr;    // the shared archive buffer (required)
    // The program's stores (the main window's TrustStores, which the runs
    // use): the test checks the server as a run does and keeps what the
    // user accepted. The program always gives them; nullptr (tests of the
    // dialog alone): a host key is asked about for this test only,
    // certificates are not compared.
    KnownHostStore* hostKeyStore = nullptr;
    KnownCertificates* certificates = nullptr;
    // Where the test's questions go: the engine (and through it the
    // window's boxes); nullptr: straight to the boxes.
    QuestionSink* questions = nullptr;
    QStringList projectNames;               // the names of the project selector
    QString CurrentProject;                 // the open project
    // The dial-up object: present, the system's entries, the stored
    // parameters of an entry, and the main window's dial-up command.
    bool hasDialupObject = false;
    QStringList dialupEntries;
    std::function<bool(const QString& entry, QString& user, QString& password)> readDialParams;
    std::function<void(const QString& entry)> setDialupEntry;
    std::function<void()> modemConnect;
    // The help router; empty: no help file.
    std::function<void(const QString& topic)> showHelp;
    // The folder browse dialog (title, start folder) → chosen folder or
    // empty; tests put their own in.
    std::function<QString(const QString& title, const QString& start)> browseFolder;

    // ---- result
    bool OpenProjectChanged = false;
    // The open project's new name when it was renamed (else empty).
    QString OpenProjectRenamedTo;
    QString ShownProject;
    SettingsList EditedSettings;
    SettingsList LoadedSettings;

    // Builds the window from the input fields (creation steps); called by
    // Execute, or by a test before showing the window itself.
    void FormCreate();
    // Creates, shows modally and closes the window.
    int Execute();

    // ---- commands on whole projects
    void NewAccExecute();
    void CopyAccExecute();
    void RenameAcExecute();
    void LoeschenExecute();
    void AHilfeExecute();
    // The new-project wizard; false when it was cancelled.
    bool Assistant();
    QString GetNewName(const QString& initial, bool unique);
    void ToLog(const QString& text);
    int MsgDialog(const QString& text, int kind, int buttons);
    // The names of the tree's nodes in their order.
    QStringList ProjectNamesInTree() const;
    QString SelectedProject() const;
    void SelectProject(const QString& name);
    void ApplicationIdle();

    // ---- settings pages
    void ReadConfig(const QString& name);
    void WriteConfig(const QString& name, bool snapshot);
    ProjectValues ValuesFromControls(bool* passwordsOk = nullptr) const;
    // The connection options of the settings as they stand in the controls.
    ConnectionOptions TestOptions() const;
    void cbDirektChange();
    void PortEditExit();
    void edProxyPortExit();
    void edTimeOutExit();
    void acPortstartExit();
    void acPortEndExit();
    void acFattrExit();
    void edhostExit();
    void cbNoTempClick();
    void cbUseDUNClick();
    void connlistClick();
    void SpeedButton1Click();
    void Button3Click();
    void btnAttrClick();
    void btnlvAttributClick();
    void btnLVinsertClick();
    void btnLVDeleteClick();
    void btnLVEditClick();
    std::vector<PermissionRow> PermissionRows() const;
    void SetPermissionRows(const std::vector<PermissionRow>& rows);

    // ---- project check and connection test
    void PruefenExecute();
    void bVerbTestClick();
    void BitBtn1Click();
    void DisplayClientHelp(int code, const QString& message);
    void DisconnectSshTest();
    bool ReadSftpFolder(const QString& path);
    QStringList LogLines() const;
    // The problem text of the check (heading, one line per problem) and
    // the number of problems; `connectionTest` selects the shorter check.
    QString CheckProblems(bool connectionTest, int& count) const;

    // ---- controls (named as the program names them)
    QMenuBar* menuBar = nullptr;
    QAction *NewAcc = nullptr, *CopyAcc = nullptr, *RenameAc = nullptr, *Loeschen = nullptr, *Pruefen = nullptr,
            *AHilfe = nullptr;
    QPushButton* Beenden = nullptr;
    QStackedWidget* panels = nullptr;
    QWidget* acHeaderPanel1 = nullptr;
    QWidget* acHeaderPanel2 = nullptr;
    QTreeWidget* tvAccounts = nullptr;
    QTabWidget* PageControl1 = nullptr;
    // page 0
    QLabel* JamPathLabel1 = nullptr;
    QPushButton* SpeedButton1 = nullptr;
    QCheckBox *cbPruefen = nullptr, *cbAutodelLost = nullptr, *cbHostSize = nullptr, *cbNoTemp = nullptr,
              *cbDeleteBefore = nullptr;
    QLineEdit* edAsciiTrans = nullptr;
    // page 1
    QLineEdit *edhost = nullptr, *userEdit = nullptr, *UserPassword = nullptr, *ftpdir = nullptr;
    QLabel* lblHostNote = nullptr; // what the cleaning of the address did, below the field
    QPushButton* bVerbTest = nullptr;
    QComboBox *cbDirekt = nullptr, *cbSSL = nullptr;
    QLabel* lblSSL = nullptr;
    QLineEdit *PortEdit = nullptr, *edTimeOut = nullptr;
    QCheckBox *cbLISTA = nullptr, *cbNoop = nullptr;
    QGroupBox* gbProxy = nullptr;
    QLineEdit *edProxy = nullptr, *edProxyPort = nullptr, *edProxyUN = nullptr, *edProxyPw = nullptr;
    QLabel *lblProxyUN = nullptr, *lblProxyPw = nullptr;
    QPushButton* Button3 = nullptr;
    // page 2
    QCheckBox* cbUseDUN = nullptr;
    QGroupBox* gbModem = nullptr;
    QComboBox* connlist = nullptr;
    QLineEdit *connUser = nullptr, *connPw = nullptr, *acWarte = nullptr;
    QCheckBox* cbAutoDisconnect = nullptr;
    // page 3
    QCheckBox* cbFattr = nullptr;
    QLineEdit* acFattr = nullptr;
    QPushButton* btnAttr = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QPushButton *btnLVEdit = nullptr, *btnLVDelete = nullptr, *btnLVinsert = nullptr, *btnlvAttribut = nullptr;
    QLineEdit *acPortstart = nullptr, *acPortEnd = nullptr;
    QLabel *lblPortstart = nullptr, *lblPortEnd = nullptr;
    QLineEdit* acBandLimit = nullptr;
    QCheckBox* cbPlainData = nullptr;
    // test panel
    QListWidget* lv1 = nullptr;
    QPushButton* BitBtn1 = nullptr;

    // The SSH test clients; they live with the window.
    std::unique_ptr<SshClient> sshTestClient;
    std::unique_ptr<SftpClient> ScSFTPClient;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    void buildPageFennoxer();
    void buildPageServer();
    void buildPageModem();
    void buildPageExpert();
    void buildTestPanel();
    void fillDialupList();
    void treeSelectionChanged();
    void applyValues(const ProjectValues& v);
    // The connection type, TLS type, port and folder that an address typed
    // with a scheme, a port or a folder stands for.
    void applyAddressExtras(const ServerAddressExtras& extras);
    // Stores the settings in the controls as the project's archive, without
    // a question; false (with the error shown) when they could not be.
    bool storeEditedSettings(const QString& name, bool passwordsOk);
    void closing();
    // After a command that was cancelled or failed: `shown` stays the
    // project of the pages (read again when its edits were declined).
    void keepShown(const QString& shown);
    void dropFileList(const QString& project);
    Registry& reg() const;
    QString browse(const QString& title, const QString& start) const;
    void runFtpTest();
    void runSftpTest();
    void testCertificate(qint32& ok, const TX509Base& cert, const QString& host, const QString& port);

    bool created_ = false;
    bool firstShow_ = true;
    bool closed_ = false;
    bool loading_ = false;
    bool switching_ = false;
    QTimer* idleTimer_ = nullptr;
    QString extraExclude_, extraExcludeName_;
    bool extraNoRootFile_ = false;
    QString loadedDun_;
    // The last save-mode WriteConfig asked and was answered "Nein".
    bool lastWriteDeclined_ = false;
    // The Escape key went down in this window (not in a list's pop-up, an
    // editor or a box that took it): its release closes the window.
    bool escapePressed_ = false;
    // A new homepage folder was chosen for the shown project after the user
    // agreed to drop its file list: the list goes once the change is stored.
    bool fileListDropPending_ = false;
};
