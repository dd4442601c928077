// The local side of the two-pane client: the folder tree ShellTree2, the
// file list lvLokalFiles with its commands, and the sort rule both file
// lists share.
#include "mainwindow/ClientView.h"
#include "mainwindow/ClientCommandTools.h"

#include "mainwindow/MainWindow.h"
#include "platform/GermanFormat.h"
#include "projects/BoxText.h"
#include "projects/GeneralTools.h"
#include "projects/UiServices.h"
#include "uikit/ReadableColumns.h"
#include "uikit/ServerTree.h"
#include "uikit/UiTools.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMenu>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Built once on the first call and then reused. It compares by German collation, case-sensitively,
// and both the name and the size comparisons go through it, so the local and server lists order
// text the same way.
const QCollator& localeCollator()
{
    static const QCollator collator = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

// This reduces any comparison result to -1, 0 or 1. The descending flip in CompareClientItems then
// only ever negates one of these three values, and the sort sees only the sign.
int sign(int v)
{
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

// A name the user types for a file or folder: one entry of its folder.
bool isPlainName(const QString& name)
{
    // A name fails if it is empty, is "." or "..", or holds a slash, a backslash, a NUL, a CR or
    // an LF. A name that passes therefore stays one entry of the current folder. For example,
    // "a/b" and "x\r" are rejected, while "a b.txt" is accepted.
    return !(name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
             || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name.contains(QChar(0))
             || name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')));
}

} // namespace

// Returns a negative, zero or positive value for sorting either list, and flips the sign when
// descending is set. Column 0 compares names by collation, and column 1 leaves the comparison to
// CompareDateTexts. Any other column, such as the server's "Attribute" column 3, compares as
// equal.
int CompareClientItems(const QTreeWidgetItem& a, const QTreeWidgetItem& b, int column, bool descending)
{
    int result = 0;
    switch (column) {
    case 0: result = sign(localeCollator().compare(a.text(0), b.text(0))); break;
    case 1: result = sign(CompareDateTexts(a.text(1), b.text(1))); break;
    case 2: {
        const QString x = a.text(2), y = b.text(2);
        // Size texts are compared by length first and only then by collation. This orders
        // thousands-grouped numbers numerically: "999" has 3 characters and "1.000" has 5, so
        // "999" sorts first even though '9' collates after '1'.
        if (x.size() != y.size())
            result = x.size() < y.size() ? -1 : 1;
        else
            result = sign(localeCollator().compare(x, y));
        break;
    }
    // A result of 0 for every pair makes the stable sort keep the current order.
    default: break;
    }
    return descending ? -result : result;
}

// Sorts the top-level rows by taking them all out of the widget, sorting the pointers and adding
// them back. Repainting is switched off during the move and then set back to whatever state it had
// before.
void SortClientList(QTreeWidget& list, int column, bool descending)
{
    const int n = list.topLevelItemCount();
    // With zero or one row there is nothing to reorder.
    if (n < 2)
        return;
    const bool updates = list.updatesEnabled();
    list.setUpdatesEnabled(false);
    QList<QTreeWidgetItem*> items;
    items.reserve(n);
    // Taking rows from the end keeps the lower indices valid while rows are removed. Prepending
    // restores the shown order: for n = 3 the list becomes [c], then [b, c], then [a, b, c].
    for (int i = n - 1; i >= 0; --i)
        items.prepend(list.takeTopLevelItem(i));
    // The sort is stable, so rows that compare equal keep their previous order. The last sort
    // therefore acts as a tie-breaker for the new one.
    std::stable_sort(items.begin(), items.end(), [&](const QTreeWidgetItem* x, const QTreeWidgetItem* y) {
        return CompareClientItems(*x, *y, column, descending) < 0;
    });
    list.addTopLevelItems(items);
    list.setUpdatesEnabled(updates);
}

// Creates an unparented file list with the given columns. The header of column 1 is centred,
// column 2 is right-aligned, and column 3, if present, is centred. Editing is only started from
// code, and rows can be dragged. The caller places the widget in a layout.
QTreeWidget* NewClientFileList(const QString& name, const QStringList& columns, const QList<int>& widths,
                               const QString& dateSample)
{
    auto* list = new QTreeWidget;
    list->setObjectName(name);
    list->setColumnCount(int(columns.size()));
    list->setHeaderLabels(columns);
    list->headerItem()->setTextAlignment(1, Qt::AlignCenter);
    list->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    if (columns.size() > 3)
        list->headerItem()->setTextAlignment(3, Qt::AlignCenter);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    FitListRowsToFont(list);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setDragEnabled(true);
    list->header()->setSectionsClickable(true);
    // The loop starts at 1 because the width of the name column is left to KeepNameColumnReadable,
    // so widths[0] is not used.
    for (int c = 1; c < widths.size(); ++c)
        list->setColumnWidth(c, widths[c]);
    // The date column as wide as a date text in the font in use.
    list->setColumnWidth(1, qMax(widths.value(1), list->fontMetrics().horizontalAdvance(dateSample) + 16));
    // The names get their width first; dates and sizes scroll in a narrow pane.
    KeepNameColumnReadable(*list);
    return list;
}

void TClientView::buildLocalPane()
{
    // The model lists folders and drives but no files. An empty root path makes it start at the
    // top of the file system, which is the drive list on Windows.
    shellModel = new QFileSystemModel(this);
    shellModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    shellModel->setNameFilterDisables(false);
    shellModel->setRootPath(QString());
    // Renaming happens only through "Ordner erstellen" (its in-place edit).
    shellModel->setReadOnly(false);
    ShellTree2 = new QTreeView;
    ShellTree2->setObjectName(QStringLiteral("ShellTree2"));
    ShellTree2->setModel(shellModel);
    // Only the name column stays visible. The model's other columns are hidden.
    for (int c = 1; c < shellModel->columnCount(); ++c)
        ShellTree2->hideColumn(c);
    ShellTree2->setHeaderHidden(true);
    ShellTree2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ShellTree2->setContextMenuPolicy(Qt::CustomContextMenu);
    ShellTree2->setToolTip(QStringLiteral("Mit der rechten Maustaste Menü aufrufen"));
    ShellTree2->setEnabled(false);
    static_cast<QVBoxLayout*>(acp5->layout())->addWidget(ShellTree2, 1);
    // Fills the file list for the current folder, but only while the client view is active. It is
    // shared by the current-change and double-click connections.
    const auto changed = [this] {
        if (w_.IsClientView())
            ClientAktualisiereLokalenOrdner();
    };
    connect(ShellTree2->selectionModel(), &QItemSelectionModel::currentChanged, this, changed);
    // The model reads folders in the background. After each folder has loaded, the current entry
    // is scrolled into view again, so a folder selected before its parents were read still becomes
    // visible.
    connect(shellModel, &QFileSystemModel::directoryLoaded, this, [this] { ShellTree2->scrollTo(ShellTree2->currentIndex()); });
    connect(ShellTree2, &QTreeView::doubleClicked, this, changed);

    lvLokalFiles = NewClientFileList(QStringLiteral("lvLokalFiles"),
                                     {QStringLiteral("Datei"), QStringLiteral("Datum"), QStringLiteral("Größe")},
                                     {0, 116, 116}, QStringLiteral("00.00.0000-00:00:00"));
    acp2->layout()->addWidget(lvLokalFiles);
    // Holding Ctrl while clicking a header sorts the server list by the same column as well.
    connect(lvLokalFiles->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        lvLokalFilesColumnClick(column, QApplication::keyboardModifiers() & Qt::ControlModifier);
    });
    // Only edits of the name column matter. Filling the list happens with signals blocked, so
    // adding rows never reaches localFileEdited.
    connect(lvLokalFiles, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
        if (column == 0)
            localFileEdited(item);
    });
    connect(lvLokalFiles, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (item)
            w_.ViewLocalFile(LocalFolder(), item->text(0));
    });
    // The main window receives the same widget pointer.
    w_.lvLokalFiles = lvLokalFiles;
    for (QWidget* pane : {static_cast<QWidget*>(ShellTree2), static_cast<QWidget*>(lvLokalFiles)})
        pane->installEventFilter(this);
}

QString TClientView::LocalFolder() const
{
    const QModelIndex index = ShellTree2->currentIndex();
    // Gives an empty string when the tree has no current entry. Callers treat that as "no folder".
    return index.isValid() ? shellModel->filePath(index) : QString();
}

QStringList TClientView::SelectedLocalFiles() const
{
    QStringList out;
    for (int i = 0; i < lvLokalFiles->topLevelItemCount(); ++i)
        if (lvLokalFiles->topLevelItem(i)->isSelected())
            out << lvLokalFiles->topLevelItem(i)->text(0);
    return out;
}

bool TClientView::SelectLocalFolder(const QString& path)
{
    // Returns false for an empty path, a path that is not an existing folder, or a path the model
    // has no index for.
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return false;
    // The path is made absolute and cleaned first, so "C:/x/../y" looks up the model entry for
    // "C:/y". Making the index current fires currentChanged, which refills the file list.
    const QModelIndex index = shellModel->index(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    if (!index.isValid())
        return false;
    ShellTree2->setCurrentIndex(index);
    ShellTree2->scrollTo(index);
    return true;
}

void TClientView::RefreshLocalTree()
{
    // A fresh model reads the folders again; the selected folder stays.
    const QString current = LocalFolder();
    // A new model is made because it reads the folders again, and it copies the old filter. The
    // old model is only deleted later, after the view has switched to the new one.
    auto* fresh = new QFileSystemModel(this);
    fresh->setFilter(shellModel->filter());
    fresh->setRootPath(QString());
    fresh->setReadOnly(false);
    QFileSystemModel* old = shellModel;
    shellModel = fresh;
    // setModel gives the view a new selection model. The connections to the new model and to its
    // selection model are therefore made again here, while the view's own doubleClicked connection
    // carries over.
    ShellTree2->setModel(fresh);
    connect(fresh, &QFileSystemModel::directoryLoaded, this, [this] { ShellTree2->scrollTo(ShellTree2->currentIndex()); });
    for (int c = 1; c < fresh->columnCount(); ++c)
        ShellTree2->hideColumn(c);
    connect(ShellTree2->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
        if (w_.IsClientView())
            ClientAktualisiereLokalenOrdner();
    });
    // deleteLater defers the deletion to the event loop, so nothing still running in this event
    // uses a deleted model.
    old->deleteLater();
    // If the previously selected folder no longer exists, the temp folder is selected instead. If
    // no folder was selected, none is selected now.
    if (!current.isEmpty() && !SelectLocalFolder(current))
        SelectLocalFolder(QDir::tempPath());
}

// Rebuilds the local file list from the current folder and records that folder in w_.LokalFolder.
// filling_ makes nested calls return at once. The scope guard switches repainting back on and
// clears filling_ on every way out.
void TClientView::ClientAktualisiereLokalenOrdner()
{
    if (filling_)
        return;
    filling_ = true;
    const QString folder = LocalFolder();
    w_.LokalFolder = folder;
    lvLokalFiles->setUpdatesEnabled(false);
    // Blocking the list's signals keeps clear() and the new rows from reaching itemChanged and
    // localFileEdited.
    const QSignalBlocker block(lvLokalFiles);
    const auto done = qScopeGuard([this] {
        lvLokalFiles->setUpdatesEnabled(true);
        filling_ = false;
    });
    lvLokalFiles->clear();
    if (!folder.isEmpty()) {
        // One icon provider is kept for the program's lifetime, and every file gets the same
        // generic file icon.
        static QFileIconProvider icons;
        // Files, including hidden and system files, are read without folders, sorted
        // case-insensitively by name. They are then re-sorted by the chosen column further down.
        const QFileInfoList files =
            QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name | QDir::IgnoreCase);
        QList<QTreeWidgetItem*> items;
        items.reserve(files.size());
        for (const QFileInfo& info : files) {
            // Folders are shown only in the tree, never in this list.
            if (info.isDir())
                continue;
            auto* item = new QTreeWidgetItem;
            item->setText(0, info.fileName());
            item->setText(1, DateTimeToText(info.lastModified()));
            // Sizes get German thousands separators, whose length-then-collation order the size
            // comparison relies on.
            item->setText(2, german::thousands(info.size()));
            item->setTextAlignment(1, Qt::AlignCenter);
            item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
            item->setIcon(0, icons.icon(QFileIconProvider::File));
            // Rows are editable so that ActionLokalFileRenameExecute can open the in-place editor,
            // and draggable so files can be dragged out of the list.
            item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled);
            items << item;
        }
        lvLokalFiles->addTopLevelItems(items);
    }
    // Sorts by the local sort column and the shared direction, which is the same flag the server
    // list uses.
    if (lvLokalFiles->topLevelItemCount() > 1)
        SortClientList(*lvLokalFiles, LokalSortColumn, w_.SortDescending);
    // The header shows the number of files, for example "Lokale Dateien    12".
    lvLokalFiles->headerItem()->setText(
        0, QStringLiteral("Lokale Dateien    ") + QString::number(lvLokalFiles->topLevelItemCount()));
    UpdateSelectionActions();
}

// Clicking the current sort column again flips the shared direction. Clicking another column keeps
// the direction and changes only the column. With Ctrl held in the client view, the server list is
// sorted the same way.
void TClientView::lvLokalFilesColumnClick(int column, bool ctrl)
{
    if (column == LokalSortColumn)
        w_.SortDescending = !w_.SortDescending;
    LokalSortColumn = column;
    TForm1::SetSortArrow(lvLokalFiles->header(), column, w_.SortDescending);
    SortClientList(*lvLokalFiles, column, w_.SortDescending);
    if (ctrl && w_.IsClientView()) {
        RemoteSortColumn = column;
        TForm1::SetSortArrow(lvRemoteFiles->header(), column, w_.SortDescending);
        SortClientList(*lvRemoteFiles, column, w_.SortDescending);
    }
}

// Starts renaming, but only when exactly one file is selected. The old name is stored in UserRole
// with signals blocked, so setData itself does not trigger localFileEdited. The stored name marks
// the edit as one this command started.
void TClientView::ActionLokalFileRenameExecute()
{
    const QList<QTreeWidgetItem*> selected = lvLokalFiles->selectedItems();
    if (selected.size() != 1) {
        ShowInfoCountdown(clienttools::kOneFileOnly, QString(), 0);
        return;
    }
    QTreeWidgetItem* item = selected.first();
    {
        const QSignalBlocker block(lvLokalFiles);
        item->setData(0, Qt::UserRole, item->text(0));
    }
    lvLokalFiles->setFocus();
    lvLokalFiles->editItem(item, 0);
}

void TClientView::localFileEdited(QTreeWidgetItem* item)
{
    // editGuard_ turns off all handling of edits.
    if (editGuard_ || !item)
        return;
    const QString old = item->data(0, Qt::UserRole).toString();
    const QString text = item->text(0);
    // With no stored old name, the change did not come from the rename command and is ignored.
    if (old.isEmpty())
        return;
    // Sets the caption and clears the stored old name with signals blocked, so later changes to
    // the row are ignored until the next rename.
    const auto restore = [&](const QString& caption) {
        const QSignalBlocker block(lvLokalFiles);
        item->setText(0, caption);
        item->setData(0, Qt::UserRole, QVariant());
    };
    // An empty name or an unchanged name just puts the old caption back.
    if (text.isEmpty() || text == old) {
        restore(old);
        return;
    }
    const QString folder = QDir(LocalFolder()).absolutePath() + QLatin1Char('/');
    // The new name must be one plain entry and must not already exist. For example, in folder
    // /home/u, renaming "a.txt" to "b.txt" moves /home/u/a.txt to /home/u/b.txt. Any failure
    // restores the old caption and reports it.
    if (!isPlainName(text) || QFileInfo::exists(folder + text) || !QFile::rename(folder + old, folder + text)) {
        restore(old);
        ShowInfoCountdown(BoxName(old) + QStringLiteral("  konnte nicht umbenannt werden"), QString(), 0);
        return;
    }
    restore(text);
}

void TClientView::ActionOrdnerLokalNeuExecute()
{
    // Without a current local folder there is nowhere to create the new folder.
    const QString folder = LocalFolder();
    if (folder.isEmpty())
        return;
    QString name = QStringLiteral("Neuer Ordner");
    // Tries "Neuer Ordner", then "Neuer Ordner (2)", "Neuer Ordner (3)" and so on, until a name is
    // free in the folder.
    for (int n = 2; QFileInfo::exists(folder + QLatin1Char('/') + name); ++n)
        name = QStringLiteral("Neuer Ordner (%1)").arg(n);
    if (!QDir(folder).mkdir(name)) {
        ShowErrorMessage(QStringLiteral("Der Ordner konnte nicht erstellt werden:\r")
                         + BoxName(folder + QLatin1Char('/') + name));
        return;
    }
    // If the model already has an entry for the new folder, it is selected and opened for in-place
    // renaming through the writable model. If the entry is not there yet, the folder is still
    // created but no edit starts.
    const QModelIndex index = shellModel->index(folder + QLatin1Char('/') + name);
    if (index.isValid()) {
        ShellTree2->setCurrentIndex(index);
        ShellTree2->scrollTo(index);
        ShellTree2->setFocus();
        ShellTree2->edit(index);
    }
}

void TClientView::iClientOpenFolderClick()
{
    const QList<QTreeWidgetItem*> selected = lvLokalFiles->selectedItems();
    // Needs at least one selected file. Only the first selected file is shown in the system's file
    // manager.
    if (selected.isEmpty()) {
        ShowInfoCountdown(clienttools::kOneFileOnly, QString(), 0);
        return;
    }
    SelectInExplorer(QDir(LocalFolder()).filePath(selected.first()->text(0)));
}

void TClientView::PopupClientPopup(const QPoint& at)
{
    lvLokalFiles->setFocus();
    // The commands that act on the selection are enabled only while at least one local file is
    // selected.
    const bool any = !lvLokalFiles->selectedItems().isEmpty();
    for (const char* name : {"ActionClientUploadFile", "ActionDeleteLokal", "iViewI", "iAppend"})
        if (QAction* a = w_.action(QLatin1String(name)))
            a->setEnabled(any);
    iClientOpenFolder->setEnabled(any);
    // A point of (-1, -1) is replaced by (3, 3), so the menu opens near the top left corner of the
    // list.
    const QPoint pos = at == QPoint(-1, -1) ? QPoint(3, 3) : at;
    PopupClient->popup(lvLokalFiles->viewport()->mapToGlobal(pos));
}

void TClientView::popUpShellTree2Popup(const QPoint& at)
{
    ShellTree2->setFocus();
    // The same (-1, -1) rule as in PopupClientPopup places the tree's menu near its top left
    // corner.
    const QPoint pos = at == QPoint(-1, -1) ? QPoint(3, 3) : at;
    popUpShellTree2->popup(ShellTree2->viewport()->mapToGlobal(pos));
}
