#pragma once
// The commands of the two-pane client that move files between the local
// folder and the server folder (upload, download, resume, the folder
// sync, viewing a server file, the raw listing), that change the server
// without moving a user's file (delete files, new file, new folder, delete
// folders with their contents, permissions) and the drops of one pane onto
// another or onto the trash.
//
// The commands read the four panes of the view through ClientPanes, which
// the view implements; they build tasks in the engine's queue and start the
// client runs through the engine's door (TransferEngine::run); the blocking
// server calls go through the engine's server operations.

#include <QPoint>
#include <QString>
#include <QStringList>

#include <vector>

class Protocol;
class TForm1;
class TransferEngine;
enum class RunKind;

// One row of a file list of the two-pane client.
struct ClientListItem {
    QString caption;
    QString sizeText;  // the size column ("1.234")
    QString rights;    // server files: the permission text ("rwx r-x r-x"; "." from DOS servers)
    bool selected = false;
};

// The panes of the two-pane client as the commands see them.
class ClientPanes {
public:
    virtual ~ClientPanes() = default;

    // ---- local side (folder tree ShellTree2, file list lvLokalFiles)
    // The folder selected in the local tree, without a trailing "/".
    virtual QString selectedLocalFolder() const = 0;
    virtual std::vector<ClientListItem> localItems() const = 0;
    virtual void deselectLocal(int row) = 0;
    virtual bool localListFocused() const = 0;
    virtual void focusLocalList() = 0;
    // Refills the local list from the selected local folder.
    virtual void reloadLocalList() = 0;
    // Selects the folder in the local tree (which refills the list).
    virtual void selectLocalFolder(const QString& folder) = 0;

    // ---- server side (folder tree tvServer, file list lvRemoteFiles)
    virtual bool serverFolderSelected() const = 0;
    // The path of the selected server folder, "\" when none is selected.
    virtual QString selectedServerPath() const = 0;
    // The paths of all selected server folders, in selection order.
    virtual QStringList selectedServerFolders() const = 0;
    // The permission text of the (first) selected server folder.
    virtual QString selectedServerFolderRights() const = 0;
    virtual bool serverRootSelected() const = 0;
    virtual QString serverRootCaption() const = 0;
    // Whether the first selected server folder has sub-folders.
    virtual bool selectedFolderHasChildren() const = 0;
    // Whether the selected server folder has a sub-folder of this name.
    virtual bool ChildExists(const QString& name) const = 0;
    virtual std::vector<ClientListItem> serverItems() const = 0;
    virtual void deselectServer(int row) = 0;
    virtual void focusServerList() = 0;
    // Reads the folder of the node with this path again (empty: the
    // selected node) and refills the server list.
    virtual void RefreshServerNode(const QString& path = {}) = 0;
    // Adds the folder just made below the node with this path (empty: the
    // tree's root) and selects it.
    virtual void AddNewServerSubfolders(const QString& path = {}) = 0;
    // Throws the tree away and builds it again from the current server folder.
    virtual void ActionGetServerFirstDir() = 0;
    // Removes the node of a deleted server folder.
    virtual void RemoveServerNode(const QString& path) = 0;
    // Shows what the server holds after the folders were deleted: where the
    // tree's root went with them, the tree starts again at its parent;
    // else the parent of the first is read again and selected.
    virtual void ShowAfterFolderDelete(const QStringList& folders) = 0;

    // ---- drop positions (viewport coordinates of the tree)
    // The path of the server folder under the point; empty: none there.
    virtual QString serverFolderAt(const QPoint& point) const = 0;
    // The local folder under the point; empty: none there.
    virtual QString localFolderAt(const QPoint& point) const = 0;
};

// The controls that take part in drag and drop.
enum class ClientPane { None, LocalList, ServerList, ServerTree, LocalTree, Trash };

// The rate text of the progress display lives with the window
// (FormatTransferSize in MainWindow.h).

// The UNIX name rules, as the name dialogs and the invalid-name error show them.
QString UnixNameRulesText();
// An empty file with a unique "~db" name and the wanted path's extension in
// the wanted path's folder; the wanted path itself when the rename fails,
// empty when no file could be made.
QString CreateTempFileLike(const QString& wantedPath);
// The question of the folder downloads.
QString BuildDownloadQuestion(const QString& sourceText, const QString& target, bool withSubfolders);

// Joins the commands to the window's two-pane view: its panes, menus,
// buttons and drag and drop (nothing without the view).
void JoinClientCommands(TForm1& window);

class ClientCommands {
public:
    explicit ClientCommands(TForm1& window);

    // The panes of the view (set by the view when it is built).
    ClientPanes* panes = nullptr;

    // ---- transfers and viewing
    void ActionClientUploadFileExecute(bool resume = false);
    void ActionClientDownloadExecute(bool resume = false);
    void BitBtnSendenClick();
    void BitBtnEmpfangenClick();
    void ActionClientSyncFilesExecute();
    void ActionViewInternExecute();
    void ActionShowAsciiDirExecute();
    // "Ansehen - Editieren" of the local list (and its double click).
    void iViewIClick();

    // ---- server files and folders
    void ActionDeleteFilesOnServerExecute();
    void ActionClientCreateFileExecute();
    void ActionmkDirExecute();
    void ActionrmDirExecute();
    void ActionAttributeFileExecute();
    void ActionAttributeOrdnerExecute();

    // ---- drag and drop
    // Whether the target takes a drag from the source.
    bool acceptsDrop(ClientPane target, ClientPane source) const;
    void lvRemoteFilesDragDrop(ClientPane source);
    void lvLokalFilesDragDrop(ClientPane source);
    // `targetPath`: the server folder under the mouse (empty: none there).
    void tvServerDragDrop(ClientPane source, const QString& targetPath);
    bool CreateServerFolders();
    // `localTarget`: the local folder under the mouse.
    void ShellTree2DragDrop(ClientPane source, const QString& localTarget);
    void btnDownloaderClick();
    void tbTrashDragDrop(ClientPane source);

private:
    TransferEngine* engine() const;
    Protocol& protocol() const;
    bool queueEmpty() const;
    void clearQueue();
    bool canContinue() const;
    void run(RunKind kind, bool resume);
    // A task; false (with a "!" line) for a server name that must not
    // become a local path.
    bool queueDownload(const QString& localFolder, const QString& serverFolder, const ClientListItem& item);
    void queueUpload(const QString& localFolder, const QString& serverFolder, const ClientListItem& item);
    // The files below the server folder (the folder walk) as tasks whose
    // local paths follow the server paths from `cut` on, below `localBase`.
    void queueServerTree(const QString& serverFolder, int cut, const QString& localBase);
    // "SITE CHMOD" (SFTP: the permission bits); true on success.
    bool setPermissions(const QString& path, const QString& digits);
    // The name dialog; the trimmed answer, empty when cancelled.
    QString askName(const QString& title, const QString& content);
    // The name dialog for a new server file or folder (`what`: the object in
    // the question's sentence, `kind`: "Datei" or "Ordner" for the naming
    // rules) and the checks against the selected folder's sub-folders and
    // files (`fileExists`: the error for a file of that name); empty after an
    // error or a cancel.
    QString askNewName(const QString& title, const QString& what, const QString& kind, const QString& fileExists);
    void projectDownload();

    TForm1& window_;
};
