// The file list's commands in the window: the context menu "popDateiListe",
// the selection walk of the entry commands, sorting by the column headers,
// the views (plain, tasks, folders, stack), the stack panel with its batch
// actions, and dragging entries onto a task group or onto the stack.

#include "mainwindow/MainWindow.h"

#include "dialogs/ModalAnswers.h"
#include "platform/Shell.h"
#include "projects/LocalFiles.h"
#include "transfer/TransferEngine.h"
#include "projects/FileListModel.h"
#include "uikit/ListViewGroups.h"
#include "uikit/UiTools.h"

#include <QAction>
#include <QActionGroup>
#include <QCommandLinkButton>
#include <QCursor>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QScopeGuard>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// The list proxy reads each entry's group under GroupIdRole, so the model must use that same role
// for groups; if the two ever differ, the build fails here instead of every entry losing its
// group.
static_assert(FileListModel::GroupRole == GroupIdRole, "the file list gives its groups under the groups' role");

namespace {

// Caption of the one group the stack view inserts, with id 0; in English it reads "files that are
// on the stack".
const QString kStackGroup = QStringLiteral("Dateien die sich auf dem Stapel befinden");

// Hands events of a widget to a function; true from the function eats the event.
class EventHook : public QObject {
public:
    // The hook is a child of the watched object, so it is deleted with it; it needs no other
    // owner.
    EventHook(QObject* watched, std::function<bool(QEvent*)> handler)
        : QObject(watched), handler_(std::move(handler))
    {
        watched->installEventFilter(this);
    }
    // Returning true stops the event before it reaches the watched widget; false lets it pass on
    // unchanged.
    bool eventFilter(QObject*, QEvent* event) override { return handler_(event); }

private:
    std::function<bool(QEvent*)> handler_;
};

// The stack's batch actions as command links; the result is the link's value.
class StackActionsDialog : public QDialog {
public:
    // Each link ends the dialog with its number, 100 to 103, as the result, and hpStapelClick
    // switches on those numbers; Cancel rejects instead.
    explicit StackActionsDialog(QWidget* owner) : QDialog(owner)
    {
        setObjectName(QStringLiteral("StapelAktionen"));
        setWindowTitle(QStringLiteral("ftp-fennoxer Stapel-Aktionen"));
        auto* layout = new QVBoxLayout(this);
        auto* instruction = new QLabel(QStringLiteral("<b>Stapel-Aktionen ausführen</b>"));
        layout->addWidget(instruction);
        auto* content = new QLabel(
            QStringLiteral("Wählen Sie aus, welche Aktion Sie mit den Einträgen auf dem Stapel durchführen möchten:"));
        content->setWordWrap(true);
        layout->addWidget(content);
        const struct {
            int value;
            const char* link;
            const char* explanation;
        } links[] = {
            {100, "Stapel upload", "Die Dateien auf dem Stapel werden zum Server gesendet"},
            {101, "Stapel download", "Die Dateien auf dem Stapel werden vom Server geladen"},
            {102, "In der Dateiliste markieren",
             "Markiert die Stapeleinträge in der Dateiliste. Markierte Dateien können durch Klick auf den Button "
             "<b>Aktionen</b> weiterverarbeitet werden."},
            {103, "Stapel leeren", "Alle Einträge werden vom Stapel genommen"},
        };
        for (const auto& l : links) {
            QString explanation = QString::fromUtf8(l.explanation);
            // The bold tags are stripped so the link's description shows the words without markup.
            explanation.remove(QStringLiteral("<b>")).remove(QStringLiteral("</b>"));
            auto* button = new QCommandLinkButton(QString::fromUtf8(l.link), explanation);
            // Object names come out as link100 to link103, one per value.
            button->setObjectName(QStringLiteral("link%1").arg(l.value));
            const int value = l.value;
            // The value is copied into the lambda so each button ends exec() with its own number,
            // not the loop's last one.
            connect(button, &QPushButton::clicked, this, [this, value] { done(value); });
            layout->addWidget(button);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel);
        buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Abbrechen"));
        // Cancel is the default button, so Enter closes the dialog without starting a transfer.
        buttons->button(QDialogButtonBox::Cancel)->setDefault(true);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addWidget(buttons);
    }
};

// Builds the flat "×" close button of a side panel, with the same text as tooltip and status tip.
QToolButton* closeButton(const QString& hint)
{
    auto* b = new QToolButton;
    b->setAutoRaise(true);
    b->setText(QStringLiteral("×"));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    return b;
}

} // namespace

// ---------------------------------------------------------------- selection

std::vector<int> TForm1::SelectedEntries() const
{
    // Gives source-model rows, not view rows, so callers can index fileList_ directly; the result
    // is empty when there is no list or no selection model.
    std::vector<int> rows;
    if (!DateienList || !Dateien->selectionModel())
        return rows;
    TListGroupProxy* proxy = DateienList->proxy();
    // Proxy rows that map to no source index are skipped.
    for (const QModelIndex& i : Dateien->selectionModel()->selectedRows()) {
        const QModelIndex source = proxy->mapToSource(i);
        if (source.isValid())
            rows.push_back(source.row());
    }
    // Sorting makes the rows ascending whatever the displayed order; callers that take front() get
    // the lowest source row.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool TForm1::EntrySelected(int row) const
{
    if (!DateienList || !Dateien->selectionModel())
        return false;
    // A source row not shown by the proxy maps to an invalid index and counts as not selected.
    const QModelIndex proxyIndex = DateienList->proxy()->mapFromSource(fileModel_->index(row, 0));
    return proxyIndex.isValid() && Dateien->selectionModel()->isRowSelected(proxyIndex.row(), QModelIndex());
}

void TForm1::SelectEntries(const std::vector<int>& rows)
{
    TListGroupProxy* proxy = DateienList->proxy();
    // Flushing first makes the proxy's mapping match the model after a sort or regroup; without it
    // rows could map to stale positions.
    proxy->flush();
    QItemSelection selection;
    const int last = fileModel_->columnCount() - 1;
    // Each row is selected across all columns, from 0 to the last, so the whole line is marked.
    // Rows the proxy does not show are skipped.
    for (int r : rows) {
        const QModelIndex first = proxy->mapFromSource(fileModel_->index(r, 0));
        if (first.isValid())
            selection.select(first, first.siblingAtColumn(last));
    }
    // ClearAndSelect replaces the old selection, so an empty vector clears it.
    Dateien->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TForm1::ClearEntrySelection()
{
    if (Dateien->selectionModel())
        Dateien->selectionModel()->clearSelection();
}

void TForm1::RunEntryCommand(const QString& actionName, const std::function<void(const std::vector<int>&)>& command)
{
    // The action stays disabled while the command runs, and the menu entries built below only
    // trigger an enabled action, so a second click from the menu is ignored until it ends.
    QAction* self = action(actionName);
    if (self)
        self->setEnabled(false);
    // The guard re-enables the action on every way out, an exception included.
    const auto enable = qScopeGuard([self] {
        if (self)
            self->setEnabled(true);
    });
    // Rows are taken before the selection is cleared; the command then works on this fixed list
    // while the model may change under it.
    const std::vector<int> rows = SelectedEntries();
    ClearEntrySelection();
    command(rows);
    ClearEntrySelection();
}

// ---------------------------------------------------------------- commands

void TForm1::iStatAllSendClick()
{
    // Selecting every row first makes the walked command below apply to all entries.
    Dateien->selectAll();
    action(QStringLiteral("ActionListeSetzeDatum"))->trigger();
}

void TForm1::iStatAllNotSendClick()
{
    Dateien->selectAll();
    action(QStringLiteral("ActionListeLoescheDatum"))->trigger();
}

void TForm1::ActionDeleteSameOExecute()
{
    const std::vector<int> selected = SelectedEntries();
    // Zero or several marked entries are refused; the folder is taken from exactly one caption.
    if (selected.size() != 1) {
        ShowInfoCountdown(QStringLiteral("Es darf (muss) nur ein Eintrag markiert sein"), QString(), 0);
        return;
    }
    const QString key = FileList::FolderKey(fileList_.Entry(selected.front()).Caption);
    ClearEntrySelection();
    // Every entry sharing the marked entry's folder key gets selected, not just the one marked.
    SelectEntries(fileList_.EntriesWithFolderKey(key));
    DateienShowSelected();
    // Rows are read again because DateienShowSelected regroups and re-sorts the list, which moves
    // entries to new rows.
    const std::vector<int> rows = SelectedEntries();
    if (!rows.empty()
        && AskConfirmation(QStringLiteral("Sollen die ") + QString::number(rows.size())
                           + QStringLiteral(" Einträge wirklich entfernt werden?")))
        fileList_.RemoveEntries(rows);
    // Runs whether or not anything was removed or the user declined.
    fileList_.CheckSendDelete();
}

std::vector<int> TForm1::DeleteEntryFiles(const std::vector<int>& rows)
{
    QStringList paths;
    for (int r : rows) {
        // Entries with no local path are left out of the delete call.
        const QString path = fileList_.LocalPathOf(r);
        if (!path.isEmpty())
            paths << path;
    }
    const LocalDeleteResult result = DeleteLocalFiles(paths);
    // An entry whose file is still there stays as it was.
    std::vector<int> gone;
    // A row counts as gone unless its path is reported failed; the returned rows are the only ones
    // the caller removes or marks.
    for (int r : rows)
        if (!result.hasFailed(fileList_.LocalPathOf(r)))
            gone.push_back(r);
    // All failures are reported together in one message after the loop.
    if (!result.ok())
        ShowErrorMessage(LocalDeleteFailureText(result));
    return gone;
}

void TForm1::ActionDeleteLokal2Execute()
{
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty() || !MsgSecure(QStringLiteral("Sollen die lokalen Dateien wirklich gelöscht werden ?")))
        return;
    // Only entries whose files were actually deleted are taken from the list.
    fileList_.RemoveEntries(DeleteEntryFiles(rows));
    fileList_.CheckSendDelete();
}

void TForm1::ActionDeleteLokalRemote2Execute()
{
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty()
        || !MsgSecure(QStringLiteral("Sollen die lokalen und auch die Server Dateien wirklich gelöscht werden ?")))
        return;
    // Unlike the local-only delete, entries stay in the list and are marked for deletion on the
    // server.
    fileList_.MarkDeleteOnServer(DeleteEntryFiles(rows));
    fileList_.CheckSendDelete();
}

void TForm1::DateienDblClick()
{
    // A double click that arrives while an earlier one is still being handled returns at once; the
    // guard clears the flag on every exit.
    if (dblClickGuard_)
        return;
    dblClickGuard_ = true;
    const auto release = qScopeGuard([this] { dblClickGuard_ = false; });
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty())
        return;
    // Only the first selected entry, the lowest source row, is opened.
    const QString path = fileList_.LocalPathOf(rows.front());
    // Entries whose file is no longer on disk do nothing.
    if (path.isEmpty() || !QFile::exists(path))
        return;
    switch (GetViewer(path)) {
    case ViewerPicture:
        ViewGrafik(path);
        break;
    case ViewerTextEditor:
        // ShowInternal is a callable and may be empty, in which case text files are not opened.
        if (ShowInternal)
            ShowInternal(path, path);
        break;
    default:
        // Neither picture nor text: the applications that open its type
        // (filled for the selected entry as the menu opens).
        iKontextMenu->popup(QCursor::pos());
        break;
    }
}

void TForm1::iOpenFolderClick()
{
    const std::vector<int> rows = SelectedEntries();
    if (rows.empty())
        return;
    const QString path = fileList_.LocalPathOf(rows.front());
    if (!path.isEmpty())
        shell::selectInFileManager(path);
}

void TForm1::popDateiListePopup()
{
    const bool selection = !SelectedEntries().empty();
    // Only items tagged needsSelection change state; separators and untagged items keep whatever
    // state they have.
    for (QAction* item : popDateiListe->actions())
        if (item->property("needsSelection").toBool())
            item->setEnabled(selection);
    // The item is looked up by its object name, so renaming it in buildFileListCommands would
    // break this lookup.
    if (QAction* remove = popDateiListe->findChild<QAction*>(QStringLiteral("mStapelRemove")))
        remove->setVisible(StackNotEmpty());
}

// ---------------------------------------------------------------- show and sort

void TForm1::DateienShowSelected()
{
    // The folder and stack views fall back to the first view action, the plain list. The selection
    // is saved and put back because regrouping flushes the proxy.
    if (fileList_.FileListGrouping == 1 || fileList_.FileListGrouping == 2) {
        const std::vector<int> rows = SelectedEntries();
        DoGruppenClick(popAnsichten->actions().value(0));
        SelectEntries(rows);
    }
    SortDescending = true;
    // One flag per source row tells SortEntries which entries are selected.
    std::vector<bool> selected(size_t(fileList_.Count()), false);
    for (int r : SelectedEntries())
        selected[size_t(r)] = true;
    // newPos is indexed by old row and gives the new one; for example, selected old rows 3 and 5
    // with newPos[3]=0 and newPos[5]=1 are reselected as rows 0 and 1.
    const std::vector<int> newPos = fileList_.SortEntries(8, SortDescending, selected);
    std::vector<int> rows;
    for (size_t old = 0; old < selected.size(); ++old)
        if (selected[old])
            rows.push_back(newPos[old]);
    SelectEntries(rows);
    if (DateienList->proxy()->rowCount() > 0)
        Dateien->scrollTo(DateienList->proxy()->index(0, 0));
    Dateien->setFocus();
}

void TForm1::DateienShowSendDelete()
{
    fileList_.UpdateStatusMemo();
    showStatusMemo();
    // Nothing to send or delete leaves the order and view as they were.
    if (fileList_.FilesToSend + fileList_.FilesToDelete <= 0)
        return;
    // The stack view switches to action 1, the task view.
    if (fileList_.FileListGrouping == 2)
        DoGruppenClick(popAnsichten->actions().value(1));
    SortDescending = true;
    // The arrows are cleared because this order matches no clicked column header.
    ClearSortArrows(Dateien->header());
    // Only the view's order: the list counts as changed only by what changed in it.
    fileList_.SortEntries(7, SortDescending, {}, false);
    if (DateienList->proxy()->rowCount() > 0)
        Dateien->scrollTo(DateienList->proxy()->index(0, 0));
}

void TForm1::DateienColumnClick(int column)
{
    // With fewer than two entries there is nothing to reorder.
    if (fileList_.Count() < 2)
        return;
    // The "tag" property holds the last sorted column; a second click on it flips the direction,
    // while a new column keeps the current direction.
    if (Dateien->property("tag").toInt() == column)
        SortDescending = !SortDescending;
    Dateien->setProperty("tag", column);
    SetSortArrow(Dateien->header(), column, SortDescending);
    const std::vector<int> selected = SelectedEntries();
    std::vector<bool> flags(size_t(fileList_.Count()), false);
    for (int r : selected)
        flags[size_t(r)] = true;
    // The selected source rows are passed through newPos so the same entries stay selected after
    // the reorder.
    const std::vector<int> newPos = fileList_.SortEntries(column, SortDescending);
    std::vector<int> rows;
    for (int r : selected)
        rows.push_back(newPos[size_t(r)]);
    SelectEntries(rows);
    // The row at the viewport's top-left after the sort is scrolled fully into view.
    const QModelIndex top = Dateien->indexAt(QPoint(1, 1));
    if (top.isValid())
        Dateien->scrollTo(top);
    HighlightListColumn(Dateien, column);
}

// ---------------------------------------------------------------- views

void TForm1::DoGruppenClick(QAction* sender)
{
    // Each view action carries its view in data(): -1 plain, 0 tasks, 1 folders, 2 stack. A null
    // sender reapplies the current FileListGrouping.
    if (sender)
        fileList_.FileListGrouping = sender->data().toInt();
    TListGroupProxy* proxy = DateienList->proxy();
    if (proxy->hasGroup(0)) {
        ListViewRemoveAllGroups(DateienList);
    }
    ListViewEnableGroupView(DateienList, false);
    // Painting is off while the groups are rebuilt; the guard turns it back on at every exit.
    Dateien->setUpdatesEnabled(false);
    const auto resume = qScopeGuard([this] { Dateien->setUpdatesEnabled(true); });
    ListViewRemoveAllGroups(DateienList);
    // Checks the view action whose data equals the view; the exclusive action group unchecks the
    // others.
    const auto check = [this](int view) {
        for (QAction* item : popAnsichten->actions())
            if (item->data().toInt() == view)
                item->setChecked(true);
    };
    switch (fileList_.FileListGrouping) {
    case 0:
        check(0);
        hpOrdnerTree->hide();
        hpStapel->hide();
        // The task view uses seven fixed groups, ids 0 to 6, each captioned by its file state.
        for (int id = 0; id <= 6; ++id)
            ListViewInsertGroup(DateienList, FileStateGroupCaption(id), id);
        // The comparator b - a orders groups by descending id, so group 6 comes first.
        ListViewSortGroups(DateienList, [](int a, int b) { return b - a; });
        ListViewEnableGroupView(DateienList, true);
        break;
    case 1:
        check(1);
        hpStapel->hide();
        fileList_.BuildFolderList();
        // Folder groups are numbered by their index in FolderList.
        for (int i = 0; i < fileList_.FolderList.size(); ++i)
            ListViewInsertGroup(DateienList, fileList_.FolderList[i], i);
        ListViewSortGroups(DateienList, [](int a, int b) { return a - b; });
        // With no folders the list stays ungrouped.
        ListViewEnableGroupView(DateienList, !fileList_.FolderList.isEmpty());
        // The panel is shown before the rebuild because RebuildFolderTree returns at once while
        // the panel is hidden.
        hpOrdnerTree->show();
        RebuildFolderTree();
        break;
    case 2:
        hpStapel->show();
        check(2);
        hpOrdnerTree->hide();
        ListViewInsertGroup(DateienList, kStackGroup, 0);
        // An empty stack falls back to the plain view with -1 and checks its action.
        if (fileList_.StackCount() == 0) {
            check(-1);
            fileList_.FileListGrouping = -1;
        } else {
            ListViewEnableGroupView(DateienList, true);
        }
        break;
    default:
        // Any value outside -1 to 2 is stored as -1, the plain view.
        fileList_.FileListGrouping = -1;
        check(-1);
        hpOrdnerTree->hide();
        hpStapel->hide();
        break;
    }
    // The model tells the proxy each entry's group of the new view.
    proxy->flush();
}

void TForm1::UpdateStapel(int count)
{
    // -1 means count the stack now and run CheckSendDelete afterwards; any other value, as passed
    // by StackCountChanged, is taken as the count as it stands.
    const bool recount = count == -1;
    if (recount)
        count = fileList_.StackCount();
    stackPicture_ = count > 0;
    // The picture is read when the stack first holds a file.
    if (stackPicture_ && hpStapelPicture->pixmap().isNull())
        hpStapelPicture->setPixmap(standardIcon(QStyle::SP_FileDialogListView).pixmap(48, 48));
    hpStapelPicture->setVisible(stackPicture_);
    if (count > 0) {
        hpStapelCaption->setText(QStringLiteral("Ablage Stapel (") + QString::number(count) + QLatin1Char(')'));
    } else {
        hpStapelCaption->setText(QStringLiteral("Ablage Stapel (leer)"));
        // Emptying the stack while the stack view is shown returns the list to the plain view.
        if (fileList_.FileListGrouping == 2)
            DoGruppenClick(popAnsichten->actions().value(0));
    }
    if (recount)
        fileList_.CheckSendDelete();
}

void TForm1::mStapelRemoveClick()
{
    // The panel is updated only when RemoveFromStack reports a change.
    if (fileList_.RemoveFromStack(SelectedEntries()))
        UpdateStapel(-1);
}

void TForm1::hpStapelDragDrop()
{
    // The entries dropped on the panel are the selected ones, since drags start from the list's
    // selection.
    if (fileList_.PutOnStack(SelectedEntries()))
        UpdateStapel(-1);
}

void TForm1::hpStapelClick()
{
    if (!StackNotEmpty()) {
        ShowInfoMessage(QStringLiteral("Der Stapel ist leer, er können also keine Aktionen ausgeführt werden"));
        return;
    }
    StackActionsDialog dialog(this);
    CentreOnOwner(&dialog, this);
    // Cancel or closing the dialog yields no value from 100 to 103, so the switch does nothing.
    const int chosen = ExecModal(dialog);
    switch (chosen) {
    case 100:
    case 101:
        RunTransfer(chosen == 100 ? RunKind::UploadStack : RunKind::DownloadStack);
        break;
    case 102: {
        ClearEntrySelection();
        const std::vector<int> rows = fileList_.StackRows();
        SelectEntries(rows);
        if (!rows.empty())
            Dateien->scrollTo(DateienList->proxy()->mapFromSource(fileModel_->index(rows.front(), 0)));
        Dateien->setFocus();
        break;
    }
    case 103:
        if (fileList_.ClearStack())
            UpdateStapel(-1);
        break;
    default:
        break;
    }
}

void TForm1::DateienDragDrop(const QPoint& at)
{
    // Group 6 exists only in the task view, so drops in other views are ignored.
    if (!ListViewHasGroup(DateienList, 6))
        return;
    // A drop point with no source entry behind it does nothing.
    const QModelIndex target = DateienList->proxy()->mapToSource(Dateien->indexAt(at));
    if (!target.isValid())
        return;
    // The target group is the group id of the entry under the drop point.
    fileList_.DropOnTaskGroup(SelectedEntries(), fileList_.GroupIdOf(target.row()));
}

// ---------------------------------------------------------------- building

void TForm1::buildFileListCommands()
{
    struct Command {
        const char* name;
        const char* caption;
        const char* hint;
        std::function<void()> handler;
    };
    // walk builds a handler that runs a FileList member on the selected rows through
    // RunEntryCommand; the name lets that action disable itself while it runs.
    const auto walk = [this](const char* name, void (FileList::*command)(const std::vector<int>&)) {
        return [this, name, command] {
            RunEntryCommand(QLatin1String(name), [this, command](const std::vector<int>& rows) {
                (fileList_.*command)(rows);
            });
        };
    };
    const Command commands[] = {
        {"ActionListeSetzeDatum", "Behandeln wie gesendet",
         "Stellt das Prüfergebnis so ein, als sei die Datei gesendet worden",
         walk("ActionListeSetzeDatum", &FileList::ActionListeSetzeDatum)},
        {"ActionListeLoescheDatum", "Behandeln wie nicht gesendet",
         "Löscht das Prüfergebnis und behandelt die Datei wie eine neue, die noch nicht gesendet wurde",
         walk("ActionListeLoescheDatum", &FileList::ActionListeLoescheDatum)},
        {"ActionListeSetSenden", "Unabhängig vom Status immer senden",
         "Die Prüfung für diese Datei wird abgeschaltet und die Datei immer gesendet",
         walk("ActionListeSetSenden", &FileList::ActionListeSetSenden)},
        {"ActionIgnore", "Dateien ignorieren", "Dateien mit diesem Status beim Senden ignorieren",
         walk("ActionIgnore", &FileList::ActionIgnore)},
        {"ActionListeDelete", "Einträge aus Dateiliste entfernen", "Markierte Einträge aus der Liste entfernen",
         walk("ActionListeDelete", &FileList::ActionListeDelete)},
        {"ActionDeleteSameO", "Einträge mit diesem Ordnernamen aus Dateiliste entfernen",
         "Einräge in der Liste mit diesem Ordner werden entfernt", [this] { ActionDeleteSameOExecute(); }},
        {"ActionDeleteLostFiles", "alle lokal gelöschte Dateien", "Lokal gelöschte Dateien aus der Liste entfernen",
         [this] {
             ClearEntrySelection();
             fileList_.ActionDeleteLostFiles();
         }},
        {"ActionDeleteLokal2", "Lokale Dateien löschen", "Datein nur lokal löschen",
         [this] { ActionDeleteLokal2Execute(); }},
        {"ActionDeleteLokalRemote2", "Lokale Dateien  und  Server Dateien löschen",
         "Dateien lokal und auf dem Server löschen", [this] { ActionDeleteLokalRemote2Execute(); }},
    };
    // Each command is registered under its name before the context menu is built, since the menu
    // entries below find their actions by that name.
    for (const Command& c : commands)
        addAction(QLatin1String(c.name), QString::fromUtf8(c.caption), {}, c.handler, QString::fromUtf8(c.hint));

    // The context menu of the list
    popDateiListe = new QMenu(Dateien);
    popDateiListe->setObjectName(QStringLiteral("popDateiListe"));
    // A menu entry forwards to the window's action only while that action is enabled;
    // needsSelection is read by popDateiListePopup each time the menu opens.
    const auto item = [this](const QString& caption, QAction* target, bool needsSelection, const char* name = nullptr) {
        auto* i = new QAction(caption, popDateiListe);
        if (name)
            i->setObjectName(QLatin1String(name));
        i->setProperty("needsSelection", needsSelection);
        connect(i, &QAction::triggered, target, [target] {
            if (target->isEnabled())
                target->trigger();
        });
        popDateiListe->addAction(i);
        return i;
    };
    // Menu-only entries call window methods directly, with no matching window action.
    const auto local = [this](const QString& caption, std::function<void()> handler, bool needsSelection,
                              const char* name) {
        QAction* i = popDateiListe->addAction(caption, this, std::move(handler));
        i->setObjectName(QLatin1String(name));
        i->setProperty("needsSelection", needsSelection);
        return i;
    };
    item(QStringLiteral("Behandeln wie gesendet"), action(QStringLiteral("ActionListeSetzeDatum")), true);
    item(QStringLiteral("Behandeln wie nicht gesendet"), action(QStringLiteral("ActionListeLoescheDatum")), true);
    item(QStringLiteral("Unabhängig vom Prüfergebnis immer senden"), action(QStringLiteral("ActionListeSetSenden")),
         true);
    item(QStringLiteral("Dateien ignorieren"), action(QStringLiteral("ActionIgnore")), true);
    popDateiListe->addSeparator();
    item(QStringLiteral("Einträge aus Dateiliste entfernen"), action(QStringLiteral("ActionListeDelete")), true);
    item(QStringLiteral("Einträge mit diesem Ordnernamen aus Dateiliste entfernen"),
         action(QStringLiteral("ActionDeleteSameO")), true);
    popDateiListe->addSeparator();
    item(QStringLiteral("Lokale Dateien löschen"), action(QStringLiteral("ActionDeleteLokal2")), true);
    item(QStringLiteral("Lokale Dateien  und  Server Dateien löschen"), action(QStringLiteral("ActionDeleteLokalRemote2")),
         true);
    popDateiListe->addSeparator();
    QAction* all = item(QStringLiteral("Alle Einträge markieren"), action(QStringLiteral("ActionListViewSelectAll")), false);
    // The shortcut appears as text in the menu.
    all->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    local(QStringLiteral("Ansehen - Editieren        (Doppelklick)"), [this] { DateienDblClick(); }, true,
          "iAnsehen")
        ->setStatusTip(QStringLiteral("Datei in Editor laden oder Grafik ansehen"));
    popDateiListe->addSeparator();
    local(QStringLiteral("Dateipfad öffnen"), [this] { iOpenFolderClick(); }, false, "iOpenFolder");
    buildKontextItem();
    local(QStringLiteral("Vom Stapel entfernen"), [this] { mStapelRemoveClick(); }, false, "mStapelRemove");
    connect(Dateien, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The click point is kept as a property before the menu is shown; popDateiListePopup runs
        // first so the enabled states match the current selection.
        Dateien->setProperty("lastMenuPoint", at);
        popDateiListePopup();
        popDateiListe->popup(Dateien->viewport()->mapToGlobal(at));
    });
    DateienList->iconView()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DateienList->iconView(), &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        popDateiListePopup();
        popDateiListe->popup(DateienList->iconView()->viewport()->mapToGlobal(at));
    });
    connect(Dateien, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& at) {
        // Double clicks on group header rows do not open anything.
        if (!DateienList->proxy()->isHeaderRow(at.row()))
            DateienDblClick();
    });
    new EventHook(Dateien, [this](QEvent* event) {
        // Escape clears the selection and is consumed, so the view does not handle it as well.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            ClearEntrySelection();
            return true;
        }
        return false;
    });

    // Sorting by the column headers
    Dateien->header()->setSectionsClickable(true);
    connect(Dateien->header(), &QHeaderView::sectionClicked, this, [this](int column) { DateienColumnClick(column); });

    // The "Organisieren" menu and the view menu "Darstellung" of the list's toolbar
    popUpOrganisieren = new QMenu(QStringLiteral("Organisieren"), this);
    popUpOrganisieren->setObjectName(QStringLiteral("popUpOrganisieren"));
    popUpOrganisieren->setToolTip(QStringLiteral("Dateien oder Ordner suchen,\nSchreibweise prüfen."));
    addSearchItems(popUpOrganisieren);
    popUpOrganisieren->addAction(QStringLiteral("Status ALLER Dateien auf gesendet setzen"), this,
                                 [this] { iStatAllSendClick(); })
        ->setObjectName(QStringLiteral("iStatAllSend"));
    popUpOrganisieren->addAction(QStringLiteral("Status ALLER Dateien auf \"nicht gesendet\" setzen"), this,
                                 [this] { iStatAllNotSendClick(); })
        ->setObjectName(QStringLiteral("iStatAllNotSend"));
    popAnsichten = new QMenu(QStringLiteral("Darstellung"), this);
    popAnsichten->setObjectName(QStringLiteral("popAnsichten"));
    popAnsichten->setToolTip(QStringLiteral("Verschiedene Darstellungen der Dateiliste zur bessern Übersicht"));
    auto* views = new QActionGroup(popAnsichten);
    const struct {
        const char* caption;
        int tag;
    } viewItems[] = {{"Normale Dateiliste", -1}, {"Aufgaben", 0}, {"Ordner", 1}, {"Stapel", 2}};
    for (const auto& v : viewItems) {
        QAction* a = popAnsichten->addAction(QString::fromUtf8(v.caption));
        a->setCheckable(true);
        a->setData(v.tag);
        a->setChecked(v.tag == -1);
        views->addAction(a);
        connect(a, &QAction::triggered, this, [this, a] { DoGruppenClick(a); });
    }
    for (QMenu* menu : {popUpOrganisieren, popAnsichten}) {
        QAction* button = ToolBar1->addAction(menu->title());
        button->setMenu(menu);
        button->setToolTip(menu->toolTip());
        // InstantPopup opens the menu on the first click of the toolbar button.
        if (auto* tool = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(button)))
            tool->setPopupMode(QToolButton::InstantPopup);
    }

    // Dragging entries onto a task group of the list
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(Dateien),
                                    static_cast<QAbstractItemView*>(DateienList->iconView())}) {
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::MoveAction);
        new EventHook(view->viewport(), [this, view](QEvent* event) {
            // Only drags from the list's own two views are accepted; anything else is ignored.
            if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
                auto* drag = static_cast<QDropEvent*>(event);
                const bool own = drag->source() == Dateien || drag->source() == DateienList->iconView();
                if (own)
                    drag->acceptProposedAction();
                else
                    drag->ignore();
                // Returning true keeps the views' own drag handling from running, so no model rows
                // are moved by the drag itself.
                return true;
            }
            if (event->type() == QEvent::Drop) {
                auto* drop = static_cast<QDropEvent*>(event);
                if (drop->source() == Dateien || drop->source() == DateienList->iconView()) {
                    // Only a drop on the detail view changes an entry's group; a drop on the icon
                    // view is accepted but has no effect.
                    if (view == Dateien)
                        DateienDragDrop(drop->position().toPoint());
                    drop->acceptProposedAction();
                }
                return true;
            }
            return false;
        });
    }

    // The stack panel and the folder panel in the left column
    hpStapel = new QFrame;
    hpStapel->setObjectName(QStringLiteral("hpStapel"));
    static_cast<QFrame*>(hpStapel)->setFrameShape(QFrame::StyledPanel);
    hpStapel->setToolTip(QStringLiteral(
        "Eine einfache Möglichkeit sich Dateien zu merken.\r\n\r\nDie Dateien auf dem Stapel können separat "
        "bearbeitet werden. Dazu klicken Sie in den Stapel und es erscheint ein Menü mit Optionen."));
    hpStapel->setAcceptDrops(true);
    auto* stackLayout = new QVBoxLayout(hpStapel);
    auto* stackHead = new QHBoxLayout;
    hpStapelCaption = new QLabel(QStringLiteral("Ablage Stapel (leer)"));
    hpStapelCaption->setObjectName(QStringLiteral("hpStapelCaption"));
    hpStapelClose = closeButton(QStringLiteral("Stapel Ansicht beenden"));
    hpStapelClose->setObjectName(QStringLiteral("hpStapelClose"));
    stackHead->addWidget(hpStapelCaption, 1);
    stackHead->addWidget(hpStapelClose);
    stackLayout->addLayout(stackHead);
    hpStapelPicture = new QLabel;
    hpStapelPicture->setAlignment(Qt::AlignCenter);
    hpStapelPicture->hide();
    stackLayout->addWidget(hpStapelPicture);
    hpStapel->setMinimumHeight(80);
    hpStapel->hide();
    connect(hpStapelClose, &QToolButton::clicked, this, [this] { DoGruppenClick(popAnsichten->actions().value(0)); });
    // Drags from the list's own views are accepted; a drop puts the selected entries on the stack,
    // and a click or context-menu request opens the stack actions dialog.
    new EventHook(hpStapel, [this](QEvent* event) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* drag = static_cast<QDropEvent*>(event);
            if (drag->source() == Dateien || drag->source() == DateienList->iconView())
                drag->acceptProposedAction();
            else
                drag->ignore();
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->source() == Dateien || drop->source() == DateienList->iconView()) {
                drop->acceptProposedAction();
                hpStapelDragDrop();
            }
            return true;
        }
        case QEvent::MouseButtonRelease:
        case QEvent::ContextMenu:
            hpStapelClick();
            return true;
        default:
            return false;
        }
    });
    buildFolderPanel();
    // Both panels are added only when Panel2 has a vertical layout; the tree gets stretch 2.
    if (auto* left = qobject_cast<QVBoxLayout*>(Panel2->layout())) {
        left->addWidget(hpOrdnerTree, 2);
        left->addWidget(hpStapel);
    }

    // FileList reports each change in the stack's size here, so the panel's caption and icon
    // follow it.
    fileList_.StackCountChanged = [this](int count) { UpdateStapel(count); };
}
