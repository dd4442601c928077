#pragma once
// The main window TForm1: the owner of the program's long-lived objects
// (the open project with its archives, the file list, the protocol, the
// stores of known certificates and host keys) and of the views and
// commands on them. It does not do the work itself: the
// objects it owns do, and they reach the window through MainServices.

#include "mainwindow/WindowSettings.h"
#include "platform/IniFile.h"
#include "projects/FileList.h"
#include "projects/Project.h"
#include "projects/ProjectArchives.h"
#include "projects/SoundFiles.h"
#include "projects/ViewerChoice.h"
#include "projects/UiServices.h"

#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QStyle>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ClientCommands;
class FileListModel;
class PowerNotice;
class Protocol;
class QAbstractItemView;
class QAction;
class QComboBox;
class QHeaderView;
class QLabel;
class QListWidget;
class QMenu;
class QSplitter;
class QStackedWidget;
class QSystemTrayIcon;
class QTimer;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class QListView;
class QTreeView;
class SoundPlayer;
class TGroupListView;
class QToolButton;
class TmsEstTimer;
class TPlanerRun;
class TransferEngine;
class TrustStores;
class TClientView;
enum class RunKind;
struct RunRequest;
struct RunResult;
class tPlanerStatus;
class QCheckBox;
class QPushButton;

// The project manager: runs modally; answers whether the open project was
// renamed, deleted or lost its file-list archive.
using ProjectManagerRunner = std::function<bool(QWidget* owner)>;

// The text editor, modal, on its input (dialogs/FennoxerEditor.h): the text
// of its status panel 3, the file it shows and saves to (empty: nothing to
// save to) or the text to show, whether the file is a server file's copy
// and whether it is shown read-only.
struct EditorInput;
using TextEditorRunner = std::function<void(QWidget* owner, const EditorInput& input)>;
// The log-file browser on the projects of the selector (in its order), open
// on `openProject`; shown again after each chosen file, which goes to
// `open`, until the user closes it.
using LogFileBrowserRunner = std::function<void(QWidget* owner, const QStringList& projects, const QString& openProject,
                                                const std::function<void(const QString& file)>& open)>;

// A project selector that hands the drop-down to the window when it holds
// more names than it shows rows.
class TProjectCombo;

class TForm1 : public QMainWindow, public MainServices {
    Q_OBJECT
public:
    static constexpr int kMaxVisibleProjects = 30;

    // `params`: the command-line parameters without the program path.
    explicit TForm1(QStringList params = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // The window's creation; false when the settings file cannot be written
    // (the error box has been shown; the program ends with exit code 3).
    bool FormCreate();
    // The window's teardown; runs once (also from the destructor).
    void FormDestroy();

    // ---- owned objects
    Project& project() { return project_; }
    ProjectArchives& archives() { return archives_; }
    Protocol& protocol() { return *protocol_; }
    FileList& fileList() { return fileList_; }
    FileListModel* fileListModel() const { return fileModel_; }
    IniFile& settingsFile() { return ini_; }
    Form1Settings& settings() { return settings_; }
    // The program's one pair of stores of known certificates and host keys
    // (in the common data folder), there from the window's construction:
    // the transfer engine runs on them, and the project manager's
    // connection test keeps what it accepted in them, also at the first
    // start, before the engine is attached. Keys of earlier versions are
    // moved in by FormCreate, before the project manager can open.
    TrustStores& trustStores() { return *trustStores_; }
    // The transfer engine (the program attaches it at start; see
    // AttachTransferEngine). While none is attached the run command is off.
    QPointer<TransferEngine> engine;
    void SetEngine(TransferEngine* transferEngine);
    // Starts a run of the engine with the transfer-mode menu's choice;
    // nothing without an engine. The scheduler's runs are not attended.
    void RunTransfer(RunKind kind, bool attended = true);
    // Sends one file through the engine (connecting when needed), with the
    // transfer-mode menu's choice; true when every byte arrived. The text
    // editor's save to the server.
    bool UploadSingleFile(const QString& localFile, const QString& serverPath);
    ProjectManagerRunner projectManager;
    // Set by the project manager when it renamed the open project: the
    // window opens it again under that name.
    QString renamedOpenProject;
    // Set at start (LinkEditorAndViewers); the log-file browser is empty
    // while the program has none: the manage command is disabled then.
    TextEditorRunner textEditor;
    LogFileBrowserRunner logFileBrowser;
    QString CurrentProject() const { return project_.CurrentProject(); }
    static QString SettingsFileName(); // program folder + "FTPFennoxer.ini"

    // ---- MainServices
    void BeginBusy() override;
    void EndBusy() override;
    void SetMainWindowEnabled(bool enabled) override;
    void BeginCheck() override;
    void EndCheck() override;
    void SetActionEnabled(UiAction action, bool enabled) override;
    void SetActionEnabled(const QString& action, bool enabled);
    bool WaitWithMessages(int ms) override;
    bool WaitWithMessagesUntil(int ms, const std::function<bool()>& done) override;
    // The program's end (a signal, the window closed) cancels the running
    // request as the progress window's "Abbrechen" does, and stays.
    bool AbortRequested() const override { return abortRequested_ || appEnding_; }
    void SetAbortRequested(bool abort) override { abortRequested_ = abort; }
    int ViewMode() const override { return viewMode_; }
    void SetViewMode(int mode) override;
    void PlayErrorSound() override;
    void PlayOkSound() override;

    // ---- sounds, viewers and shell commands
    QString ErrorSoundFile; // empty: the error sound is off
    QString OkSoundFile;    // empty: the success sound is off
    // Set by the scheduler's automatic run: the sounds stay silent.
    bool NoSound = false;
    SoundPlayer* soundPlayer = nullptr;
    // Re-reads [Sound] of the settings file.
    void GetSoundFiles();
    static ViewerKind GetViewer(const QString& fileName) { return ::GetViewer(fileName); }
    // The windows that show a file: the picture viewer (modal) and the
    // built-in text editor; set by the window's owner once they exist.
    std::function<void(const QString& path)> pictureViewer;
    // ShowInternal (status text, file): the editor on a local file, or on the
    // local copy of the server file that the status text names.
    std::function<void(const QString& statusText, const QString& fileName)> ShowInternal;
    // Shows a picture file in the picture viewer; once at a time.
    void ViewGrafik(const QString& path);
    // Opens a local file in the viewer its kind asks for; answers the kind.
    ViewerKind ViewLocalFile(const QString& folder, const QString& caption);
    // Viewing one server file of the two-pane client: both paths stay empty
    // (and the one-file message is shown) unless exactly one file is selected.
    void SetupGetViewfile(const QStringList& selectedFiles, const QString& serverFolder, QString& serverPath,
                          QString& localPath);
    void Klaenge1Click();
    void iDesktopLinkClick(QAction* sender);
    void iHintClick();
    void iIClick();
    void ftpfennoxerWikiimInternet1Click();
    void iPrgPathClick();
    // Saves a picture of the whole screen as "screen.png"; with `fromMenu`
    // the information box follows. False when it could not be saved.
    bool ScreenShotExecute(bool fromMenu);
    static QString ProductSiteUrl();
    static QString WikiUrl();
    QAction *iDesktopLink = nullptr, *iStartmenuLink = nullptr;
    // Help, the shortcut list and the DNS and ping tool.
    QAction *HilfezumProgramm1 = nullptr, *iShowShortCuts = nullptr, *DNS1 = nullptr;
    static QString HelpFileName(); // program folder + "FTPFennoxer.chm"
    static bool HelpFileExists();
    // Opens the help file; false when there is none.
    static bool OpenHelpFile();
    // Opens the help file, or says that it is missing.
    void Hilfe1Click();
    void iShowShortCutsClick();
    // The DNS and ping tool, with the open project's server address chosen.
    void DNS1Click();
    // The trash button: the pane control focused when the mouse entered it.
    QPointer<QWidget> RememberedPaneControl;
    void SaveLastAvtive();
    void ActionTrashExecute();
    // The server pane's deletion of the two-pane client (set once the client exists).
    std::function<void()> ActionDeleteFilesOnServer;

    // ---- the two-pane client (view 1): its panes and commands
    TClientView* Client = nullptr;

    // The style's standard icon, read once: each read decodes every size
    // of the icon.
    QIcon standardIcon(QStyle::StandardPixmap kind);

    // ---- the two-pane client's transfers, server commands and drops
    ClientCommands& clientCommands();
    // Starts a client run of the engine with the transfer-mode menu's choice.
    RunResult RunClientRequest(const RunRequest& request);

    // ---- local files of the two-pane client
    // The local file list and the folder it shows (set by the local pane).
    QAbstractItemView* lvLokalFiles = nullptr;
    QString LokalFolder;
    // The folder the local commands work in: LokalFolder, else the project's
    // local root, else the temporary folder.
    QString ClientLocalFolder() const;
    // Moves the selected local files to the trash (after asking); entries
    // whose file could not be deleted stay, and the failures are named.
    void ActionDeleteLokalExecute();
    // The file search on the local folder (the desktop's, else our own window).
    void ActionSuchenLokalExecute();

    // ---- configuration backup and file backup (menu "Datensicherung")
    // Writes "Restore.zip"; from the menu the information box follows.
    bool ActionBackupAccExecute(bool fromMenu);
    // Restores "Restore.zip" after asking, then starts the program again.
    void ActionRestoreExecute();
    // The file backup dialog on the open project's file list.
    void ActionSichernExecute();

    // ---- scheduler
    TPlanerRun& planer() { return *planer_; }
    bool LoadPlanerSettings();
    void ActionDoAutorunExecute();
    void ActionPlanerExecute();
    void ClearPlanerMarks();
    void iNoTimePlanerClick(QAction* sender);
    tPlanerStatus* PlanerStatus = nullptr;
    QLabel *PlanerLabel1 = nullptr, *edLabel = nullptr, *PlanerWartezeit = nullptr, *edVal = nullptr,
           *PlaneredSearch = nullptr, *PlanerleAktion = nullptr;
    QCheckBox* PlanercbSound = nullptr;
    QPushButton *PlanerbtnSuspend = nullptr, *PlanerbtnDoIt = nullptr;
    QTreeWidget* lvPlanerStatus = nullptr;

    bool IsBusy() const;
    // True while the change check runs (BeginCheck to EndCheck).
    bool CheckRunning() const { return checkDepth_ > 0; }
    // How long a check runs before it locks the window.
    static constexpr int kCheckLockDelayMs = 300;
    void ProcessMessages();
    // The abort flag, the progress window's cancel button or the application ending.
    bool IsAbortRequested() const;

    // ---- actions and idle handling
    QAction* action(const QString& name) const { return actions_.value(name.toLower()); }
    // A menu item that stands for the action under a caption of its own: it
    // follows the action's enabled state, shows its shortcut and triggers it.
    // The shortcut list takes the action's row, not the item's.
    QAction* MenuItemFor(const QString& actionName, const QString& caption, QObject* owner);
    int ActionTag(const QString& name) const;
    // The action list's execute filter: true (handled) stops the action.
    bool ActionList1Execute(QAction* action);
    void ApplicationEvents1Idle();
    // The protocol in the text editor (a beep when it is empty).
    void ActionViewLogExecute();
    // Writes the protocol, then browses the open project's protocol files.
    void ActionLogDateienExecute();
    bool FirstIdlePending() const { return firstIdle_; }
    bool AutorunPending = false;

    // ---- project selection
    void FillProjectList();
    void CBaccountChange();
    void CBaccountDropDown();
    void ActionProjektVerwaltungExecute(bool fromMenu);
    // Loads the project with its file list (and the change check when asked).
    bool ReadComponentDateien(const QString& name, bool check);
    QString GetCommandLineProject() const;
    QString RememberedProject;

    // ---- views, status bar, sort marks
    bool IsClientView() const { return viewMode_ == 1; }
    void SetConnectedState(bool connected);
    void ClearStatusBar();
    void StatusBarClickAt(int x);
    void StatusBarResize();
    void hdAutoResize();
    void Splitter1Moved();
    void msEstTimer1DisplayEstTime(const QString& remaining);
    static void SetSortArrow(QHeaderView* header, int column, bool descending);
    static void ClearSortArrows(QHeaderView* header);
    bool MsgSecure(const QString& question);
    float PaneRatio = 0.45f;

    // ---- file-list commands, views and the stack
    // The program-wide sort direction (shared with the client's lists).
    bool SortDescending = false;
    // Entry indexes selected in the list, in list order.
    std::vector<int> SelectedEntries() const;
    bool EntrySelected(int row) const;
    void SelectEntries(const std::vector<int>& rows);
    void ClearEntrySelection();
    // The selection walk of the entry commands: the command's own action is
    // off while it runs; the selection is cleared afterwards.
    void RunEntryCommand(const QString& actionName, const std::function<void(const std::vector<int>&)>& command);
    void iStatAllSendClick();
    void iStatAllNotSendClick();
    void ActionDeleteSameOExecute();
    void ActionDeleteLokal2Execute();
    void ActionDeleteLokalRemote2Execute();
    void DateienDblClick();
    void iOpenFolderClick();
    // "Windows Kontext-Menü": the desktop's applications for the first
    // selected entry's file type, in the submenu iKontextMenu.
    void iKontextClick();
    void popDateiListePopup();
    void DateienShowSelected();
    void DateienShowSendDelete();
    void DateienColumnClick(int column);
    // Applies a view of the list (the sender's tag; none: the current view again).
    void DoGruppenClick(QAction* sender = nullptr);
    void UpdateStapel(int count);
    void mStapelRemoveClick();
    void hpStapelDragDrop();
    void hpStapelClick();
    // A drop of the selected entries at `at` (viewport coordinates) in the task view.
    void DateienDragDrop(const QPoint& at);
    // True while the stack holds entries (the panel's picture is shown).
    bool StackNotEmpty() const { return stackPicture_; }
    TGroupListView* DateienList = nullptr;
    QMenu* popDateiListe = nullptr;
    QMenu* iKontextMenu = nullptr;
    QMenu* popAnsichten = nullptr;
    QMenu* popUpOrganisieren = nullptr;
    QWidget* hpStapel = nullptr;
    QLabel* hpStapelCaption = nullptr;
    QLabel* hpStapelPicture = nullptr;
    QToolButton* hpStapelClose = nullptr;
    QWidget* hpOrdnerTree = nullptr;
    QToolButton* hpOrdnerTreeClose = nullptr;

    // ---- server actions on marked entries ("Server Aktionen")
    QToolButton* ToolButton8 = nullptr;
    QMenu* popUpAktion = nullptr;
    // The explanation without selection or pending jobs; else the menu below the button.
    void DropDownPopAtPos(QToolButton* button);
    // Enabling and captions of the menu's items by the selection.
    void popUpAktionPopup();
    void ActionSendMarkExecute();
    void ActionDowloadMarkExecute();
    void ActionDeleteMarkExecute();
    // Asks for the permissions and sets them on the selected entries' server files.
    void ActionAttrListeExecute();
    // "..." of "Organisieren": the server folder browser on the open project.
    void iSoonClick();

    // ---- the local folder tree of the folder view
    // Node images: 1 folder taken into account, 2 excluded folder.
    static constexpr int FolderImageIncluded = 1;
    static constexpr int FolderImageExcluded = 2;
    QLabel* hpOrdnerTreeCaption = nullptr;
    QTreeWidget* OrdnerTree = nullptr;
    // Builds the tree anew from the local root (one level below the root);
    // nothing while the folder panel is hidden.
    void RebuildFolderTree();
    // Adds the sub-folders of `folder` (a local path) below the node.
    void FillFolderNode(QTreeWidgetItem* node, const QString& folder);
    // A press on the tree at the point (viewport coordinates).
    void OrdnerTreeMouseDown(const QPoint& at);
    static int FolderNodeImage(const QTreeWidgetItem* node);
    static bool FolderNodeHasChildren(const QTreeWidgetItem* node);
    // "\" + the captions below the root ("\" for the root).
    static QString FolderTreePath(const QTreeWidgetItem* node);
    // The node's local folder (ending in "/").
    QString FolderTreeLocalFolder(const QTreeWidgetItem* node) const;
    // The folder key of the node's entries in the list ("..\" for the root).
    static QString FolderTreeListKey(const QTreeWidgetItem* node);

    // ---- exclusions, searching, marking by date and the name check
    void ActionAusschlussVerwaltenExecute();
    void ActionRemoveExcludedFilesExecute();
    void SearchAndSelect();
    void iMarkTageClick();
    void ActionDateinamePruefenExecute();

    // ---- window messages and application events
    void WMShowFromTray(quint32 lParam);
    int WMPowerBroadcast(int wParam);
    void ApplicationEvents1Minimize();
    void ApplicationEvents1Restore();
    void TrayIcon1Click();
    // Ends the program with the exit code (see kExitRunHadErrors).
    void ActionProgrammBeendenExecute(int exitCode = 0);
    // A signal ends the program: as closing the window does; before the
    // first idle pass that pass ends it (an armed scheduler's round names
    // the projects it did not run); an end already under way keeps its
    // exit code.
    void EndBySignal();
    void ActionListViewSelectAllExecute();
    // Handed over by a second start (the window does not act on it).
    void WMCopyData(quint32 tag, const QByteArray& block);
    // A second start that would have run the scheduler hands it over: the
    // scheduled projects run here once as soon as the window is free
    // (answer kScheduledTaken); where they cannot run here at all, a "!"
    // line says why (kScheduledRefused).
    void WMScheduledStart(const QStringList& params, qint32* answer);
    // True when a start of the program with this program folder would run
    // the scheduler: it is on, has a mode and marked projects (a pause
    // stored at the last end does not count, as at the window's start).
    static bool ScheduledStartArmed();
    void runHandedOverStart();

    // ---- widgets (named as the program names them)
    QToolBar* ToolBar1 = nullptr;
    QWidget* Panel2 = nullptr;
    TProjectCombo* CBaccount = nullptr;
    // Beside the project selector: hangs up the dial-up line (DialupLink.cpp).
    QToolButton* ButtonModemOff = nullptr;
    void ButtonModemOffClick();
    QListWidget* PlanerProjektListe = nullptr;
    QStackedWidget* clientArea = nullptr;
    QWidget* hdDateien = nullptr;
    QWidget* hdClient = nullptr;
    QWidget* acp4 = nullptr;
    QLabel* acLabelLokal = nullptr;
    QWidget* hdAuto = nullptr;
    QWidget* Panel5 = nullptr;
    QTreeView* Dateien = nullptr;
    QTreeWidget* StatusMemo = nullptr;
    QWidget* pnlLogBuffer = nullptr;
    QListView* LVProtokoll = nullptr;
    // The left panel beside the views, and the views above the protocol.
    QSplitter* PanelSplitter = nullptr;
    QSplitter* LogSplitter = nullptr;
    QMenu* PopFtplog = nullptr;
    QLabel* statusPanel0 = nullptr;
    QLabel* statusPanel1 = nullptr;
    QSystemTrayIcon* TrayIcon1 = nullptr;
    QMenu* Zeitsteuerung1 = nullptr;
    QMenu* iDaten = nullptr;
    TmsEstTimer* msEstTimer1 = nullptr;
    PowerNotice* powerNotice = nullptr;
    // Menu items with a check mark.
    QAction *iHint = nullptr, *iMinimiertStarten = nullptr, *iMinToTray = nullptr, *iDontReadProjekt = nullptr,
            *Folgen1 = nullptr, *itb11 = nullptr, *itb12 = nullptr, *itb13 = nullptr, *iNoTimePlaner = nullptr,
            *iLogDebugger = nullptr;

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool applicationHint(QObject* watched, QEvent* event);

private:
    void openStartProject();
    friend class TClientView;
    // Runs the request with the transfer-mode menu's choice; the run's result.
    RunResult runEngine(const RunRequest& request);
    void buildWidgets();
    void buildActions();
    void setStartIcons();
    void buildLocalFileActions();
    void buildDataBackupActions();
    void fillDataBackupMenu();
    void buildServerActions();
    void buildServerActionMenu();
    void buildClientActions();
    void linkServerTree();
    QAction* addAction(const QString& name, const QString& caption, const QKeySequence& key,
                       std::function<void()> handler, const QString& hint = {});
    QAction* addCheckItem(QMenu* menu, const QString& name, const QString& caption);
    bool LoadWindowSettings();
    void applySettingsToMenu();
    void takeSettingsFromWindow();
    void applyBounds();
    void prepareFolders();
    void moveOldHostKeys();
    void installHelp();
    void buildHelpAndToolItems();
    void showSettingsWriteError();
    // The settings file could not be written: the error file says so, and
    // a box (or, in a run without a user, the error output).
    void reportSettingsWriteFailure();
    // The saves of the program's end: the file list, the protocol (what it
    // could not keep goes into the error file) and the settings; a save
    // that failed is said where someone reads it.
    void saveAtEnd();
    // Sizes that follow the screen and the font (WindowFit.cpp).
    void layoutProtocolPanel();
    int protocolPanelHeight() const;
    void fitToScreen();
    void fitFileListColumns();
    void fitProtocolColumn();
    void protocolLineAdded(int row);
    void showLastProtocolLine();
    bool splittersPlaced_ = false;
    int longestProtocolLine_ = 0;
    bool protocolColumnGrew_ = false;
    // Saves the file list when it changed since it was last saved (the
    // command "Dateiliste speichern"), as the end of the program does.
    void saveChangedFileList();
    void saveOnSwitch();
    // A command that would open another project while a check or a project
    // switch runs: refused with a beep (true).
    bool projectChangeRefused();
    // No command, check, scheduler round or dialog under way.
    bool freeForHandedOverRound() const;
    void showStatusMemo();
    void wireFileList();
    void buildFileListCommands();
    void buildKontextItem();
    // Fills `menu` with the applications that open `path`, each started on it.
    void fillOpenWithMenu(QMenu* menu, const QString& path);
    void buildFolderPanel();
    void buildExclusionAndSearchActions();
    // The Organisieren menu's search, marking and name-check items.
    void addSearchItems(QMenu* menu);
    bool folderTreeRebuilding_ = false;
    bool folderNodeFilling_ = false;
    // Deletes the entries' local files; answers the entries whose files are
    // gone (a failure is shown).
    std::vector<int> DeleteEntryFiles(const std::vector<int>& rows);
    bool stackPicture_ = false;
    bool dblClickGuard_ = false;

    QStringList params_;
    ProjectArchives archives_;
    ArchiveSettingsStore store_{archives_};
    Project project_{store_, this};
    Protocol* protocol_ = nullptr;
    FileList fileList_{project_, archives_, this};
    std::unique_ptr<TrustStores> trustStores_;
    FileListModel* fileModel_ = nullptr;
    bool listLoaded_ = false; // a list was loaded, so the teardown may save it
    IniFile ini_;
    Form1Settings settings_;
    QHash<QString, QAction*> actions_;
    QHash<int, QIcon> standardIcons_;
    QTimer* idleTimer_ = nullptr;
    bool created_ = false;
    bool destroyed_ = false;
    bool firstIdle_ = true;
    bool startupOpenDeferred_ = false; // the start project waits for the automatic run
    bool abortRequested_ = false;
    bool changeGuard_ = false;
    bool viewSwitchGuard_ = false;
    bool autoResizeGuard_ = false;
    bool busy_ = false;
    int checkDepth_ = 0;
    QTimer* checkLockTimer_ = nullptr;
    bool checkLockedWindow_ = false; // the check, not a run, locked the window
    bool handedOverRunPending_ = false;
    int waitDepth_ = 0;
    int viewMode_ = -1;
    bool appEnding_ = false;
    // A scheduler's "run once and end" ends the program: its end is a run
    // without a user too.
    bool endedByScheduler_ = false;
    bool mainWindowShown_ = false;
    bool pictureViewerOpen_ = false;
    std::unique_ptr<TPlanerRun> planer_;
    std::unique_ptr<ClientCommands> clientCommands_;
    std::unique_ptr<tPlanerStatus> planerStatus_;
    void buildPlanerPanel(QWidget* panel);
    void wirePlaner();
    // Throughput state of the one-second tick.
    qint64 lastBytes_ = 0;
    qint64 lastTick_ = 0;
};

// The global instance, for the dialogs' reach to the window.
extern QPointer<TForm1> Form1;

// Bytes per second from the bytes moved and the milliseconds passed since
// the previous tick (both as the low 32 bits); false when no time passed.
bool ThroughputPerSecond(qint32 bytes, quint32 elapsedMs, qint32& perSecond);
// The rate text of the progress display: "-" for 0, else the number of
// bytes per second with " b", " kb", " mb" or " gb" (negative values in gb).
QString FormatTransferSize(qint32 bytesPerSecond);
