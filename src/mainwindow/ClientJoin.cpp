// The panes of the two-pane client's view as its transfer, server and drop
// commands see them; the buttons, menu items and drags of those commands.
#include "mainwindow/ClientCommands.h"

#include "mainwindow/ClientDragController.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QFileSystemModel>
#include <QMenu>
#include <QPushButton>
#include <QTreeView>
#include <QTreeWidget>

namespace {

// Takes a snapshot of the top-level rows in row order, so an index into the result is the same row
// index that `deselect` expects. A null list gives an empty result, and a rights column of -1
// leaves the rights empty.
std::vector<ClientListItem> itemsOf(const QTreeWidget* list, int sizeColumn, int rightsColumn)
{
    std::vector<ClientListItem> out;
    if (!list)
        return out;
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QTreeWidgetItem* item = list->topLevelItem(row);
        ClientListItem entry;
        entry.caption = item->text(0);
        entry.sizeText = item->text(sizeColumn);
        entry.rights = rightsColumn >= 0 ? item->text(rightsColumn) : QString();
        entry.selected = item->isSelected();
        out.push_back(entry);
    }
    return out;
}

void deselect(QTreeWidget* list, int row)
{
    // A row number that is out of range finds no item and changes nothing.
    if (QTreeWidgetItem* item = list ? list->topLevelItem(row) : nullptr)
        item->setSelected(false);
}

// Serves the `ClientPanes` queries from the view's widgets. It keeps only a reference, so the view
// must outlive it.
class ViewPanes : public ClientPanes {
public:
    explicit ViewPanes(TClientView& view) : v_(view) {}

    QString selectedLocalFolder() const override { return v_.LocalFolder(); }
    // In the local list the size is column 2 and there is no rights column; in the server list the
    // size is also column 2 and the rights are column 3.
    std::vector<ClientListItem> localItems() const override { return itemsOf(v_.lvLokalFiles, 2, -1); }
    void deselectLocal(int row) override { deselect(v_.lvLokalFiles, row); }
    bool localListFocused() const override { return v_.lvLokalFiles && v_.lvLokalFiles->hasFocus(); }
    void focusLocalList() override
    {
        if (v_.lvLokalFiles && v_.lvLokalFiles->isVisible() && v_.lvLokalFiles->isEnabled())
            v_.lvLokalFiles->setFocus();
    }
    void reloadLocalList() override { v_.ClientAktualisiereLokalenOrdner(); }
    void selectLocalFolder(const QString& folder) override
    {
        v_.RefreshLocalTree();
        v_.SelectLocalFolder(folder);
    }

    bool serverFolderSelected() const override { return v_.SelectedServerNode() != nullptr; }
    QString selectedServerPath() const override { return v_.SelectedServerPath(); }
    QStringList selectedServerFolders() const override
    {
        QStringList out;
        for (TMyTreeNode* node : v_.SelectedServerNodes())
            out << node->Path;
        return out;
    }
    QString selectedServerFolderRights() const override
    {
        TMyTreeNode* node = v_.SelectedServerNode();
        return node ? node->Rights : QString();
    }
    bool serverRootSelected() const override
    {
        TMyTreeNode* root = this->root();
        return root && root->isSelected();
    }
    QString serverRootCaption() const override
    {
        TMyTreeNode* root = this->root();
        return root ? root->Caption() : QString();
    }
    bool selectedFolderHasChildren() const override
    {
        const QList<TMyTreeNode*> nodes = v_.SelectedServerNodes();
        // Only the first selected node is checked for children.
        return !nodes.isEmpty() && nodes.first()->childCount() > 0;
    }
    bool ChildExists(const QString& name) const override
    {
        TMyTreeNode* node = v_.SelectedServerNode();
        return node && TClientView::ChildExists(node, name);
    }
    std::vector<ClientListItem> serverItems() const override { return itemsOf(v_.lvRemoteFiles, 2, 3); }
    void deselectServer(int row) override { deselect(v_.lvRemoteFiles, row); }
    void focusServerList() override
    {
        if (v_.lvRemoteFiles && v_.lvRemoteFiles->isVisible() && v_.lvRemoteFiles->isEnabled())
            v_.lvRemoteFiles->setFocus();
    }
    void RefreshServerNode(const QString& path) override
    {
        // An empty path refreshes the selected node, while `AddNewServerSubfolders` below treats
        // an empty path as the root. A path without a matching node changes nothing.
        if (TMyTreeNode* node = path.isEmpty() ? v_.SelectedServerNode() : nodeOf(path))
            v_.RefreshServerNode(node);
    }
    void AddNewServerSubfolders(const QString& path) override
    {
        if (TMyTreeNode* node = path.isEmpty() ? root() : nodeOf(path))
            v_.AddNewServerSubfolders(node);
    }
    void ActionGetServerFirstDir() override { v_.ActionGetServerFirstDirExecute(); }
    void RemoveServerNode(const QString& path) override { v_.RemoveServerTreeNode(path); }
    void ShowAfterFolderDelete(const QStringList& folders) override { v_.ShowAfterFolderDelete(folders); }
    QString serverFolderAt(const QPoint& point) const override
    {
        // `itemAt` expects viewport coordinates, which is what the drop event supplies. A point
        // beside every item gives an empty path.
        TMyTreeNode* node = v_.tvServer ? TMyTreeView::Node(v_.tvServer->itemAt(point)) : nullptr;
        return node ? node->Path : QString();
    }
    QString localFolderAt(const QPoint& point) const override
    {
        if (!v_.ShellTree2 || !v_.shellModel)
            return {};
        const QModelIndex index = v_.ShellTree2->indexAt(point);
        return index.isValid() ? v_.shellModel->filePath(index) : QString();
    }

private:
    TMyTreeNode* root() const
    {
        // The root is the tree's first top-level item, and there is none when the tree is empty.
        return v_.tvServer && v_.tvServer->topLevelItemCount() > 0 ? TMyTreeView::Node(v_.tvServer->topLevelItem(0))
                                                                   : nullptr;
    }
    TMyTreeNode* nodeOf(const QString& path) const
    {
        TMyTreeNode* r = root();
        // The root is matched directly before the view's own path search is tried.
        if (r && r->Path == path)
            return r;
        return v_.FindServerNode(path);
    }
    TClientView& v_;
};

// Puts `action` into the menu before the item `before` (at the end when
// that item is not in the menu).
void insertBefore(QMenu* menu, QAction* action, QAction* before)
{
    if (!menu || !action)
        return;
    if (before && menu->actions().contains(before))
        menu->insertAction(before, action);
    else
        menu->addAction(action);
}

// The item after `item` in the menu (nullptr: none).
QAction* after(QMenu* menu, QAction* item)
{
    // The last item, or an item that is not in the menu, gives nullptr, which makes `insertBefore`
    // append at the end.
    const QList<QAction*> items = menu ? menu->actions() : QList<QAction*>();
    const int at = int(items.indexOf(item));
    return at >= 0 ? items.value(at + 1) : nullptr;
}

QAction* separator(QObject* owner)
{
    // The separator is owned by `owner`, so it is deleted together with the menu.
    auto* s = new QAction(owner);
    s->setSeparator(true);
    return s;
}

// Owns the panes of the view and the drag controller for the window's life.
class ClientJoin : public QObject {
public:
    // Parenting to the window ties the panes and the drag controller to the window's lifetime. The
    // controller is parented to this join and sends its drops to the window's client commands.
    ClientJoin(TForm1& window, TClientView& view)
        : QObject(&window), panes(view), drags(window.clientCommands(), this)
    {
        setObjectName(QStringLiteral("ClientJoin"));
    }
    ViewPanes panes;
    ClientDragController drags;
};

} // namespace

void JoinClientCommands(TForm1& window)
{
    TClientView* view = window.Client;
    if (!view)
        return;
    ClientCommands& c = window.clientCommands();
    auto* join = new ClientJoin(window, *view);
    // The commands see the view only through these panes, which stay valid as long as the window.
    c.panes = &join->panes;
    // The lambda looks actions up by name in the window. It is used only during this call, so
    // capturing the window by reference is enough.
    const auto a = [&window](const char* name) { return window.action(QLatin1String(name)); };

    // The client's commands live and die with the view.
    for (const char* name : {"ActionClientUploadFile", "iAppend", "ActionClientDownload", "iResume",
                             "ActionClientSyncFiles", "ActionViewIntern", "iViewI", "ActionShowAsciiDir",
                             "ActionDeleteFilesOnServer", "ActionClientCreateFile", "ActionmkDir", "ActionrmDir",
                             "ActionAttributeFile", "ActionAttributeOrdner"})
        view->ActionListClient << a(name);
    view->SetActive(window.IsClientView());

    // The context menus, in the order of the view.
    QMenu* local = view->PopupClient;
    insertBefore(local, a("ActionClientUploadFile"), a("ActionDeleteLokal"));
    // Every item in this loop goes before the same anchor, so the items keep the loop's order in
    // the menu. The same holds for the file menu's loop below.
    for (const char* name : {"iViewI", "iAppend", "ActionClientSyncFiles"})
        insertBefore(local, a(name), view->iClientOpenFolder);
    QMenu* dirs = view->PopupRemoteDir;
    // ActionmkDir goes directly after ActionRoot, or at the end when ActionRoot is the last item
    // or is not in the menu.
    insertBefore(dirs, a("ActionmkDir"), after(dirs, a("ActionRoot")));
    insertBefore(dirs, a("ActionrmDir"), a("ActionRenameFolder"));
    // The menu names the folder permissions by its own caption.
    insertBefore(dirs, window.MenuItemFor(QStringLiteral("ActionAttributeOrdner"), QStringLiteral("Attribute ändern"), dirs),
                 after(dirs, a("ActionRenameFolder")));
    insertBefore(dirs, a("ActionShowAsciiDir"), view->iFolderSize);
    QMenu* files = view->PopupRemoteFiles;
    // The menu names the download by its own caption, as the folder menu
    // names the folder permissions.
    QAction* download =
        window.MenuItemFor(QStringLiteral("ActionClientDownload"), QStringLiteral("Dateien empfangen"), files);
    insertBefore(files, download, a("ActionListViewSelectAll"));
    insertBefore(files, a("ActionDeleteFilesOnServer"), a("ActionListViewSelectAll"));
    QMenu* caseSubmenu = files->findChild<QMenu*>(QStringLiteral("iCaseMenu"));
    QAction* caseMenu = caseSubmenu ? caseSubmenu->menuAction() : nullptr;
    // Without the case submenu, all of these items are appended at the end of the file menu.
    for (QAction* item : {a("ActionAttributeFile"), separator(files), a("ActionClientCreateFile"), separator(files),
                          a("ActionViewIntern"), a("iResume"), a("ActionClientSyncFiles")})
        insertBefore(files, item, caseMenu);

    // The buttons.
    QObject::connect(view->BitBtnSenden, &QPushButton::clicked, join, [&c] { c.BitBtnSendenClick(); });
    QObject::connect(view->BitBtnEmpfangen, &QPushButton::clicked, join, [&c] { c.BitBtnEmpfangenClick(); });
    // Button1 triggers the sync action directly instead of going through a command method.
    QObject::connect(view->Button1, &QPushButton::clicked, a("ActionClientSyncFiles"), &QAction::trigger);
    QObject::connect(view->btnDownloader, &QPushButton::clicked, join, [&c] { c.btnDownloaderClick(); });
    view->BitBtnSenden->setToolTip(
        QStringLiteral("Sendet die links in der lokalen Dateiliste markierten Dateien zum Server"));
    view->BitBtnEmpfangen->setToolTip(
        QStringLiteral("Empfängt die rechts in der Server-Dateiliste markierten Dateien vom Server"));
    view->btnDownloader->setToolTip(
        QStringLiteral("Der Downloader empfängt den auf dem Server \r\nausgewählten Ordner inkl. dessen Unterordner. "
                       "\r\n\r\nDer Zielordner wird projektbezogen bestimmt!\r\n\r\nWählen Sie den obersten Ordner, "
                       "erfolgt ein\r\nDownload Ihrer kompletten Hompage!"));
    view->BitBtn1->setToolTip(QStringLiteral("Sie können Dateien und Ordner löschen,\r\nindem Sie diese markieren und "
                                             "auf diesem\r\nSymbol ablegen.\r\n\r\nDrag&Drop"));

    // Drag and drop between the panes and onto the trash.
    join->drags.addPane(ClientPane::LocalList, view->lvLokalFiles);
    join->drags.addPane(ClientPane::ServerList, view->lvRemoteFiles);
    join->drags.addPane(ClientPane::ServerTree, view->tvServer);
    join->drags.addPane(ClientPane::LocalTree, view->ShellTree2);
    join->drags.addTarget(ClientPane::Trash, view->BitBtn1);
}
