// The server side of the two-pane client: the lazily filled folder tree
// tvServer, the file list lvRemoteFiles, renaming on the server, the
// navigation commands, the local folder that follows the server folder and
// the folder information commands.
#include "mainwindow/ClientView.h"
#include "mainwindow/ClientCommandTools.h"

#include "mainwindow/MainWindow.h"
#include "projects/BoxText.h"
#include "projects/GeneralTools.h"
#include "projects/SettingsList.h"
#include "projects/UiServices.h"
#include "transfer/FtpDirParser.h"
#include "transfer/TransferEngine.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMimeDatabase>
#include <QPushButton>
#include <QScopeGuard>
#include <QStyle>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <utility>

namespace {

// Set when a rename command starts an in-place edit, and cleared when the edit ends. The edit
// handlers ignore any change to a row that does not carry this value.
constexpr int kEditRole = Qt::UserRole + 7; // the caption when an in-place edit started

// A line of a listing that may be shown: a real entry with a safe name, no
// symbolic link.
bool usableLine(const TftpDirRec& rec)
{
    // Skips lines that are not entries, links, and any name containing "->".
    return rec.IsEntry && !rec.IsLink && !rec.Name.contains(QStringLiteral("->"));
}

bool plainName(const QString& name)
{
    // Forwards to IsSafeListingName, which both rename handlers use to check the new name.
    return IsSafeListingName(name);
}

QIcon fileIcon(const QString& name)
{
    // Icons are cached by lowercased suffix, so "A.TXT" and "b.txt" share one lookup. Files
    // without a suffix share the entry for the empty suffix.
    static QHash<QString, QIcon> cache;
    const QString suffix = QFileInfo(name).suffix().toLower();
    auto it = cache.find(suffix);
    if (it != cache.end())
        return *it;
    static const QMimeDatabase mimes;
    // The MIME type is chosen from the file name's extension only. The icon falls back from the
    // type's theme icon to its generic theme icon, and then to the style's file icon.
    const QMimeType type = mimes.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    if (icon.isNull())
        icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    cache.insert(suffix, icon);
    return icon;
}

// Returns the folder above path, and "/" when there is none. For example, "/a/b" gives "/a", "/a"
// gives "/", and a name without a slash gives "/". A trailing slash counts as the last separator,
// so "/a/b/" gives "/a/b".
QString parentPath(const QString& path)
{
    const int slash = int(path.lastIndexOf(QLatin1Char('/')));
    const QString parent = slash > 0 ? path.left(slash) : QString();
    return parent.isEmpty() ? QStringLiteral("/") : parent;
}

} // namespace

void TClientView::buildServerPane()
{
    // The server tree supports extended selection and dragging. Editing starts only from
    // ActionRenameFolderExecute.
    tvServer = new TMyTreeView;
    tvServer->setObjectName(QStringLiteral("tvServer"));
    tvServer->setHeaderHidden(true);
    tvServer->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvServer->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvServer->setContextMenuPolicy(Qt::CustomContextMenu);
    tvServer->setDragEnabled(true);
    tvServer->setToolTip(QStringLiteral("Mit der rechten Maustaste Menü aufrufen"));
    static_cast<QVBoxLayout*>(acp6->layout())->addWidget(tvServer, 1);
    // The selection change is reported 50 ms after it happened.
    // Every change withdraws the folder-rename permission.
    connect(tvServer->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        renameFolderAllowed_ = false;
        changeTimer_->start();
    });
    // When the timer fires, it takes the first selected node at that moment, not the one selected
    // when the timer was started.
    connect(changeTimer_, &QTimer::timeout, this, [this] { tvServerChange(SelectedServerNode()); });
    // Only caption edits are passed to serverFolderEdited.
    connect(tvServer, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            serverFolderEdited(item);
    });
    // Mouse and help events arrive at the viewport, so it also gets this view's event filter.
    tvServer->viewport()->installEventFilter(this);

    // The server list has a fourth column, "Attribute", and its date sample has no seconds.
    lvRemoteFiles = NewClientFileList(
        QStringLiteral("lvRemoteFiles"),
        {QStringLiteral("Datei"), QStringLiteral("Datum"), QStringLiteral("Größe"), QStringLiteral("Attribute")},
        {0, 100, 80, 76}, QStringLiteral("00.00.0000-00:00"));
    acp3->layout()->addWidget(lvRemoteFiles);
    connect(lvRemoteFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        lvRemoteFilesColumnClick(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    connect(lvRemoteFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            remoteFileEdited(item);
    });
    // A double-click triggers the internal viewer action, if that action exists.
    connect(lvRemoteFiles, &QTreeWidget::itemDoubleClicked, this, [this] {
        if (QAction* view = w_.action(QStringLiteral("ActionViewIntern")))
            view->trigger();
    });
    for (QWidget* pane : {static_cast<QWidget*>(tvServer), static_cast<QWidget*>(lvRemoteFiles)})
        pane->installEventFilter(this);
}

// ---------------------------------------------------------------- the panes' state

bool TClientView::ServerChangePending() const
{
    // True between a selection change and the moment the timer fires.
    return changeTimer_->isActive();
}

TMyTreeNode* TClientView::SelectedServerNode() const
{
    // Returns the first selected node in tree order, which need not be the current item. Returns
    // null when nothing is selected.
    const QList<TMyTreeNode*> nodes = SelectedServerNodes();
    return nodes.isEmpty() ? nullptr : nodes.first();
}

QString TClientView::SelectedServerPath() const
{
    TMyTreeNode* node = SelectedServerNode();
    // Gives "\\" when no node is selected.
    return node ? node->Path : QStringLiteral("\\");
}

QList<TMyTreeNode*> TClientView::SelectedServerNodes() const
{
    QList<TMyTreeNode*> out;
    // Walks every selected item. Items that are not tree nodes are skipped.
    for (QTreeWidgetItemIterator it(tvServer, QTreeWidgetItemIterator::Selected); *it; ++it)
        if (TMyTreeNode* node = TMyTreeView::Node(*it))
            out << node;
    return out;
}

QStringList TClientView::SelectedServerFiles() const
{
    QStringList out;
    for (int i = 0; i < lvRemoteFiles->topLevelItemCount(); ++i)
        if (lvRemoteFiles->topLevelItem(i)->isSelected())
            out << lvRemoteFiles->topLevelItem(i)->text(0);
    return out;
}

bool TClientView::ChildExists(TMyTreeNode* node, const QString& name)
{
    // Checks direct children only, by exact, case-sensitive caption. A null node has no children.
    for (int i = 0; node && i < node->childCount(); ++i)
        if (node->child(i)->text(0) == name)
            return true;
    return false;
}

TMyTreeNode* TClientView::FindServerNode(const QString& path) const
{
    // The first item visited is the root, which is skipped. Paths must match exactly, so "/www/a/"
    // does not find "/www/a".
    QTreeWidgetItemIterator it(tvServer);
    if (*it)
        ++it; // the root is never returned
    for (; *it; ++it)
        if (TMyTreeNode* node = TMyTreeView::Node(*it); node && node->Path == path)
            return node;
    return nullptr;
}

void TClientView::RemoveServerTreeNode(const QString& path)
{
    // Deleting the node also removes its whole subtree from the widget.
    if (TMyTreeNode* node = FindServerNode(path)) {
        delete node;
        return;
    }
    TMyTreeNode* root = TMyTreeView::Node(tvServer->topLevelItem(0));
    // If the root itself was deleted, this is only recorded for ShowAfterFolderDelete. For
    // example, "/www/" matches root "/www" once the trailing separator is dropped.
    if (root && root->Path == ServerOperations::WithoutTrailingSeparator(path))
        rootDeleted_ = true;
}

void TClientView::ShowAfterFolderDelete(const QStringList& folders)
{
    // The root flag is read and reset together, so it is consumed even when the function returns
    // early.
    const bool rootGone = std::exchange(rootDeleted_, false);
    TMyTreeNode* root = TMyTreeView::Node(tvServer->topLevelItem(0));
    if (!root || folders.isEmpty() || !engine())
        return;
    if (rootGone) {
        // The session leaves the folder that is gone; the tree starts at its parent.
        engine()->changeServerDir(parentPath(root->Path));
        ActionGetServerFirstDirExecute();
        return;
    }
    // Only the parent of the first deleted folder is refreshed. For example, "/www/a/" gives
    // "/www".
    const QString parent = parentPath(ServerOperations::WithoutTrailingSeparator(folders.first()));
    if (TMyTreeNode* node = parent == root->Path ? root : FindServerNode(parent))
        RefreshServerNode(node);
}

// ---------------------------------------------------------------- reading folders into nodes

void TClientView::addFolderNode(TMyTreeNode* parent, const TftpDirRec& rec)
{
    TMyTreeNode* child = tvServer->AddChild(parent, rec.Name);
    // The child's path is the parent's path with a trailing slash plus the name. For example,
    // parent "/www" and name "img" give "/www/img".
    child->Path = AddTrailingSlash(parent->Path) + rec.Name;
    child->Date = rec.Date;
    child->Rights = rec.Rights;
    child->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    child->setFlags(child->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    // Both nodes show an expand arrow even before the child's own contents have been read.
    child->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    parent->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
}

bool TClientView::readFolder(const QString& path, QStringList& lines)
{
    // ListingsRead counts every read. listings_ counts the reads still in progress, and the scope
    // guard decrements it on every way out.
    ++ListingsRead;
    ++listings_;
    const auto done = qScopeGuard([this] { --listings_; });
    return engine()->readServerDir(path, lines);
}

void TClientView::ClearServerPane()
{
    // Stopping the timer keeps a pending selection change from firing after the tree has been
    // emptied.
    changeTimer_->stop();
    {
        // Signals are blocked, so clearing emits no itemChanged.
        const QSignalBlocker block(tvServer);
        tvServer->clear();
    }
    clearRemoteList();
}

void TClientView::clearRemoteList()
{
    {
        const QSignalBlocker block(lvRemoteFiles);
        lvRemoteFiles->clear();
    }
    // The count and the folder named above the list go with the list: an
    // empty list shows no folder's count and no folder.
    lvRemoteFiles->headerItem()->setText(0, QStringLiteral("Datei"));
    // UpdateSelectionActions runs afterwards so that actions tied to the selection follow the now
    // empty list.
    acLabelServer->clear();
    UpdateSelectionActions();
}

void TClientView::LoadServerNode(TMyTreeNode* node)
{
    if (!node || !engine())
        return;
    QStringList lines;
    // If the read fails, a node that was never loaded and has no children loses its expand arrow.
    if (!readFolder(node->Path, lines)) {
        if (!node->Loaded && node->childCount() == 0)
            node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
        return;
    }
    // Signals stay blocked while folder nodes are added, so adding them does not trigger
    // serverFolderEdited.
    const QSignalBlocker block(tvServer);
    node->Loaded = true;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        // ParseFtpDirLine's result tells folders from files. Folders become child nodes, and files
        // are kept as raw lines in node->Files for fillRemoteList.
        const bool folder = ParseFtpDirLine(rec);
        if (!usableLine(rec))
            continue;
        if (folder)
            addFolderNode(node, rec);
        else
            node->Files << line;
    }
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

// Rereads only the node's file lines. Existing subfolder nodes are left as they are. Files is
// cleared first, so a failed read leaves the node with no files.
void TClientView::RefreshServerNode(TMyTreeNode* node)
{
    if (!node || !engine())
        return;
    node->Files.clear();
    QStringList lines;
    if (readFolder(node->Path, lines)) {
        node->Loaded = true;
        for (const QString& line : lines) {
            TftpDirRec rec;
            rec.Line = line;
            if (!ParseFtpDirLine(rec) && usableLine(rec))
                node->Files << line;
        }
    }
    // Selecting the node with signals active starts the timer, whose tvServerChange refills the
    // file list from the new lines.
    tvServer->clearSelection();
    node->setSelected(true);
    tvServer->setCurrentItem(node, 0, QItemSelectionModel::NoUpdate);
    node->setExpanded(true);
}

// Reads the node again and adds only the first listed folder that is not yet a child. It sorts the
// children, selects the new folder and stops. The selection change then refills the list through
// the timer.
void TClientView::AddNewServerSubfolders(TMyTreeNode* node)
{
    if (!node || !engine())
        return;
    QStringList lines;
    if (!readFolder(node->Path, lines))
        return;
    node->Loaded = true;
    for (const QString& line : lines) {
        TftpDirRec rec;
        rec.Line = line;
        if (!ParseFtpDirLine(rec) || !usableLine(rec) || ChildExists(node, rec.Name))
            continue;
        {
            const QSignalBlocker block(tvServer);
            addFolderNode(node, rec);
            node->sortChildren(0, Qt::AscendingOrder);
        }
        tvServer->clearSelection();
        for (int i = 0; i < node->childCount(); ++i)
            if (node->child(i)->text(0) == rec.Name) {
                node->child(i)->setSelected(true);
                tvServer->setCurrentItem(node->child(i), 0, QItemSelectionModel::NoUpdate);
            }
        return;
    }
}

void TClientView::ActionGetServerFirstDirExecute()
{
    QAction* self = w_.action(QStringLiteral("ActionGetServerFirstDir"));
    // The action is disabled while it runs, so a second call during the rebuild returns at once.
    // Afterwards it is re-enabled only if the client view is active.
    if (self && !self->isEnabled())
        return;
    if (self)
        self->setEnabled(false);
    const auto enable = qScopeGuard([self, this] {
        if (self)
            self->setEnabled(w_.IsClientView());
    });
    ClearServerPane();
    TransferEngine* e = engine();
    if (!e || !e->connection().SessionReady())
        return;
    // The tree starts at the session's current folder. If that is empty, it starts at the server
    // root without its trailing separator, and if that is empty too, at "/".
    QString current = e->connection().ServerCurrentDir;
    if (current.isEmpty())
        current = ServerOperations::WithoutTrailingSeparator(e->connection().ServerRoot);
    if (current.isEmpty())
        current = QStringLiteral("/");
    TMyTreeNode* root = tvServer->AddRoot(current);
    root->Path = current;
    root->setIcon(0, QApplication::style()->standardIcon(QStyle::SP_DirIcon));
    root->setFlags(root->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
    tvServer->setUpdatesEnabled(false);
    LoadServerNode(root);
    tvServer->setUpdatesEnabled(true);
    // The root is selected only if it has subfolders or the connection is SFTP. In that case the
    // cd-up button is enabled unless the root is "/".
    if (root->childCount() > 0 || e->connection().IsSftp) {
        root->setSelected(true);
        tvServer->setCurrentItem(root, 0, QItemSelectionModel::NoUpdate);
        root->setExpanded(true);
        btnCdUp->setEnabled(root->Path != QLatin1String("/"));
    }
}

// ---------------------------------------------------------------- the selection and the file list

void TClientView::tvServerChange(TMyTreeNode* node)
{
    // ServerTreeBusy makes nested calls return while one is still running. The scope guard clears
    // it again on every way out.
    if (!node || ServerTreeBusy)
        return;
    ServerTreeBusy = true;
    lvRemoteFiles->setUpdatesEnabled(false);
    const auto done = qScopeGuard([this] {
        lvRemoteFiles->setUpdatesEnabled(true);
        ServerTreeBusy = false;
    });
    clearRemoteList();
    // A node is read from the server on its first visit only. Later visits reuse its stored lines.
    if (!node->Loaded) {
        LoadServerNode(node);
        node->setExpanded(true);
    }
    // While following is enabled, each folder change marks a follow as pending.
    if (QAction* follow = w_.action(QStringLiteral("ActionFollowMe")); follow && follow->isEnabled())
        FollowMePending = true;
    fillRemoteList(node);
}

void TClientView::fillRemoteList(TMyTreeNode* node)
{
    const QSignalBlocker block(lvRemoteFiles);
    QList<QTreeWidgetItem*> items;
    items.reserve(node->Files.size());
    for (const QString& line : std::as_const(node->Files)) {
        TftpDirRec rec;
        rec.Line = line;
        // Folder lines and unusable lines are skipped, so only files become rows.
        if (ParseFtpDirLine(rec) || !usableLine(rec))
            continue;
        auto* item = new QTreeWidgetItem;
        item->setText(0, rec.Name);
        item->setText(1, rec.Date);
        item->setText(2, rec.Size);
        item->setText(3, rec.Rights);
        item->setTextAlignment(1, Qt::AlignCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignCenter);
        item->setIcon(0, fileIcon(rec.Name));
        item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
        items << item;
    }
    lvRemoteFiles->addTopLevelItems(items);
    lvRemoteFiles->headerItem()->setText(
        0, QStringLiteral("Server Dateien    ") + QString::number(lvRemoteFiles->topLevelItemCount()));
    // The label names the project's "url" setting and the node's path.
    acLabelServer->setText(QStringLiteral("Server: ") + ReadSettingStr(w_.project().ProjectSettings(), QStringLiteral("url"), QString())
                           + QStringLiteral("  Ordner: ") + node->Path);
    SortClientList(*lvRemoteFiles, RemoteSortColumn, w_.SortDescending);
    UpdateSelectionActions();
}

void TClientView::lvRemoteFilesColumnClick(int column, bool ctrl)
{
    // Clicks are ignored when fewer than two rows exist or when the column is outside 0 to 3.
    if (lvRemoteFiles->topLevelItemCount() < 2 || column < 0 || column > 3)
        return;
    // Each column keeps its own direction tag, and clicking the sort column again toggles it. A
    // click on a different column uses that column's stored direction. The result is written to
    // the shared flag, which the local list also uses.
    if (column == RemoteSortColumn)
        RemoteColumnTag[column] = 1 - RemoteColumnTag[column];
    w_.SortDescending = RemoteColumnTag[column] != 0;
    RemoteSortColumn = column;
    TForm1::SetSortArrow(lvRemoteFiles->header(), column, w_.SortDescending);
    SortClientList(*lvRemoteFiles, column, w_.SortDescending);
    // Ctrl passes columns 0 to 2 on to the local list, which has no fourth column.
    if (ctrl && column < 3) {
        LokalSortColumn = column;
        TForm1::SetSortArrow(lvLokalFiles->header(), column, w_.SortDescending);
        SortClientList(*lvLokalFiles, column, w_.SortDescending);
    }
}

// ---------------------------------------------------------------- renaming

void TClientView::ActionRenameFolderExecute()
{
    const QList<TMyTreeNode*> nodes = SelectedServerNodes();
    // Renaming needs exactly one selected folder.
    if (nodes.size() != 1) {
        ShowInfoCountdown(clienttools::kNoFolderSelected, QString(), 0);
        return;
    }
    // The permission is granted just before the edit starts. Any later selection change withdraws
    // it, and serverFolderEdited uses it only once.
    renameFolderAllowed_ = true;
    TMyTreeNode* node = nodes.first();
    {
        const QSignalBlocker block(tvServer);
        node->setData(0, kEditRole, node->text(0));
    }
    tvServer->setFocus();
    tvServer->editItem(node, 0);
}

void TClientView::serverFolderEdited(QTreeWidgetItem* item)
{
    TMyTreeNode* node = TMyTreeView::Node(item);
    if (!node || !node->data(0, kEditRole).isValid())
        return;
    // Only an edit that a rename command started, marked by kEditRole, gets this far.
    const QString old = node->data(0, kEditRole).toString();
    const QString text = node->text(0);
    const bool allowed = renameFolderAllowed_;
    renameFolderAllowed_ = false;
    const auto setCaption = [&](const QString& caption) {
        const QSignalBlocker block(tvServer);
        node->setText(0, caption);
        node->setData(0, kEditRole, QVariant());
    };
    // Without permission, with an empty or unchanged name, or without a transfer engine, the old
    // caption is restored.
    if (!allowed || text.isEmpty() || text == old || !engine()) {
        setCaption(old);
        return;
    }
    const QString oldPath = node->Path;
    // Only the last path segment is replaced. For example, "/www/old" renamed to "new" becomes
    // "/www/new".
    const QString newPath = oldPath.left(oldPath.lastIndexOf(QLatin1Char('/')) + 1) + text;
    if (!plainName(text) || !engine()->renameOnServer(oldPath, newPath)) {
        setCaption(old);
        ShowInfoCountdown(BoxName(oldPath) + QStringLiteral(" konnte nicht umbenannt werden"), QString(), 0);
        return;
    }
    setCaption(text);
    // The node and every node below it carry the new path.
    std::function<void(TMyTreeNode*)> replacePathPrefix = [&](TMyTreeNode* n) {
        if (n->Path == oldPath || n->Path.startsWith(oldPath + QLatin1Char('/')))
            n->Path = newPath + n->Path.mid(oldPath.size());
        for (int i = 0; i < n->childCount(); ++i)
            if (TMyTreeNode* child = TMyTreeView::Node(n->child(i)))
                replacePathPrefix(child);
    };
    replacePathPrefix(node);
    // The label above the list shows the new path only when the renamed node is selected.
    if (node->isSelected())
        acLabelServer->setText(QStringLiteral("Server: ") + ReadSettingStr(w_.project().ProjectSettings(), QStringLiteral("url"), QString())
                               + QStringLiteral("  Ordner: ") + node->Path);
}

void TClientView::ActionRenameFileExecute()
{
    const QList<QTreeWidgetItem*> selected = lvRemoteFiles->selectedItems();
    if (selected.size() != 1) {
        ShowInfoCountdown(clienttools::kOneFileOnly, QString(), 0);
        return;
    }
    QTreeWidgetItem* item = selected.first();
    {
        const QSignalBlocker block(lvRemoteFiles);
        // The old name is stored with signals blocked, so setData does not reach remoteFileEdited.
        item->setData(0, kEditRole, item->text(0));
    }
    lvRemoteFiles->setFocus();
    lvRemoteFiles->editItem(item, 0);
}

void TClientView::remoteFileEdited(QTreeWidgetItem* item)
{
    if (!item || !item->data(0, kEditRole).isValid())
        return;
    const QString old = item->data(0, kEditRole).toString();
    const QString text = item->text(0);
    const auto setCaption = [&](const QString& caption) {
        const QSignalBlocker block(lvRemoteFiles);
        item->setText(0, caption);
        item->setData(0, kEditRole, QVariant());
    };
    // The file's folder is the first selected tree node. Without one, the edit is undone.
    TMyTreeNode* node = SelectedServerNode();
    if (text.isEmpty() || text == old || !node || !engine()) {
        setCaption(old);
        return;
    }
    const QString folder = AddTrailingSlash(node->Path);
    if (!plainName(text) || !engine()->renameOnServer(folder + old, folder + text)) {
        setCaption(old);
        ShowInfoCountdown(BoxName(old) + QStringLiteral(" konnte nicht umbenannt werden"), QString(), 0);
        return;
    }
    setCaption(text);
    // After a successful rename, the node is reread and selected, and the list is refilled from
    // the server's listing.
    RefreshServerNode(node);
}

void TClientView::ActionRemoteCaseExecute(bool upper)
{
    QAction* self = w_.action(upper ? QStringLiteral("ActionRemoteUpper") : QStringLiteral("ActionRemoteLower"));
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    TMyTreeNode* node = SelectedServerNode();
    if (!engine() || !clienttools::needServerFolder(node)
        || !clienttools::needServerFiles(!lvRemoteFiles->selectedItems().isEmpty(),
                                         QStringLiteral("keine Dateinamen geändert werden")))
        return;
    const QString folder = AddTrailingSlash(node->Path);
    // Signals stay blocked, so setting the new captions never reaches remoteFileEdited.
    const QSignalBlocker block(lvRemoteFiles);
    for (int i = lvRemoteFiles->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = lvRemoteFiles->topLevelItem(i);
        if (!item->isSelected())
            continue;
        item->setSelected(false);
        const QString old = item->text(0);
        // Names that the case change leaves unchanged are skipped. For example, upper turns
        // "Index.HTML" into "INDEX.HTML", but leaves "README" alone.
        const QString changed = upper ? old.toUpper() : old.toLower();
        if (old == changed)
            continue;
        if (engine()->renameOnServer(folder + old, folder + changed))
            item->setText(0, changed);
        else
            ShowInfoCountdown(BoxName(old) + QStringLiteral("  konnte nicht umbenannt werden"), QString(), 0);
    }
}

// ---------------------------------------------------------------- navigation

void TClientView::ActionRootExecute()
{
    QAction* self = w_.action(QStringLiteral("ActionRoot"));
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    if (tvServer->topLevelItemCount() == 0 || !engine())
        return;
    auto* root = TMyTreeView::Node(tvServer->topLevelItem(0));
    const QString serverRoot = engine()->connection().ServerRoot;
    // When the root caption with a trailing slash differs from the server root, the session moves
    // to the server root and the tree is rebuilt. Otherwise the tree collapses to its root, which
    // is then selected.
    if (AddTrailingSlash(root->text(0)) != serverRoot) {
        if (engine()->changeServerDir(serverRoot)) {
            self->setEnabled(true);
            ActionGetServerFirstDirExecute();
        }
        return;
    }
    tvServer->collapseAll();
    tvServer->clearSelection();
    root->setSelected(true);
    tvServer->setCurrentItem(root, 0, QItemSelectionModel::NoUpdate);
    root->setExpanded(true);
}

void TClientView::btnCdUpClick()
{
    if (tvServer->topLevelItemCount() == 0 || !engine())
        return;
    auto* root = TMyTreeView::Node(tvServer->topLevelItem(0));
    // Moves the session to the parent of the root, for example from "/www/site" to "/www", and
    // rebuilds the tree there.
    if (engine()->changeServerDir(parentPath(root->Path)))
        ActionGetServerFirstDirExecute();
}

void TClientView::Folgen1Click()
{
    // Toggles the menu check, enables following only in the client view, relabels the button, and
    // then follows once. That follow returns at once if following is now off.
    w_.Folgen1->setChecked(!w_.Folgen1->isChecked());
    const bool on = w_.Folgen1->isChecked();
    w_.action(QStringLiteral("ActionFollowMe"))->setEnabled(on && w_.IsClientView());
    btnFolgen->setText(on ? QStringLiteral("Ordner &folgt") : QStringLiteral("&Folgt nicht"));
    ActionFollowMeExecute();
}

void TClientView::ActionFollowMeExecute()
{
    QAction* self = w_.action(QStringLiteral("ActionFollowMe"));
    if (!self->isEnabled() || !w_.IsClientView() || !engine())
        return;
    self->setEnabled(false);
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    TMyTreeNode* node = SelectedServerNode();
    if (!node)
        return;
    const QString serverRoot = engine()->connection().ServerRoot;
    const QString path = AddTrailingSlash(node->Path);
    // Only folders inside the project's server folder have a local twin.
    if (!path.startsWith(serverRoot))
        return;
    // The part of the path after the server root is appended to the local root. For example, with
    // root "/www/", the node "/www/img/icons" maps to "img/icons" below the local root, and "/www"
    // maps to the local root itself.
    const QString local = AddTrailingSlash(w_.project().LocalRoot()) + node->Path.mid(serverRoot.size());
    const QString current = LocalFolder();
    // Paths are compared case-insensitively after cleaning, so an equal folder is not selected
    // again.
    if (QDir::cleanPath(local).compare(QDir::cleanPath(current), Qt::CaseInsensitive) == 0)
        return;
    if (SelectLocalFolder(local))
        ShellTree2->expand(ShellTree2->currentIndex());
}

// ---------------------------------------------------------------- folder information and menus

void TClientView::iFolderSizeClick()
{
    TMyTreeNode* node = SelectedServerNode();
    // The folder size is only requested when a folder is selected and a transfer engine exists.
    if (engine() && clienttools::needServerFolder(node))
        engine()->showFolderSize(node->Path);
}

void TClientView::iServerEigenschaftClick()
{
    TMyTreeNode* node = SelectedServerNode();
    if (!clienttools::needServerFolder(node))
        return;
    // The node's stored date and rights are shown in bold.
    ShowInfoMessage(QStringLiteral("Server-Pfad: <b>") + BoxName(node->Path) + QStringLiteral("</b>")
                    + QStringLiteral("\r\r") + QStringLiteral("Erstellt   : <b>") + BoxName(node->Date)
                    + QStringLiteral("</b>") + QStringLiteral("\r\r") + QStringLiteral("Attribute  : <b>")
                    + BoxName(node->Rights) + QStringLiteral("</b>"));
}

void TClientView::iServerDirExpandClick()
{
    if (TMyTreeNode* node = SelectedServerNode())
        node->setExpanded(!node->isExpanded());
}

void TClientView::PopupRemoteDirPopup(const QPoint& at)
{
    // The keyboard's menu key and the options button (point -1, -1 or 3, 3) keep the selection.
    const bool keep = at == QPoint(-1, -1) || at.x() == 3 || at.y() == 3;
    // Right-clicking an item makes it the only selected one. A click outside any item keeps the
    // selection.
    if (!keep)
        if (QTreeWidgetItem* item = tvServer->itemAt(at)) {
            tvServer->clearSelection();
            item->setSelected(true);
            tvServer->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
        }
    const QList<TMyTreeNode*> nodes = SelectedServerNodes();
    // Renaming, the size, and new folders need exactly one folder. Deleting needs at least one.
    const bool one = nodes.size() == 1;
    w_.action(QStringLiteral("ActionRenameFolder"))->setEnabled(one);
    iFolderSize->setEnabled(one);
    if (QAction* mk = w_.action(QStringLiteral("ActionmkDir")))
        mk->setEnabled(one);
    if (QAction* rm = w_.action(QStringLiteral("ActionrmDir")))
        rm->setEnabled(!nodes.isEmpty());
    TMyTreeNode* node = nodes.value(0);
    // Expanding is offered only for a node with children. The label reads "Reduzieren" when the
    // node is already expanded.
    iServerDirExpand->setEnabled(node && node->childCount() > 0);
    iServerDirExpand->setText(node && node->isExpanded() ? QStringLiteral("Reduzieren") : QStringLiteral("Erweitern"));
    tvServer->setFocus();
    const QPoint pos = keep ? QPoint(3, 3) : at;
    PopupRemoteDir->popup(tvServer->viewport()->mapToGlobal(pos));
}

void TClientView::PopupRemoteFilesPopup(const QPoint& at)
{
    const bool any = !lvRemoteFiles->selectedItems().isEmpty();
    for (const char* name : {"ActionDeleteFilesOnServer", "ActionClientDownload", "ActionAttributeFile",
                             "ActionRenameFile", "ActionViewIntern", "iResume"})
        if (QAction* a = w_.action(QLatin1String(name)))
            a->setEnabled(any);
    // The case submenu is visible only when Ctrl is held as the menu opens.
    if (QMenu* caseMenu = PopupRemoteFiles->findChild<QMenu*>(QStringLiteral("iCaseMenu")))
        caseMenu->menuAction()->setVisible(QApplication::keyboardModifiers() & Qt::ControlModifier);
    lvRemoteFiles->setFocus();
    const QPoint pos = at == QPoint(-1, -1) ? QPoint(3, 3) : at;
    PopupRemoteFiles->popup(lvRemoteFiles->viewport()->mapToGlobal(pos));
}
