// The folder panel of the folder view: the folders below the local root as
// a tree, read from disk one level at a time. Excluded folders are drawn in
// red; a click on a folder selects the first list entry of that folder.

#include "mainwindow/MainWindow.h"

#include "projects/FileListModel.h"
#include "uikit/ListViewGroups.h"

#include <QApplication>
#include <QDirIterator>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Per-node data: the folder image (included or excluded) and whether the folder has sub-folders on
// disk.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kHasChildrenRole = Qt::UserRole + 2;

// The sub-folders of a folder as they are read for the tree: every entry
// that is a folder (hidden ones too); links to folders are never followed,
// as the scan does not follow them either.
QStringList subFolders(const QString& folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks,
                                  QDir::Name | QDir::IgnoreCase);
}

// Stops at the first sub-folder found instead of listing them all; it gives true when there is at
// least one.
bool hasSubFolders(const QString& folder)
{
    QDirIterator it(folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    return it.hasNext();
}

void setNodeState(QTreeWidgetItem* node, int image, bool hasChildren)
{
    node->setData(0, kImageRole, image);
    // Excluded folders are drawn in red; the other images use the default brush.
    node->setForeground(0, image == TForm1::FolderImageExcluded ? QBrush(Qt::red) : QBrush());
    node->setData(0, kHasChildrenRole, hasChildren);
    // The expand mark is shown from what is on disk, so a node can show it before its children
    // have been read.
    node->setChildIndicatorPolicy(hasChildren ? QTreeWidgetItem::ShowIndicator
                                              : QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

} // namespace

void TForm1::buildFolderPanel()
{
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    hpOrdnerTree = panel;
    hpOrdnerTree->setObjectName(QStringLiteral("hpOrdnerTree"));
    auto* layout = new QVBoxLayout(hpOrdnerTree);
    layout->setContentsMargins(2, 2, 2, 2);
    auto* head = new QHBoxLayout;
    hpOrdnerTreeCaption = new QLabel(QStringLiteral("Ordner"));
    hpOrdnerTreeCaption->setObjectName(QStringLiteral("hpOrdnerTreeCaption"));
    head->addWidget(hpOrdnerTreeCaption, 1);
    hpOrdnerTreeClose = new QToolButton;
    hpOrdnerTreeClose->setAutoRaise(true);
    hpOrdnerTreeClose->setText(QStringLiteral("×"));
    hpOrdnerTreeClose->setToolTip(QStringLiteral("Ordner Ansicht beenden"));
    hpOrdnerTreeClose->setStatusTip(QStringLiteral("Ordner Ansicht beenden"));
    hpOrdnerTreeClose->setObjectName(QStringLiteral("hpOrdnerTreeClose"));
    head->addWidget(hpOrdnerTreeClose);
    layout->addLayout(head);
    OrdnerTree = new QTreeWidget;
    OrdnerTree->setObjectName(QStringLiteral("OrdnerTree"));
    OrdnerTree->setHeaderHidden(true);
    OrdnerTree->setColumnCount(1);
    OrdnerTree->setRootIsDecorated(false);
    OrdnerTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    OrdnerTree->setSelectionMode(QAbstractItemView::SingleSelection);
    // The selection stays visible while the tree has no focus.
    QPalette palette = OrdnerTree->palette();
    for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
        palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
    OrdnerTree->setPalette(palette);
    layout->addWidget(OrdnerTree, 1);
    hpOrdnerTree->setMinimumHeight(120);
    hpOrdnerTree->hide();
    connect(hpOrdnerTreeClose, &QToolButton::clicked, this,
            [this] { DoGruppenClick(popAnsichten->actions().value(0)); });
    // Mouse events in the tree's viewport go to the window's event filter.
    OrdnerTree->viewport()->installEventFilter(this);
    // A folder opened with the keyboard is read like a clicked one.
    connect(OrdnerTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* node) {
        if (FolderNodeHasChildren(node) && node->childCount() == 0)
            FillFolderNode(node, FolderTreeLocalFolder(node));
    });
}

int TForm1::FolderNodeImage(const QTreeWidgetItem* node)
{
    return node->data(0, kImageRole).toInt();
}

bool TForm1::FolderNodeHasChildren(const QTreeWidgetItem* node)
{
    return node->data(0, kHasChildrenRole).toBool();
}

QString TForm1::FolderTreePath(const QTreeWidgetItem* node)
{
    QStringList parts;
    // Collects the names of every node below the top-level node; the top-level "\" itself adds
    // nothing. For example, b under a gives "\a\b", and the top node gives "\".
    for (const QTreeWidgetItem* n = node; n && n->parent(); n = n->parent())
        parts.prepend(n->text(0));
    return QLatin1Char('\\') + parts.join(QLatin1Char('\\'));
}

QString TForm1::FolderTreeLocalFolder(const QTreeWidgetItem* node) const
{
    QString path = FolderTreePath(node);
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString root = project_.LocalRoot();
    if (path == QLatin1String("/"))
        return root;
    // The root's last character, its closing slash, is dropped before the path is joined; for
    // example, root "C:/site/" with "/a/b" gives "C:/site/a/b/".
    return root.left(root.size() - 1) + path + QLatin1Char('/');
}

QString TForm1::FolderTreeListKey(const QTreeWidgetItem* node)
{
    const QString path = FolderTreePath(node);
    // Builds the same form FileList::FolderKey gives: "..\" for the top node and, for example,
    // "..\a\b\" for "\a\b".
    return path == QLatin1String("\\") ? QStringLiteral("..\\") : QStringLiteral("..") + path + QLatin1Char('\\');
}

void TForm1::RebuildFolderTree()
{
    // A hidden panel is not rebuilt, and a rebuild already running is not started again.
    if (folderTreeRebuilding_ || !OrdnerTree || hpOrdnerTree->isHidden())
        return;
    folderTreeRebuilding_ = true;
    OrdnerTree->setUpdatesEnabled(false);
    const auto done = qScopeGuard([this] {
        OrdnerTree->setUpdatesEnabled(true);
        folderTreeRebuilding_ = false;
    });
    OrdnerTree->clear();
    hpOrdnerTreeCaption->setText(QStringLiteral("Ordner"));
    const QString root = project_.LocalRoot();
    if (!root.isEmpty()) {
        auto* node = new QTreeWidgetItem(OrdnerTree, QStringList{QStringLiteral("\\")});
        node->setIcon(0, standardIcon(QStyle::SP_DirIcon));
        setNodeState(node, FolderImageIncluded, true);
        // Only the first level is read now; deeper levels are read when a node is opened or
        // clicked.
        FillFolderNode(node, root);
        if (node->childCount() == 0)
            setNodeState(node, FolderImageIncluded, false);
    }
    if (QTreeWidgetItem* first = OrdnerTree->topLevelItem(0)) {
        OrdnerTree->setCurrentItem(first);
        first->setExpanded(true);
    }
}

void TForm1::FillFolderNode(QTreeWidgetItem* node, const QString& folder)
{
    // A fill already running is not started again.
    if (folderNodeFilling_ || !node)
        return;
    folderNodeFilling_ = true;
    const auto done = qScopeGuard([this] { folderNodeFilling_ = false; });
    const QIcon icon = standardIcon(QStyle::SP_DirIcon);
    const int parentImage = FolderNodeImage(node);
    const QStringList& excluded = project_.ExcludedFolders();
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    for (const QString& name : subFolders(base)) {
        const QString path = base + name + QLatin1Char('/');
        auto* child = new QTreeWidgetItem(node, QStringList{name});
        child->setIcon(0, icon);
        // A child takes its parent's image, so every folder below an excluded one is excluded too.
        // An included child becomes excluded when its path with a trailing slash is in the
        // excluded list, compared without regard to case.
        int image = parentImage;
        if (image == FolderImageIncluded && excluded.contains(path, Qt::CaseInsensitive))
            image = FolderImageExcluded;
        // Each child is checked for its own sub-folders so its expand mark is right before it is
        // read.
        setNodeState(child, image, hasSubFolders(path));
    }
}

void TForm1::OrdnerTreeMouseDown(const QPoint& at)
{
    QTreeWidgetItem* node = OrdnerTree->itemAt(at);
    if (!node)
        return;
    OrdnerTree->setCurrentItem(node);
    const bool excluded = FolderNodeImage(node) == FolderImageExcluded;
    hpOrdnerTreeCaption->setText(excluded ? QStringLiteral("Ordner ist ausgeschlossen") : QStringLiteral("Ordner"));
    // A node not read yet is filled on the click; if no sub-folders turn up, it loses its expand
    // mark.
    if (FolderNodeHasChildren(node) && node->childCount() == 0) {
        FillFolderNode(node, FolderTreeLocalFolder(node));
        if (node->childCount() == 0)
            setNodeState(node, FolderNodeImage(node), false);
    }
    // Excluded folders select nothing in the list.
    if (excluded)
        return;
    const QString key = FolderTreeListKey(node);
    // Only the first entry whose folder key matches is selected, then the loop stops.
    for (int row = 0; row < fileList_.Count(); ++row) {
        if (FileList::FolderKey(fileList_.Entry(row).Caption) != key)
            continue;
        SelectEntries({row});
        const QModelIndex shown = DateienList->proxy()->mapFromSource(fileModel_->index(row, 0));
        if (shown.isValid()) {
            // setCurrentIndex can change the selection through the view's selection command, so
            // the entry is selected again after it.
            Dateien->setCurrentIndex(shown);
            SelectEntries({row});
            Dateien->scrollTo(shown);
        }
        // The list takes focus even when the entry is not shown in the current view.
        Dateien->setFocus();
        break;
    }
}
