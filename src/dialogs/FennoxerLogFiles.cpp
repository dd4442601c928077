/*
 * Browses and deletes the log files kept in each project's folder. The left tree lists the project
 * names; choosing one sets LogFolder and fills the right list through TMyFF, whose OnAddFile
 * callback adds one row per file matching LogMask, and the rows are then sorted newest first with
 * CompareLogRows. Opening a row stores its full path in ChosenLogFile and accepts the dialog.
 * BrowseLogFiles then hands that path to its callback and runs the same dialog object again, so
 * the current project, the mask and the remembered row carry over between runs. FormActivate runs
 * only on the first showing, where it prunes the open project's folder and selects that project.
 */
#include "dialogs/FennoxerLogFiles.h"

#include "dialogs/ModalAnswers.h"
#include "platform/GermanFormat.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/MyFF.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Column indexes of lvLogFiles, in the order of its header labels.
enum Column { ColDate, ColTime, ColSize, ColName };

QString projectFolder(const QString& name)
{
    return GetConfigFolder(name);
}

} // namespace

QString FileTimeToLogText(const QDateTime& time)
{
    // An invalid time and the epoch itself both count as no time and give an empty text, which
    // leaves the row's date and time cells empty.
    if (!time.isValid() || time.toMSecsSinceEpoch() == 0)
        return {};
    return FileTimeToText(time);
}

int CompareLogRows(const QString& dateA, const QString& timeA, const QString& dateB, const QString& timeB)
{
    // Date and time are joined as "dd.mm.yyyy-hh:nn:ss" before comparing. The sign is flipped so
    // that the sort puts the later file first.
    return -CompareDateTexts(dateA + QLatin1Char('-') + timeA, dateB + QLatin1Char('-') + timeB);
}

TLogdateien::TLogdateien(const QStringList& projects, const QString& openProject, QWidget* owner)
    : QDialog(owner), projects_(projects), openProject_(openProject)
{
    setObjectName(QStringLiteral("Logdateien"));
    setWindowTitle(QStringLiteral("    Verwaltung der Protokoll-Dateien"));
    setProperty("helpContext", HelpContext);
    resize(720, 420);

    MainMenu1 = new QMenuBar(this);
    iProt = MainMenu1->addAction(QStringLiteral("ftp-Protokolle"));
    iProt->setObjectName(QStringLiteral("iProt"));
    iSend = MainMenu1->addAction(QStringLiteral("Sende-Protokolle"));
    iSend->setObjectName(QStringLiteral("iSend"));
    iLoad = MainMenu1->addAction(QStringLiteral("In Editor laden"));
    iLoad->setObjectName(QStringLiteral("iLoad"));
    Loeschen = MainMenu1->addAction(QStringLiteral("Markierte löschen"));
    Loeschen->setObjectName(QStringLiteral("Loeschen"));
    iDelAll = MainMenu1->addAction(QStringLiteral("Alle löschen"));
    iDelAll->setObjectName(QStringLiteral("iDelAll"));
    connect(iProt, &QAction::triggered, this, &TLogdateien::iProtClick);
    connect(iSend, &QAction::triggered, this, &TLogdateien::iSendClick);
    connect(iLoad, &QAction::triggered, this, &TLogdateien::lvLogFilesDblClick);
    connect(Loeschen, &QAction::triggered, this, &TLogdateien::LoeschenClick);
    connect(iDelAll, &QAction::triggered, this, &TLogdateien::iDelAllClick);

    tvAccounts = new QTreeWidget;
    tvAccounts->setObjectName(QStringLiteral("tvAccounts"));
    tvAccounts->setHeaderHidden(true);
    tvAccounts->setRootIsDecorated(false);
    tvAccounts->setToolTip(QStringLiteral("Liste Ihrer Projekte"));
    tvAccounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(tvAccounts, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* node) { tvAccountsChange(node); });

    lvLogFiles = new QTreeWidget;
    lvLogFiles->setObjectName(QStringLiteral("lvLogFiles"));
    lvLogFiles->setToolTip(QStringLiteral("Mit Doppelklick können Sie die Datei in den Editor laden und betrachten."));
    lvLogFiles->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvLogFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvLogFiles->setRootIsDecorated(false);
    lvLogFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvLogFiles->setAlternatingRowColors(true);
    lvLogFiles->setHeaderLabels({QStringLiteral("Datum"), QStringLiteral("Zeit"), QStringLiteral("Größe"), QStringLiteral("Datei")});
    const int widths[] = {70, 70, 70, 190};
    // Each column gets 20 pixels beyond its nominal width, so the name column opens 210 wide.
    for (int c = 0; c < 4; ++c)
        lvLogFiles->header()->resizeSection(c, widths[c] + 20);
    lvLogFiles->headerItem()->setTextAlignment(ColTime, Qt::AlignCenter);
    lvLogFiles->headerItem()->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
    lvLogFiles->headerItem()->setTextAlignment(ColName, Qt::AlignCenter);
    // The filter catches Enter on key release in the file list; see eventFilter.
    lvLogFiles->installEventFilter(this);
    connect(lvLogFiles, &QTreeWidget::itemDoubleClicked, this, [this] { lvLogFilesDblClick(); });
    auto* context = new QMenu(lvLogFiles);
    context->addAction(QStringLiteral("Datei (en) Löschen"), this, &TLogdateien::LoeschenClick);
    context->addAction(QStringLiteral("Datei in den Editor laden"), this, &TLogdateien::lvLogFilesDblClick);
    lvLogFiles->setContextMenuPolicy(Qt::CustomContextMenu);
    // The position arrives in viewport coordinates, so it is mapped to global ones for popup.
    connect(lvLogFiles, &QWidget::customContextMenuRequested, this,
            [this, context](const QPoint& at) { context->popup(lvLogFiles->viewport()->mapToGlobal(at)); });

    iBeenden = new QPushButton(QStringLiteral("Beenden"));
    iBeenden->setObjectName(QStringLiteral("iBeenden"));
    connect(iBeenden, &QPushButton::clicked, this, &TLogdateien::iBeendenClick);

    auto* split = new QSplitter;
    split->addWidget(tvAccounts);
    split->addWidget(lvLogFiles);
    split->setStretchFactor(1, 1);
    split->setSizes({180, 520});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(iBeenden);
    auto* layout = new QVBoxLayout(this);
    layout->setMenuBar(MainMenu1);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
}

void TLogdateien::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // BrowseLogFiles shows this same dialog again after each chosen file. activated_ keeps the
    // pruning and the filling of the tree to the first showing, so the selected project and row
    // stay in place.
    if (!activated_) {
        activated_ = true;
        FormActivate();
    }
}

bool TLogdateien::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lvLogFiles && event->type() == QEvent::KeyRelease) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter open the current file just as a double click would. Returning true
        // keeps the key from going on to the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            lvLogFilesDblClick();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TLogdateien::FormActivate()
{
    ChosenLogFile.clear();
    // The project's folder is named as the selector spells the project.
    QString openName = openProject_;
    // The open project's name is matched against the selector's names without case, and the
    // selector's spelling is used for the folder. With no match, the given name is used as it is.
    for (const QString& name : projects_)
        if (name.compare(openProject_, Qt::CaseInsensitive) == 0) {
            openName = name;
            break;
        }
    LogFolder = projectFolder(openName);
    // Pruning needs a project name; with an empty name the folder is left alone.
    if (!openName.isEmpty())
        PruneLogFiles(LogFolder, kKeptFiles);
    tvAccounts->clear();
    QTreeWidgetItem* open = nullptr;
    for (const QString& name : projects_) {
        auto* node = new QTreeWidgetItem(tvAccounts, {name});
        // Only the first node with exactly that name is remembered. Making it current fires
        // currentItemChanged, which lists its files through tvAccountsChange.
        if (!open && name == openName)
            open = node;
    }
    if (open)
        tvAccounts->setCurrentItem(open);
    tvAccounts->setFocus();
}

void TLogdateien::tvAccountsChange(QTreeWidgetItem* node)
{
    // A missing node, or one with an empty name, leaves the folder, the title and the list
    // unchanged.
    if (!node || node->text(0).isEmpty())
        return;
    const QString name = node->text(0);
    LogFolder = projectFolder(name);
    // The title takes the kind of list from the mask: any mask other than "*.ftplog" gets the
    // send-protocol title.
    setWindowTitle((LogMask == QLatin1String("*.ftplog") ? QStringLiteral("   ftp-Protokolle für :    ")
                                                          : QStringLiteral("   Sende-Protokolle für :    "))
                   + name);
    GetLogfilesList();
}

void TLogdateien::reselect()
{
    // Runs the project change again for the current node, so a new mask is listed at once. With no
    // current node nothing happens.
    tvAccountsChange(tvAccounts->currentItem());
}

void TLogdateien::iProtClick()
{
    LogMask = QStringLiteral("*.ftplog");
    reselect();
}

void TLogdateien::iSendClick()
{
    LogMask = QStringLiteral("*.ftpsnd");
    reselect();
}

void TLogdateien::GetLogfilesList()
{
    // The row index is remembered, not the file. After the new listing the same position is
    // selected again, which can be a different file when files were added or removed.
    const QModelIndex current = lvLogFiles->currentIndex();
    const int remembered = current.isValid() ? current.row() : -1;
    // Drawing is held off while rows are removed, added and sorted.
    lvLogFiles->setUpdatesEnabled(false);
    lvLogFiles->clear();
    TMyFF finder;
    finder.setIncludeMasks(LogMask);
    finder.RecurseDirs = false;
    finder.OnAddFile = [this](TMyFF& sender, const QString& folder, const TSearchRec& found) {
        addLogFile(sender, folder, found);
    };
    QString folder = LogFolder;
    // Trailing separators are stripped before the search, but a lone "/" is kept. The paths of the
    // rows are built from LogFolder itself later on.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    finder.FindFiles(folder);
    // The rows are taken out, sorted stably and put back; fewer than two rows need no sorting.
    if (lvLogFiles->topLevelItemCount() > 1) {
        QList<QTreeWidgetItem*> rows;
        while (lvLogFiles->topLevelItemCount() > 0)
            rows << lvLogFiles->takeTopLevelItem(0);
        std::stable_sort(rows.begin(), rows.end(), [](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
            return CompareLogRows(a->text(ColDate), a->text(ColTime), b->text(ColDate), b->text(ColTime)) < 0;
        });
        lvLogFiles->addTopLevelItems(rows);
    }
    if (remembered >= 0 && remembered < lvLogFiles->topLevelItemCount())
        lvLogFiles->setCurrentItem(lvLogFiles->topLevelItem(remembered));
    lvLogFiles->setUpdatesEnabled(true);
}

void TLogdateien::addLogFile(TMyFF&, const QString&, const TSearchRec& found)
{
    const QString text = FileTimeToLogText(found.LastWrite());
    // The text "dd.mm.yyyy-hh:nn:ss" is split at the dash: the first 10 characters give the date
    // and the characters from index 11 give the time. An empty text gives two empty cells. The
    // size is taken as its low 32 bits before formatting.
    auto* row = new QTreeWidgetItem(lvLogFiles, {text.left(10), text.mid(11),
                                                 german::thousands(qint64(quint32(found.Size()))), found.Name});
    row->setTextAlignment(ColTime, Qt::AlignCenter);
    row->setTextAlignment(ColSize, Qt::AlignRight | Qt::AlignVCenter);
    row->setTextAlignment(ColName, Qt::AlignCenter);
}

void TLogdateien::lvLogFilesDblClick()
{
    const int count = lvLogFiles->topLevelItemCount();
    // A lone row becomes current, and so selected, even when the user has not clicked it.
    if (count == 1)
        lvLogFiles->setCurrentItem(lvLogFiles->topLevelItem(0));
    QList<QTreeWidgetItem*> selected = lvLogFiles->selectedItems();
    // With nothing selected the first row is taken, so Enter or the menu item opens a file
    // whenever the list has rows.
    if (selected.isEmpty() && count > 0) {
        lvLogFiles->setCurrentItem(lvLogFiles->topLevelItem(0));
        selected = lvLogFiles->selectedItems();
    }
    if (selected.isEmpty())
        return;
    // The current row wins when it is among the selected rows; otherwise the first entry of
    // selectedItems is used.
    QTreeWidgetItem* row = lvLogFiles->currentItem() && lvLogFiles->currentItem()->isSelected()
                               ? lvLogFiles->currentItem()
                               : selected.first();
    lvLogFiles->scrollToItem(row);
    lvLogFiles->setFocus();
    // LogFolder ends with its separator, so the file name is appended directly.
    ChosenLogFile = LogFolder + row->text(ColName);
    accept();
}

void TLogdateien::LoeschenClick()
{
    if (lvLogFiles->selectedItems().isEmpty()) {
        TaskMessageDlg(QStringLiteral("Kein Eintrag in der Liste markiert"), mkInformation, mbtn::OK, 0, {});
        return;
    }
    // Walking from the last row down means deleting a row never shifts a row that is still to be
    // visited.
    for (int i = lvLogFiles->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* row = lvLogFiles->topLevelItem(i);
        if (!row->isSelected())
            continue;
        // A file that cannot be deleted loses its row all the same; the
        // next listing shows it again.
        QFile::remove(LogFolder + row->text(ColName));
        // Deleting the item also removes it from the tree.
        delete row;
    }
}

void TLogdateien::iDelAllClick()
{
    // Any answer other than Yes, Abort included, leaves all files in place.
    if (TaskMessageDlg(QStringLiteral("Sollen alle Protokoll-Dateien Ihrer Projekte gelöscht werden?"), mkConfirmation,
                       mbtn::Yes | mbtn::Abort, 0, {})
        != mres::Yes)
        return;
    for (const QString& name : projects_)
        if (!name.isEmpty())
            PruneLogFiles(projectFolder(name), 0);
    // The dialog ends rejected, so BrowseLogFiles stops instead of opening it again.
    reject();
}

void TLogdateien::iBeendenClick()
{
    reject();
}

void BrowseLogFiles(QWidget* owner, const QStringList& projects, const QString& openProject,
                    const std::function<void(const QString& file)>& open)
{
    TLogdateien browser(projects, openProject, owner);
    // Each accepted run with a chosen file calls `open` and then shows the dialog again. A
    // rejected run, or an accept with an empty path, ends the loop.
    while (ExecModal(browser) == QDialog::Accepted && !browser.ChosenLogFile.isEmpty())
        open(browser.ChosenLogFile);
}
