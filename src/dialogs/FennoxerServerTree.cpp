/*
 * Builds and runs the server folder browser: the constructor lays out the toolbar, the log list
 * lv1, the folder tree tv1 under its summary label, the file list lv2 over a ServerFilesModel and
 * the text log Memo1, then loads the stored bounds and start folder. A scan (CreateDirTree)
 * normalizes the start path, connects, and walks the folders breadth first through the jobs_
 * queue. Each ScanFolder turns listing lines into child folder nodes, queued for later, or into
 * file rows counted into their folder and the totals. Selecting folders hands a node to the model
 * and re-sorts it by the remembered column. ScanAborted, set by the cancel button, is checked
 * before each folder and between listing lines.
 */
#include "dialogs/FennoxerServerTree.h"

#include "dialogs/ServerFilesModel.h"
#include "ftpclient/KnownCertificates.h"
#include "ftpclient/SslContext.h"
#include "ftpclient/SslFtpClient.h"
#include "platform/Cp1252.h"
#include "platform/GermanFormat.h"
#include "platform/IniFile.h"
#include "platform/MessagePump.h"
#include "projects/ConnectionOptions.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/ProjectArchives.h"
#include "projects/SettingsList.h"
#include "transfer/FtpDirParser.h"
#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"
#include "transfer/TrustDecisions.h"
#include "transfer/TrustStores.h"
#include "uikit/ServerTree.h"
#include "uikit/WindowBounds.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QSplitter>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("ServerTree");

// Enter in the start-folder field.
class EnterFilter : public QObject {
public:
    // Parented to the dialog, so the filter is destroyed with it.
    explicit EnterFilter(TfrmServerTree* owner) : QObject(owner), owner_(owner) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        // Return or Enter runs Edit1KeyPress, which may start a scan; returning true keeps the key
        // from being handled any further.
        owner_->Edit1KeyPress();
        return true; // consumed
    }

private:
    TfrmServerTree* owner_;
};

// Builds a number from every digit in the text and skips all other characters: "1.234.567" gives
// 1234567, "12a3" gives 123, and text without digits gives 0.
qint64 digitsOf(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text)
        if (c.isDigit())
            value = value * 10 + c.digitValue();
    return value;
}

} // namespace

QString ServerFileRow(const QString& name, qint64 size, const QString& date, const QString& rights)
{
    // The size goes through german::thousands, so the row holds display text; ServerFileFields
    // splits it back.
    return name + QLatin1Char(';') + german::thousands(size) + QLatin1Char(';') + date + QLatin1Char(';') + rights;
}

// Pads a short row with empty fields, so callers can always read four fields. Extra fields are
// joined back into the name: "a;b.txt;1.234;d;r" splits into five parts, the last three stay as
// they are, and "a" and "b.txt" become the name "a;b.txt".
QStringList ServerFileFields(const QString& row)
{
    QStringList parts = row.split(QLatin1Char(';'));
    while (parts.size() < 4)
        parts << QString();
    if (parts.size() > 4) {
        const QStringList tail = parts.mid(parts.size() - 3);
        parts = QStringList{parts.mid(0, parts.size() - 3).join(QLatin1Char(';'))} + tail;
    }
    return parts;
}

// Example: "\srv\\www\" becomes "/srv//www/", then "/srv/www/", then "/srv/www"; an empty path
// becomes "/".
QString TfrmServerTree::NormalizeStartPath(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // One replace pass turns "///" into "//", so it repeats until no double slash is left.
    while (p.contains(QLatin1String("//")))
        p.replace(QLatin1String("//"), QLatin1String("/"));
    if (!p.startsWith(QLatin1Char('/')))
        p.prepend(QLatin1Char('/'));
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

TfrmServerTree::TfrmServerTree(const QString& projectName, IniFile& settingsFile, TrustStores& stores,
                               QuestionSink& questions, QWidget* owner)
    : QDialog(owner), projectName_(projectName), ini_(settingsFile), stores_(stores), questions_(questions)
{
    setObjectName(QStringLiteral("frmServerTree"));
    setWindowTitle(QStringLiteral("Server Tree"));
    setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setMinimumWidth(615);
    resize(900, 640);
    QFont font(QStringLiteral("Tahoma"), 8);
    setFont(font);

    ToolBar1 = new QToolBar;
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QFont bold = ToolBar1->font();
    bold.setBold(true);
    ToolBar1->setFont(bold);
    tbScann = ToolBar1->addAction(style()->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("&Scanne Verzeichnis"));
    tbScann->setObjectName(QStringLiteral("tbScann"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFixedWidth(324);
    // Return or Enter in the start-folder field starts a scan through EnterFilter.
    Edit1->installEventFilter(new EnterFilter(this));
    ToolBar1->addWidget(Edit1);
    tbBreak = ToolBar1->addAction(style()->standardIcon(QStyle::SP_BrowserStop), QStringLiteral("Vorgang &abbrechen"));
    tbBreak->setObjectName(QStringLiteral("tbBreak"));
    // setBusy enables it only while a scan runs.
    tbBreak->setEnabled(false);
    connect(tbScann, &QAction::triggered, this, &TfrmServerTree::tbScannClick);
    connect(tbBreak, &QAction::triggered, this, &TfrmServerTree::tbBreakClick);

    lv1 = new QTreeWidget;
    lv1->setObjectName(QStringLiteral("lv1"));
    lv1->setHeaderLabels({QStringLiteral("Aufgabe"), QStringLiteral("Aktuelle Aktion")});
    lv1->header()->resizeSection(0, 170);
    lv1->header()->setSectionsClickable(false);
    lv1->setRootIsDecorated(false);
    lv1->setFixedHeight(137);
    lv1->setSelectionBehavior(QAbstractItemView::SelectRows);

    Panel5 = new QLabel;
    Panel5->setObjectName(QStringLiteral("Panel5"));
    Panel5->setFixedHeight(24);
    tv1 = new TMyTreeView;
    tv1->setObjectName(QStringLiteral("tv1"));
    tv1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tv1->setSelectionBehavior(QAbstractItemView::SelectRows);
    tv1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tv1->setUniformRowHeights(true);
    // Each selection change refreshes the file list and the summary in Panel5.
    connect(tv1, &QTreeWidget::itemSelectionChanged, this, &TfrmServerTree::tv1Change);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(Panel5);
    leftLayout->addWidget(tv1, 1);

    files_ = new ServerFilesModel(this);
    lv2 = new QTreeView;
    lv2->setObjectName(QStringLiteral("lv2"));
    lv2->setModel(files_);
    lv2->setRootIsDecorated(false);
    lv2->setUniformRowHeights(true);
    lv2->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lv2->setSelectionBehavior(QAbstractItemView::SelectRows);
    lv2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    lv2->header()->setStretchLastSection(false);
    lv2->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    // Column 0 stretches over the rest of the width while size, date and permissions keep fixed
    // widths, which is why the horizontal scroll bar is turned off.
    for (const auto& [column, width] : {std::pair{1, 80}, std::pair{2, 120}, std::pair{3, 80}})
        lv2->header()->resizeSection(column, width);
    lv2->header()->setSectionsClickable(true);
    // Header clicks go to lv2ColumnClick, which keeps its own sort column and direction.
    connect(lv2->header(), &QHeaderView::sectionClicked, this, &TfrmServerTree::lv2ColumnClick);

    auto* split = new QSplitter;
    split->addWidget(left);
    split->addWidget(lv2);
    split->setSizes({269, 600});
    split->setStretchFactor(1, 1);

    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFixedHeight(89);
    // Keeps at most 5000 lines; the oldest are dropped first.
    Memo1->setMaximumBlockCount(5000);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(ToolBar1);
    layout->addWidget(lv1);
    layout->addWidget(split, 1);
    layout->addWidget(Memo1);
    // Runs last because it writes into Edit1, which must already exist.
    LoadSettings();
}

TfrmServerTree::~TfrmServerTree()
{
    // The bounds and start folder are stored before the connection is closed.
    SaveSettings();
    closeConnection();
    // The model is detached before tv1->clear() deletes the nodes, so it keeps no pointer to a
    // deleted node.
    files_->setNode(nullptr);
    tv1->clear();
}

void TfrmServerTree::LoadSettings()
{
    ApplyBounds(*this, ini_.readString(kSection, QStringLiteral("Bounds")));
    // Without a stored start folder the scan starts in the project's server
    // folder, not at the server's root.
    QString start = ini_.readString(kSection, QStringLiteral("Edit1_text"));
    // The fallback applies only when the key is absent; a stored empty value stays empty. The
    // fallback "\" becomes "/" in NormalizeStartPath.
    if (!ini_.valueExists(kSection, QStringLiteral("Edit1_text"))) {
        start = readProjectOptions().dir;
        if (start.trimmed().isEmpty())
            start = QStringLiteral("\\");
    }
    Edit1->setText(start);
}

void TfrmServerTree::SaveSettings()
{
    ini_.writeString(kSection, QStringLiteral("Bounds"), BoundsOf(*this));
    ini_.writeString(kSection, QStringLiteral("edit1_text"), Edit1->text().trimmed());
    // Writes the changed values to the settings file.
    ini_.updateFile();
}

int TfrmServerTree::NodeCount() const
{
    int count = 0;
    // The iterator visits items at every level, so the count includes the root and every folder
    // below it.
    QTreeWidgetItemIterator it(tv1);
    while (*it) {
        ++count;
        ++it;
    }
    return count;
}

// ------------------------------------------------------------------ the log lists

void TfrmServerTree::fpAddItem(const QString& task, const QString& action)
{
    auto* row = new QTreeWidgetItem(lv1, {task, action});
    // Scrolls the new row into view.
    lv1->scrollToItem(row);
}

void TfrmServerTree::fpUpdateCol(int column, const QString& text)
{
    // With an empty list, topLevelItem(-1) returns null and nothing is written. Column 0 of the
    // caller maps to column 1: fpUpdateCol(0, …) replaces the "Aktuelle Aktion" text of the row
    // added last.
    if (QTreeWidgetItem* last = lv1->topLevelItem(lv1->topLevelItemCount() - 1))
        last->setText(column + 1, text);
}

void TfrmServerTree::ClientDisplay(const QString& text)
{
    // Each line is prefixed with the time as hh:mm:ss.zzz.
    Memo1->appendPlainText(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') + text);
}

void TfrmServerTree::WaitMessages(int ms)
{
    // Passes pump::waitFor a stop condition that reads ScanAborted, together with the time limit
    // in ms.
    pump::waitFor([this] { return ScanAborted; }, ms);
}

// ------------------------------------------------------------------ commands

void TfrmServerTree::Edit1KeyPress()
{
    Edit1->setText(Edit1->text().trimmed());
    // Empty text, or a disabled scan button while a scan runs, leaves it at trimming.
    if (!Edit1->text().isEmpty() && tbScann->isEnabled())
        tbScann->trigger();
}

void TfrmServerTree::tbScannClick()
{
    Memo1->clear();
    CreateDirTree(Edit1->text().trimmed());
}

void TfrmServerTree::tbBreakClick()
{
    QApplication::beep();
    // CreateDirTree and ScanFolder read this flag before each folder and between the lines of a
    // listing.
    ScanAborted = true;
    // The client's wait ends the running request with "aborted by the
    // user"; an SFTP listing stops at its next entry.
    if (ssh_)
        ssh_->cancel();
}

void TfrmServerTree::setBusy(bool busy)
{
    // Only CreateDirTree calls this, and its scanning_ guard keeps setBusy(true) from running
    // twice, so each override cursor that is set is restored exactly once.
    scanning_ = busy;
    tbScann->setEnabled(!busy);
    Edit1->setEnabled(!busy);
    tbBreak->setEnabled(busy);
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TfrmServerTree::CreateDirTree(const QString& startPath)
{
    // processEvents during a scan lets input through, so a second scan must not start on top of
    // the running one.
    if (scanning_)
        return;
    setBusy(true);
    jobs_.clear();
    // Runs on every return, including a failed connect: it closes the connection, empties the
    // queue and releases the busy state.
    const auto end = qScopeGuard([this] {
        closeConnection();
        jobs_.clear();
        setBusy(false);
    });
    // The model must let go of the nodes before tv1->clear() deletes them.
    files_->setNode(nullptr);
    lv1->clear();
    tv1->clear();
    fileCount_ = 0;
    totalBytes_ = 0;
    ScanAborted = false;
    const QString path = NormalizeStartPath(startPath);
    // Edit1 shows the path in the form that was actually scanned.
    Edit1->setText(path);
    if (!ConnectToServer())
        return;

    // Repaints are paused while the tree fills and turned back on after sorting.
    tv1->setUpdatesEnabled(false);
    fpAddItem(QStringLiteral("Lese Verzeichnis"), QStringLiteral("..."));
    TMyTreeNode* root = tv1->AddRoot(path);
    root->Path = path;
    root->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    // The root job has depth 0.
    jobs_.push_back({root, path});
    tooDeep_.clear();
    firstUnread_.clear();
    unreadCount_ = 0;
    // ScanFolder appends to jobs_ while it is being walked, so an index loop is used and each job
    // is copied first; a reference could dangle after the vector grows. Jobs run in the order they
    // were found, which makes the scan breadth first.
    for (size_t i = 0; i < jobs_.size(); ++i) {
        const Job job = jobs_[i];
        ScanFolder(job.node, job.path, job.depth);
    }
    // Sorting happens once, after the whole tree is built.
    tv1->sortItems(0, Qt::AscendingOrder);
    if (tv1->topLevelItemCount() > 0) {
        tv1->setCurrentItem(root);
        root->setExpanded(true);
        tv1->setFocus();
    }
    tv1->setUpdatesEnabled(true);
    // Replaces the "..." of the "Lese Verzeichnis" row with the number of folders, the root
    // included.
    fpUpdateCol(0, german::thousands(NodeCount()) + QStringLiteral(" Verzeichnisse"));
    fpAddItem(QStringLiteral("Anzahl Dateien"), german::thousands(fileCount_));
    fpAddItem(QStringLiteral("Total Size"), SizeToText64(totalBytes_));
    if (!tooDeep_.isEmpty())
        fpAddItem(QStringLiteral("! Zu tief"), QStringLiteral("Ordner mehr als %1 Ebenen unter dem Startordner wurden nicht gelesen: ")
                                                    .arg(kMaxServerTreeDepth) + tooDeep_);
    if (unreadCount_ > 0)
        fpAddItem(QStringLiteral("! Nicht gelesen"),
                  unreadCount_ == 1 ? QStringLiteral("Der Ordner %1 konnte nicht gelesen werden").arg(firstUnread_)
                                    : QStringLiteral("%1 Ordner konnten nicht gelesen werden, der erste: %2")
                                          .arg(german::thousands(unreadCount_), firstUnread_));
    if (ScanAborted)
        fpAddItem(QStringLiteral("Abgebrochen"), QStringLiteral("Vom Anwender abgebrochen! Ergebnisse unvollständig."));
}

// Returns without output when the scan was aborted or the folder could not be listed.
void TfrmServerTree::ScanFolder(TMyTreeNode* node, const QString& path, int depth)
{
    QStringList lines;
    if (ScanAborted || !ListFolder(path, lines))
        return;
    QElapsedTimer sincePump;
    sincePump.start();
    TftpDirRec rec;
    const QIcon folderIcon = style()->standardIcon(QStyle::SP_DirIcon);
    for (const QString& line : lines) {
        // Messages are handled while the lines are read, so that the cancel
        // button is seen; a few times per second is enough.
        if (sincePump.elapsed() >= 20) {
            QCoreApplication::processEvents();
            sincePump.restart();
        }
        if (ScanAborted)
            return;
        // Lines shorter than 20 characters are skipped without parsing.
        if (line.size() < 20)
            continue;
        rec.Line = line;
        // ParseFtpDirLine fills rec and returns true for a folder.
        const bool folder = ParseFtpDirLine(rec);
        // "." and "..", names that cannot be paths, and links are no entries.
        if (!rec.IsEntry || rec.IsLink || rec.Name.contains(QLatin1String("->")))
            continue;
        if (folder) {
            // Avoids a double slash under the root: "/" and "www" give "/www", and "/srv" and
            // "www" give "/srv/www".
            const QString childPath = (path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/')) + rec.Name;
            // The root is depth 0, so folders at kMaxServerTreeDepth are still listed, but their
            // subfolders get no node and no job.
            if (depth >= kMaxServerTreeDepth) {
                if (tooDeep_.isEmpty())
                    tooDeep_ = childPath;
                continue;
            }
            TMyTreeNode* child = tv1->AddChild(node, rec.Name);
            child->setIcon(0, folderIcon);
            child->Path = childPath;
            jobs_.push_back({child, child->Path, depth + 1});
        } else {
            // Each file counts only in its own folder's TotalSize, not in any parent folder's.
            const qint64 size = digitsOf(rec.Size);
            ++fileCount_;
            ++node->FileCount;
            totalBytes_ += size;
            node->TotalSize += size;
            node->Files << ServerFileRow(rec.Name, size, rec.Date, rec.Rights);
        }
    }
}

// ------------------------------------------------------------------ the list of files

void TfrmServerTree::tv1Change()
{
    TMyTreeNode* node = tv1->SelectedNode();
    // SelectedNode can return a current item that a click just deselected; in that case no file
    // list is shown.
    if (node && !node->isSelected())
        node = nullptr;
    files_->setNode(node);
    if (node)
        SortFileList();
    int folders = 0;
    qint64 size = 0;
    // Sums the selected folders' own sizes. Files in unselected subfolders are not included.
    for (QTreeWidgetItem* item : tv1->selectedItems())
        if (TMyTreeNode* n = TMyTreeView::Node(item)) {
            ++folders;
            size += n->TotalSize;
        }
    Panel5->setText(QString::number(folders) + QStringLiteral(" Ordner, Größe: ") + SizeToText64(size));
}

void TfrmServerTree::lv2ColumnClick(int column)
{
    if (!files_->node())
        return;
    // Clicking the same column flips the direction, and a new column starts ascending: clicking
    // column 1 sorts ascending, clicking it again sorts descending, and clicking column 2 then
    // sorts ascending.
    sortDescending_ = column == sortColumn_ ? !sortDescending_ : false;
    sortColumn_ = column;
    SortFileList();
}

void TfrmServerTree::SortFileList()
{
    // -1 means no column has been chosen yet; only columns 0 to 3 exist.
    if (sortColumn_ < 0 || sortColumn_ > 3 || !files_->node())
        return;
    lv2->header()->setSortIndicatorShown(true);
    lv2->header()->setSortIndicator(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
    files_->sortRows(sortColumn_, sortDescending_);
}
