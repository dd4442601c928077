/*
 * Lets the user choose folders under a homepage folder, and file names, that are left out of the
 * file list. TExclusionTree shows the folders and emits toggleRequested for a left click on a
 * node's icon or for Space. TAusschluss stores each node's state as an image value and an index
 * into FolderList in item data roles. On first show, the folders in FolderList mark matching tree
 * nodes and their subtrees as excluded; on Übernehmen FolderList is replaced by the topmost
 * excluded folders and unchecked names are dropped. Window bounds are kept in the ini file's
 * Exclude section.
 */
#include "dialogs/ExclusionEditor.h"

#include "platform/IniFile.h"
#include "projects/CommaText.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/UiServices.h"
#include "uikit/WindowBounds.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Exclude");
const QString kFoldersPage = QStringLiteral("Auszuschließende Ordner     ");
const QString kNamesPage = QStringLiteral("Auszuschließende Dateien    ");
// Item data roles on column 0: the node's image value and its index into FolderList.
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kFolderRole = Qt::UserRole + 2;
// Lower limit for the second column; the tree widens it when the auto-excluded text needs more
// room.
constexpr int kSecondColumnWidth = 230;

// CR LF of the texts as line breaks of the widgets.
QString lines(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QIcon folderIcon(bool excluded)
{
    const QIcon folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    if (!excluded)
        return folder;
    // Excluded folders get a red cross drawn over a 16×16 copy of the standard folder icon.
    QPixmap pixmap = folder.pixmap(16, 16);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(200, 0, 0), 2.5));
    painter.drawLine(QPointF(3, 3), QPointF(13, 13));
    painter.drawLine(QPointF(13, 3), QPointF(3, 13));
    return QIcon(pixmap);
}

void forEachDescendant(QTreeWidgetItem* node, const std::function<void(QTreeWidgetItem*)>& visit)
{
    // Depth-first, parents before their children; the start node itself is not visited. The
    // parent-first order is what lets Übernehmen skip folders inside an already chosen one.
    for (int i = 0; i < node->childCount(); ++i) {
        visit(node->child(i));
        forEachDescendant(node->child(i), visit);
    }
}

} // namespace

// ---------------------------------------------------------------- tree

TExclusionTree::TExclusionTree(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(2);
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setAllColumnsShowFocus(true);
    setUniformRowHeights(true);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    header()->setStretchLastSection(false);
    // The second column fits the auto-excluded text plus 16 px of padding, but is never narrower
    // than 230 px.
    setColumnWidth(1, std::max(kSecondColumnWidth, fontMetrics().horizontalAdvance(TAusschluss::AutoExcludedText()) + 16));
}

QRect TExclusionTree::iconRect(QTreeWidgetItem* item) const
{
    const QRect cell = visualRect(indexFromItem(item, 0));
    if (!cell.isValid())
        return {};
    // The hit area is the cell's left strip: the icon size plus a margin on each side. With a
    // margin of 2 and a 16 px icon, the strip is 20 px wide.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    const int size = iconSize().isValid() ? iconSize().width() : style()->pixelMetric(QStyle::PM_SmallIconSize);
    return QRect(cell.left(), cell.top(), size + 2 * margin, cell.height());
}

void TExclusionTree::mousePressEvent(QMouseEvent* event)
{
    // The item is taken at the press position before the base class handles the press.
    QTreeWidgetItem* item = itemAt(event->position().toPoint());
    // A right click selects the node too (the base class does so on every button).
    QTreeWidget::mousePressEvent(event);
    // Only a left click inside the icon strip toggles; clicks on the folder name just select.
    if (item && event->button() == Qt::LeftButton && iconRect(item).contains(event->position().toPoint()))
        emit toggleRequested(item);
}

void TExclusionTree::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space) {
        if (QTreeWidgetItem* item = currentItem())
            emit toggleRequested(item);
        // Space is consumed here and not passed on, so only the toggle happens.
        event->accept();
        return;
    }
    QTreeWidget::keyPressEvent(event);
}

void TExclusionTree::drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // After the normal row, grid lines are drawn: a vertical one just left of the second column
    // and a horizontal one at the row's bottom.
    QTreeWidget::drawRow(painter, option, index);
    painter->save();
    painter->setPen(palette().color(QPalette::Midlight));
    const int x = columnViewportPosition(1) - 1;
    painter->drawLine(x, option.rect.top(), x, option.rect.bottom());
    painter->drawLine(option.rect.left(), option.rect.bottom(), option.rect.right(), option.rect.bottom());
    painter->restore();
}

void TExclusionTree::resizeEvent(QResizeEvent* event)
{
    QTreeWidget::resizeEvent(event);
    // The folder column takes what the second column leaves.
    setColumnWidth(0, std::max(100, viewport()->width() - columnWidth(1)));
}

// ---------------------------------------------------------------- dialog

QString TAusschluss::AutoExcludedText()
{
    return QStringLiteral("Unterordner automatisch ausgeschlossen");
}

TAusschluss::TAusschluss(QWidget* owner, IniFile* ini) : QDialog(owner), ini_(ini)
{
    setObjectName(QStringLiteral("Ausschluss"));
    setWindowTitle(QStringLiteral("   Ausschluss verwalten"));
    setWindowFlags(windowFlags() | Qt::WindowMaximizeButtonHint);
    setSizeGripEnabled(true);
    setMinimumSize(541, 332);
    resize(620, 460);
    // HelpContext is exposed as a dynamic property on the dialog.
    setProperty("HelpContext", HelpContext);
    buildWidgets();
    // Saved bounds are applied after the widgets exist and after the default size, so they
    // override it.
    readPlacement();
    PageControl->setCurrentIndex(0);
    showExplanation();
}

TAusschluss::~TAusschluss() = default;

void TAusschluss::buildWidgets()
{
    // Each command is a window-wide QAction, so its shortcut works from any child. The push
    // buttons and the tree's context menu trigger the same actions.
    const auto act = [this](const QString& caption, const QKeySequence& key, void (TAusschluss::*handler)(),
                            const QString& hint = {}) {
        auto* a = new QAction(caption, this);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        a->setToolTip(hint.isEmpty() ? caption : hint);
        connect(a, &QAction::triggered, this, handler);
        addAction(a);
        return a;
    };
    Expand = act(QStringLiteral("Erweitern"), {}, &TAusschluss::ExpandExecute);
    Collapse = act(QStringLiteral("Reduzieren"), {}, &TAusschluss::CollapseExecute);
    aMarkRek = act(QStringLiteral("Alle markieren"), {}, &TAusschluss::aMarkRekExecute);
    aDemarkRek = act(QStringLiteral("Alle demarkieren"), {}, &TAusschluss::aDemarkRekExecute);
    Uebernehmen = act(QStringLiteral("Übernehmen"), QKeySequence(Qt::ALT | Qt::Key_F4), &TAusschluss::UebernehmenExecute,
                      QStringLiteral("Angaben übernehmen und Ausschlussverwaltung beenden"));
    Abbrechen = act(QStringLiteral("Abbrechen"), QKeySequence(Qt::ALT | Qt::Key_X), &TAusschluss::AbbrechenExecute,
                    QStringLiteral("Eingaben nicht übernehmen und Ausschlussverwaltung beenden"));
    aHilfe = act(QStringLiteral("Hilfe"), QKeySequence(Qt::Key_F1), &TAusschluss::aHilfeExecute);

    auto* layout = new QVBoxLayout(this);
    Explanation = new QPlainTextEdit;
    Explanation->setObjectName(QStringLiteral("Explanation"));
    Explanation->setReadOnly(true);
    // The explanation is read-only and takes no focus, so Tab skips it; its height fits three
    // lines of text.
    Explanation->setFocusPolicy(Qt::NoFocus);
    Explanation->setFrameShape(QFrame::NoFrame);
    Explanation->setFixedHeight(3 * fontMetrics().lineSpacing() + 10);
    Explanation->setStyleSheet(QStringLiteral("background: palette(window);"));
    layout->addWidget(Explanation);

    PageControl = new QTabWidget;
    PageControl->setObjectName(QStringLiteral("PageControl1"));
    // Folders
    auto* folders = new QWidget;
    auto* folderLayout = new QVBoxLayout(folders);
    auto* toolbar = new QToolBar;
    toolbar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addAction(Expand);
    toolbar->addAction(Collapse);
    toolbar->addSeparator();
    Root1 = new QCheckBox(QStringLiteral("Dateien im obersten Ordner (Root) ausschließen"));
    Root1->setObjectName(QStringLiteral("Root1"));
    Root1->setToolTip(lines("Nur für Anwender mit Multi-Domains sinnvoll.\r\nEs werden keine Dateien aus dem obersten\r\n"
                            "Ordner (Root) berücksichtigt. Alle Unterornder\r\nwerden davon unabhängig behandelt!"));
    toolbar->addWidget(Root1);
    folderLayout->addWidget(toolbar);
    Tree1 = new TExclusionTree;
    Tree1->setObjectName(QStringLiteral("Tree1"));
    auto* separator = new QAction(Tree1);
    separator->setSeparator(true);
    // Because the context-menu policy is ActionsContextMenu, these actions, with a separator, form
    // the tree's right-click menu.
    Tree1->addActions({Expand, Collapse, separator, aMarkRek, aDemarkRek});
    connect(Tree1, &TExclusionTree::toggleRequested, this, [this](QTreeWidgetItem* node) { ToggleNode(node); });
    // The root stays open.
    connect(Tree1, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* node) {
        // Any attempt to collapse the root reopens it at once.
        if (node == RootNode())
            Tree1->expandItem(node);
    });
    folderLayout->addWidget(Tree1, 1);
    PageControl->addTab(folders, kFoldersPage);
    // Names
    auto* names = new QWidget;
    auto* nameLayout = new QVBoxLayout(names);
    auto* entry = new QHBoxLayout;
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setToolTip(lines("Mehrere Namen können Semikolon getrennt eingegeben werden.\r\n"
                            "Beispiel: _neues.txt;_neues.bak"));
    Edit1->setContextMenuPolicy(Qt::NoContextMenu);
    // The filter below takes Return, Enter and Escape in this line before the dialog sees them.
    Edit1->installEventFilter(this);
    ToolButton12 = new QToolButton;
    ToolButton12->setObjectName(QStringLiteral("ToolButton12"));
    ToolButton12->setText(QStringLiteral("Name eintragen"));
    ToolButton12->setToolTip(QStringLiteral("Namen eintragen durch Klick "));
    connect(ToolButton12, &QToolButton::clicked, this, [this] { EditReturn(); });
    entry->addWidget(Edit1, 1);
    entry->addWidget(ToolButton12);
    nameLayout->addLayout(entry);
    lbNamen = new QListWidget;
    lbNamen->setObjectName(QStringLiteral("lbNamen"));
    nameLayout->addWidget(lbNamen, 1);
    PageControl->addTab(names, kNamesPage);
    connect(PageControl, &QTabWidget::currentChanged, this, [this] { showExplanation(); });
    layout->addWidget(PageControl, 1);

    auto* buttons = new QHBoxLayout;
    btnSpeichern = new QPushButton(QStringLiteral("Speichern"));
    btnSpeichern->setObjectName(QStringLiteral("btnSpeichern"));
    btnSpeichern->setToolTip(Uebernehmen->toolTip());
    btnAbbrechen = new QPushButton(QStringLiteral("Abbrechen"));
    btnAbbrechen->setObjectName(QStringLiteral("btnAbbrechen"));
    btnAbbrechen->setToolTip(Abbrechen->toolTip());
    // Neither button is a default button, so Return never closes the dialog through them.
    for (QPushButton* b : {btnSpeichern, btnAbbrechen}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
    // The buttons only trigger the actions, so a click and a shortcut run the same handler.
    connect(btnSpeichern, &QPushButton::clicked, Uebernehmen, &QAction::trigger);
    connect(btnAbbrechen, &QPushButton::clicked, Abbrechen, &QAction::trigger);
    buttons->addStretch(1);
    buttons->addWidget(btnSpeichern);
    buttons->addWidget(btnAbbrechen);
    layout->addLayout(buttons);
}

void TAusschluss::showExplanation()
{
    Explanation->setPlainText(
        PageControl->currentIndex() == 0
            ? lines("Wird ein Ordner markiert, werden alle Unterordner dieses Ordners ebenfalls nicht in der Dateiliste "
                    "berücksichtigt.")
            : lines("Geben Sie den Dateinamen ein, der nicht in der Dateiliste berücksichtigt werden soll.\r\n"
                    "Dieser Dateiname gilt in allen Ordnern. Wildcards sind erlaubt. (*.bak) Um einen Dateinamen "
                    "wieder zu berücksichtigen demarkieren Sie die Kontrollbox vor dem Namen."));
}

// ---------------------------------------------------------------- placement

void TAusschluss::readPlacement()
{
    // Without an ini file the default size set in the constructor stays.
    if (ini_)
        ApplyBounds(*this, ini_->readString(kSection, QStringLiteral("Bounds")).trimmed());
}

void TAusschluss::writePlacement()
{
    if (!ini_)
        return;
    ini_->writeString(kSection, QStringLiteral("Bounds"), BoundsOf(*this));
    ini_->updateFile();
}

void TAusschluss::done(int result)
{
    // done() is reached on accept, reject and closing the window, so the bounds are saved on every
    // way out.
    writePlacement();
    QDialog::done(result);
}

// ---------------------------------------------------------------- names

void TAusschluss::insertName(const QString& name, bool checked)
{
    int at = 0;
    // Linear search for the first entry that sorts after the name, ignoring case: with "a.txt" and
    // "c.txt" present, "B.txt" goes in at position 1.
    while (at < lbNamen->count() && lbNamen->item(at)->text().compare(name, Qt::CaseInsensitive) < 0)
        ++at;
    auto* item = new QListWidgetItem(name);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    // Every name entry is shown in red, checked or not.
    item->setForeground(QColor(200, 0, 0));
    lbNamen->insertItem(at, item);
}

void TAusschluss::SetNames(const QStringList& names)
{
    lbNamen->clear();
    // Names are de-duplicated ignoring case and all start unchecked; CheckName then checks the
    // ones that apply.
    for (const QString& n : SortedUniqueNoCase(names))
        insertName(n, false);
}

void TAusschluss::CheckName(const QString& name)
{
    // The comparison here is case-sensitive, unlike the duplicate check when typing a name.
    for (int i = 0; i < lbNamen->count(); ++i)
        if (lbNamen->item(i)->text() == name)
            lbNamen->item(i)->setCheckState(Qt::Checked);
}

QStringList TAusschluss::Names() const
{
    QStringList names;
    for (int i = 0; i < lbNamen->count(); ++i)
        names << lbNamen->item(i)->text();
    return names;
}

QStringList TAusschluss::CheckedNames() const
{
    QStringList names;
    for (int i = 0; i < lbNamen->count(); ++i)
        if (lbNamen->item(i)->checkState() == Qt::Checked)
            names << lbNamen->item(i)->text();
    return names;
}

void TAusschluss::EditReturn()
{
    QString text = Edit1->text().trimmed();
    // Semicolons become commas, so "_neues.txt;_neues.bak" splits into two names.
    text.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& raw : CommaTextToList(text)) {
        const QString name = raw.trimmed();
        if (name.isEmpty())
            continue;
        QListWidgetItem* found = nullptr;
        for (int i = 0; i < lbNamen->count() && !found; ++i)
            if (lbNamen->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
                found = lbNamen->item(i);
        // A name already listed in any letter case is only checked, not added twice; a new name is
        // inserted checked at its sorted place.
        if (found)
            found->setCheckState(Qt::Checked);
        else
            insertName(name, true);
    }
    Edit1->clear();
}

bool TAusschluss::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return or Enter adds the typed names instead of reaching the dialog, and Escape clears
        // the line instead of closing the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditReturn();
            return true;
        }
        if (key == Qt::Key_Escape) {
            Edit1->clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- tree

int TAusschluss::NodeImage(const QTreeWidgetItem* node)
{
    return node->data(0, kImageRole).toInt();
}

int TAusschluss::NodeFolder(const QTreeWidgetItem* node)
{
    return node->data(0, kFolderRole).toInt();
}

QTreeWidgetItem* TAusschluss::RootNode() const
{
    return Tree1->topLevelItem(0);
}

void TAusschluss::setImage(QTreeWidgetItem* node, int image)
{
    node->setData(0, kImageRole, image);
    node->setIcon(0, folderIcon(image == ImageExcluded));
}

int TAusschluss::folderPosition(const QString& folder, bool* known)
{
    // An exact match is looked up first, then a case-insensitive one. Only an unknown folder is
    // appended, so every tree node gets a valid index into FolderList and *known reports whether
    // the folder was listed before.
    int at = int(FolderList.indexOf(folder));
    if (at < 0)
        for (int i = 0; i < FolderList.size() && at < 0; ++i)
            if (FolderList[i].compare(folder, Qt::CaseInsensitive) == 0)
                at = i;
    *known = at >= 0;
    if (at < 0) {
        FolderList << folder;
        at = int(FolderList.size()) - 1;
    }
    return at;
}

void TAusschluss::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The tree is built on the first show only, so HomepageFolder and FolderList must be set
    // before the dialog is shown.
    if (!built_) {
        built_ = true;
        FormShow();
    }
}

void TAusschluss::FormShow()
{
    Tree1->clear();
    // Without a homepage folder the tree stays empty, and the actions that need a node do nothing.
    if (!HomepageFolder.isEmpty()) {
        const QString home = AddTrailingSlash(HomepageFolder);
        auto* root = new QTreeWidgetItem(Tree1, QStringList{home, QString()});
        bool known = false;
        root->setData(0, kFolderRole, folderPosition(home, &known));
        setImage(root, known ? ImageExcluded : ImageIncluded);
        addFolderNodes(root, home);
        if (known)
            SetNode(root, true);
        Tree1->expandItem(root);
    }
    PageControl->setCurrentIndex(0);
    showExplanation();
    Tree1->viewport()->update();
}

void TAusschluss::addFolderNodes(QTreeWidgetItem* parent, const QString& folder)
{
    // Hidden folders are not offered; folder links are never followed.
    const QStringList names = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                                     QDir::Name | QDir::IgnoreCase);
    for (const QString& name : names) {
        // Each child path ends in "/", so a listed folder path must end in a slash to match a
        // node.
        const QString path = AddTrailingSlash(folder) + name + QLatin1Char('/');
        auto* child = new QTreeWidgetItem(parent, QStringList{name, QString()});
        bool known = false;
        child->setData(0, kFolderRole, folderPosition(path, &known));
        setImage(child, known ? ImageExcluded : ImageIncluded);
        // The whole folder subtree is scanned at once when the dialog is first shown, one
        // directory read per folder.
        addFolderNodes(child, path);
        if (known)
            SetNode(child, true);
    }
}

void TAusschluss::UpdateNode(QTreeWidgetItem* node, bool excluded)
{
    // Only the descendants' texts change, not their images; their own choices stay visible under
    // an excluded parent.
    forEachDescendant(node, [&](QTreeWidgetItem* d) { d->setText(1, excluded ? AutoExcludedText() : QString()); });
    Tree1->viewport()->update();
}

void TAusschluss::SetNode(QTreeWidgetItem* node, bool excluded)
{
    // Images and texts of all descendants follow the given state, overwriting choices made on them
    // one by one.
    forEachDescendant(node, [&](QTreeWidgetItem* d) {
        setImage(d, excluded ? ImageExcluded : ImageIncluded);
        d->setText(1, excluded ? AutoExcludedText() : QString());
    });
    Tree1->viewport()->update();
}

void TAusschluss::ToggleNode(QTreeWidgetItem* node)
{
    if (!node)
        return;
    // Any image other than ImageExcluded counts as included, so the toggle always produces one of
    // the two values.
    const bool excluded = NodeImage(node) != ImageExcluded;
    setImage(node, excluded ? ImageExcluded : ImageIncluded);
    UpdateNode(node, excluded);
}

void TAusschluss::ExpandExecute()
{
    // Without a selection, the root is selected and expanded as a whole.
    if (!Tree1->currentItem() && RootNode())
        Tree1->setCurrentItem(RootNode());
    if (QTreeWidgetItem* node = Tree1->currentItem())
        Tree1->expandRecursively(Tree1->indexFromItem(node));
}

void TAusschluss::CollapseExecute()
{
    QTreeWidgetItem* node = Tree1->currentItem();
    if (!node)
        return;
    node->setExpanded(false);
    forEachDescendant(node, [](QTreeWidgetItem* d) { d->setExpanded(false); });
    // Collapsing the root's branch leaves the root itself open.
    if (node == RootNode())
        Tree1->expandItem(node);
}

void TAusschluss::markBranch(bool excluded)
{
    if (QTreeWidgetItem* node = Tree1->currentItem()) {
        // Unlike a toggle, the branch action sets the node and all its descendants to the same
        // image.
        setImage(node, excluded ? ImageExcluded : ImageIncluded);
        SetNode(node, excluded);
    }
}

void TAusschluss::aMarkRekExecute()
{
    markBranch(true);
}

void TAusschluss::aDemarkRekExecute()
{
    markBranch(false);
}

// ---------------------------------------------------------------- ending

void TAusschluss::UebernehmenExecute()
{
    // Names still in the entry line are taken over first, so typed text is not lost by leaving
    // without Return.
    EditReturn();
    QTreeWidgetItem* root = RootNode();
    const bool rootExcluded = root && NodeImage(root) == ImageExcluded;
    // An excluded root needs confirmation; declining leaves the dialog open with nothing changed.
    if (rootExcluded
        && !AskConfirmation(QStringLiteral("Sie haben den obersten Ordner (root) markiert.,\rDadurch werden <b>alle "
                                           "Dateien</b> ausgeschlossen!\r\rMöchten Sie diese Einstellung übernehmen?")))
        return;
    QStringList chosen;
    if (rootExcluded) {
        chosen << FolderList.value(NodeFolder(root));
    } else if (root) {
        const auto visit = [&](QTreeWidgetItem* node) {
            if (NodeImage(node) != ImageExcluded)
                return;
            const QString folder = FolderList.value(NodeFolder(node));
            // startsWith is case-sensitive and relies on paths ending in "/": with "/home/a/"
            // chosen, "/home/a/b/" is skipped, but "/home/ab/" is still added.
            if (std::none_of(chosen.cbegin(), chosen.cend(), [&](const QString& f) { return folder.startsWith(f); }))
                chosen << folder;
        };
        forEachDescendant(root, visit);
    }
    // From here FolderList holds only the chosen folders; the indices stored on the nodes refer to
    // the list as it was before.
    FolderList = chosen;
    // Runs backwards so that removing an item does not shift the ones still to be checked;
    // afterwards Names() returns the checked names only.
    for (int i = lbNamen->count() - 1; i >= 0; --i)
        if (lbNamen->item(i)->checkState() != Qt::Checked)
            delete lbNamen->takeItem(i);
    accept();
}

void TAusschluss::AbbrechenExecute()
{
    reject();
}

void TAusschluss::aHilfeExecute()
{
    // The help file is expected in the program folder; if it is missing, only a notice is shown.
    const QString help = ProgramFolder() + QStringLiteral("FTPFennoxer.chm");
    if (!QFileInfo::exists(help)) {
        ShowInfoCountdown(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"), QString(), 0);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(help));
}
