#pragma once
// View 1 of the main window: the two-pane client. The upper row shows the
// local folder tree (ShellTree2) and the server folder tree (tvServer), the
// lower row the files of the folder selected on each side (lvLokalFiles,
// lvRemoteFiles). The server tree is filled lazily: a folder's listing is
// read through the transfer engine the first time the folder is selected;
// its sub-folders become child nodes and its file lines stay in the node.
//
// The commands that move files between the panes, the server file and
// folder commands and drag and drop work on the panes through the small
// interface in the first block below.

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class QAction;
class QFileSystemModel;
class QLabel;
class QMenu;
class QPushButton;
class QShortcut;
class QSplitter;
class QTimer;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;
class TForm1;
class TMyTreeNode;
class TMyTreeView;
class TransferEngine;

// The sort rule both file lists share: column 0 the names by the locale
// (case-sensitive), 1 the date texts by time, 2 the size texts (the shorter
// first, then by the locale), others equal; negated when descending.
int CompareClientItems(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column, bool descending);
// Sorts the list's entries by the column with CompareClientItems (stable).
void SortClientList(QTreeWidget& list, int column, bool descending);

// A file list of the view: report columns, several entries selectable,
// dragging, column clicks; the first column takes the rest of the width.
QTreeWidget* NewClientFileList(const QString& name, const QStringList& columns, const QList<int>& widths,
                               const QString& dateSample);

class TClientView : public QObject {
    Q_OBJECT
public:
    // Builds the view's widgets into `host` (the window's hdClient) and adds
    // its commands to the window.
    TClientView(TForm1& window, QWidget* host);
    ~TClientView() override;

    // ---- the panes, for the commands of the view
    // The folder selected in the local tree (empty: none).
    QString LocalFolder() const;
    // The captions of the selected local files, in list order.
    QStringList SelectedLocalFiles() const;
    // The first selected server folder, or none.
    TMyTreeNode* SelectedServerNode() const;
    // Its path, or "\" when no folder is selected.
    QString SelectedServerPath() const;
    // Every selected server folder, in tree order.
    QList<TMyTreeNode*> SelectedServerNodes() const;
    // The captions of the selected server files, in list order.
    QStringList SelectedServerFiles() const;
    // Refills the local list from the folder selected in the local tree.
    void ClientAktualisiereLokalenOrdner();
    // Re-reads the local tree's folders (after a download made one).
    void RefreshLocalTree();
    // Selects a local folder (when it exists), which refills the local list.
    bool SelectLocalFolder(const QString& path);
    // Reads a folder into its node: all lines (LoadServerNode), the file
    // lines again (RefreshServerNode, which also selects the node), or the
    // one new sub-folder a command just made (AddNewServerSubfolders).
    void LoadServerNode(TMyTreeNode* node);
    void RefreshServerNode(TMyTreeNode* node);
    void AddNewServerSubfolders(TMyTreeNode* node);
    // The first node below the root whose path is exactly `path`.
    TMyTreeNode* FindServerNode(const QString& path) const;
    // Removes the node of a server folder that was deleted (the root's is
    // kept for ShowAfterFolderDelete).
    void RemoveServerTreeNode(const QString& path);
    // The panes after a folder deletion (ClientPanes::ShowAfterFolderDelete).
    void ShowAfterFolderDelete(const QStringList& folders);
    static bool ChildExists(TMyTreeNode* node, const QString& name);

    // ---- commands
    void ActionStarteClientExecute();
    void ActionDisConnectExecute();
    void ActionGetServerFirstDirExecute();
    void ActionClientAktualisierenExecute();
    void ActionRenameFolderExecute();
    void ActionRenameFileExecute();
    void ActionLokalFileRenameExecute();
    void ActionOrdnerLokalNeuExecute();
    void ActionRemoteCaseExecute(bool upper);
    void ActionRootExecute();
    void btnCdUpClick();
    void Folgen1Click();
    void ActionFollowMeExecute();
    void iFolderSizeClick();
    void iServerEigenschaftClick();
    void iServerDirExpandClick();
    void iClientOpenFolderClick();
    void btnKontextClick();
    void lvLokalFilesColumnClick(int column, bool ctrl);
    void lvRemoteFilesColumnClick(int column, bool ctrl);
    // The selection change of the server tree (run 50 ms after the change).
    void tvServerChange(TMyTreeNode* node);
    // Del in the view: by the focused pane.
    void DeleteKey();
    // The client action list's update: a pending follow-me runs once.
    void ActionListClientUpdate();
    // Activates or suspends the client's commands (with the view).
    void SetActive(bool active);
    // The transfer and deletion commands follow the selections: download and
    // server deletion need a selected server file, upload and local deletion
    // a selected local file, the folder sync a file in either list.
    void UpdateSelectionActions();
    // Row widths: both sides of a row equally wide (acp4Resize, acp1Resize).
    void LayoutRows();
    // True while a selection change of the server tree waits for its report.
    bool ServerChangePending() const;
    // True while a listing of the server pane is read (the project must not
    // change under it: its lines would be shown for the next project).
    bool ListingInFlight() const { return listings_ > 0; }
    // Empties the server tree and list, with the list's count and the folder
    // named above it (a new session or project lists afresh).
    void ClearServerPane();
    // Sizes the upper row (the view's split) to `height` pixels.
    void SetUpperHeight(int height);
    // Before the view is first shown: the buttons' icons and the width of
    // the button columns.
    void PrepareToShow();

    // ---- state
    bool ServerTreeBusy = false;
    bool FollowMePending = false;
    int LokalSortColumn = 0;
    int RemoteSortColumn = 0;
    // The direction each server list column sorts in when clicked (1 descending).
    int RemoteColumnTag[4] = {0, 1, 0, 0};
    // Counts the listings read for the tree (diagnostics of the debug trace).
    int ListingsRead = 0;

    // ---- widgets (named as the program names them)
    QSplitter* Splitter1 = nullptr;
    QWidget* acp4 = nullptr;
    QWidget* acp1 = nullptr;
    QWidget* acp5 = nullptr;
    QWidget* acp6 = nullptr;
    QWidget* acp2 = nullptr;
    QWidget* acp3 = nullptr;
    QWidget* fpTrees = nullptr;
    QWidget* fpFiles = nullptr;
    QLabel* acLabelLokal = nullptr;
    QLabel* acLabelServer = nullptr;
    QFileSystemModel* shellModel = nullptr;
    QTreeView* ShellTree2 = nullptr;
    QTreeWidget* lvLokalFiles = nullptr;
    TMyTreeView* tvServer = nullptr;
    QTreeWidget* lvRemoteFiles = nullptr;
    QPushButton *btnCdUp = nullptr, *Button4 = nullptr, *btnDownloader = nullptr, *btnFolgen = nullptr,
                *btnKontext = nullptr, *BitBtn2 = nullptr;
    QPushButton *BitBtn1 = nullptr, *BitBtnSenden = nullptr, *BitBtnEmpfangen = nullptr, *Button1 = nullptr;
    QMenu *PopupClient = nullptr, *popUpShellTree2 = nullptr, *PopupRemoteDir = nullptr, *PopupRemoteFiles = nullptr;
    // The menu items of the view's own (not bound to a command), and the
    // server folder menu's items that other code enables or runs.
    QAction *iServerDirExpand = nullptr, *iFolderSize = nullptr, *iServerEigenschaft = nullptr,
            *iClientOpenFolder = nullptr;
    // The actions of the client action list (active only with the view).
    QList<QAction*> ActionListClient;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLayout(QWidget* host);
    void buildLocalPane();
    void buildServerPane();
    void buildActions();
    void buildMenus();
    QAction* clientAction(const QString& name, const QString& caption, const QKeySequence& key,
                          std::function<void()> handler, const QString& hint = {});
    TransferEngine* engine() const;
    void addFolderNode(TMyTreeNode* parent, const struct TftpDirRec& rec);
    // Shows the files of `node` with their count and the folder's name:
    // the list, its count and the label change together, here only.
    void fillRemoteList(TMyTreeNode* node);
    void clearRemoteList();
    bool readFolder(const QString& path, QStringList& lines);
    void localFileEdited(QTreeWidgetItem* item);
    void remoteFileEdited(QTreeWidgetItem* item);
    void serverFolderEdited(QTreeWidgetItem* item);
    void SetSelColor(QWidget* pane);
    void PopupClientPopup(const QPoint& at);
    void PopupRemoteDirPopup(const QPoint& at);
    void PopupRemoteFilesPopup(const QPoint& at);
    void popUpShellTree2Popup(const QPoint& at);
    void splitterMoved();

    TForm1& w_;
    QTimer* changeTimer_ = nullptr;
    QShortcut* deleteKey_ = nullptr;
    bool filling_ = false;
    bool renameFolderAllowed_ = false;
    bool rootDeleted_ = false; // the deletion just run removed the tree's root folder
    int listings_ = 0;         // listings of the server pane being read
    bool editGuard_ = false;
    bool splitterAttached_ = false;
    bool buttonsDressed_ = false;
    QString lastLocalFolder_;
};
