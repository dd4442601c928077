/*
 * Drives the project manager window: buildWindow lays out the menu, the project tree, the settings
 * pages and the test panel in a stacked widget, and FormCreate fills the tree from the input
 * fields exactly once. The tree's current item decides which project's settings the pages show:
 * each change writes ShownProject's settings and then reads the new one. The commands on whole
 * projects first write the shown project, ask for a name, and on a cancel or failure hand back to
 * keepShown. A 100 ms timer keeps the commands' enabled state and the title current. closing
 * writes the shown project once, and only if the window was filled.
 */
#include "dialogs/FennoxerAccounts.h"

#include "transfer/EngineQuestion.h"

#include "dialogs/EditDialog.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "platform/Registry.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/ProjectName.h"
#include "projects/UiServices.h"
#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"
#include "transfer/SshKeys.h"
#include "uikit/ScreenFit.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTime>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

const QString kNameCaption = QStringLiteral("Name für das Projekt eingeben.");
const QString kNameRules = QStringLiteral("Es gelten die Regeln für Windows Dateinamen");
const QString kNameExists = QStringLiteral("Ein Projekt unter diesem Namen existiert bereits!");

} // namespace

// Only builds the widgets; the input fields are read later by FormCreate, so the caller may set
// them after construction.
TAccountmanager::TAccountmanager(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("Accountmanager"));
    buildWindow();
}

// closing writes the shown project only when FormCreate ran and closing has not already run; the
// SFTP test client is released before the SSH test client.
TAccountmanager::~TAccountmanager()
{
    closing();
    DisconnectSshTest();
    ScSFTPClient.reset();
    sshTestClient.reset();
}

Registry& TAccountmanager::reg() const
{
    return registry ? *registry : Registry::currentUser();
}

// browseFolder takes precedence so tests avoid the native dialog; const_cast is needed because
// QFileDialog wants a non-const parent.
QString TAccountmanager::browse(const QString& title, const QString& start) const
{
    if (browseFolder)
        return browseFolder(title, start);
    return QFileDialog::getExistingDirectory(const_cast<TAccountmanager*>(this), title, start,
                                             QFileDialog::ShowDirsOnly);
}

void TAccountmanager::buildWindow()
{
    setWindowTitle(QStringLiteral("ftp-fennoxer Projekt Verwaltung"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);

    menuBar = new QMenuBar(this);
    // Adds a menu action whose trigger calls the given member handler through the member pointer.
    auto act = [this](const QString& caption, void (TAccountmanager::*handler)()) {
        QAction* a = menuBar->addAction(caption);
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    NewAcc = act(QStringLiteral("Neues Projekt"), &TAccountmanager::NewAccExecute);
    CopyAcc = act(QStringLiteral("Projekt kopieren"), &TAccountmanager::CopyAccExecute);
    RenameAc = act(QStringLiteral("Projekt umbenennen"), &TAccountmanager::RenameAcExecute);
    Loeschen = act(QStringLiteral("Projekt löschen"), &TAccountmanager::LoeschenExecute);
    Pruefen = act(QStringLiteral("Projekt prüfen"), &TAccountmanager::PruefenExecute);
    AHilfe = act(QStringLiteral("Hilfe"), &TAccountmanager::AHilfeExecute);
    outer->setMenuBar(menuBar);

    panels = new QStackedWidget(this);
    outer->addWidget(panels);

    acHeaderPanel1 = new QWidget(panels);
    auto* settings = new QVBoxLayout(acHeaderPanel1);
    auto* split = new QHBoxLayout;
    tvAccounts = new QTreeWidget(acHeaderPanel1);
    tvAccounts->setHeaderHidden(true);
    tvAccounts->setRootIsDecorated(false);
    tvAccounts->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvAccounts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tvAccounts->setSortingEnabled(true);
    tvAccounts->sortByColumn(0, Qt::AscendingOrder);
    tvAccounts->setFixedWidth(190);
    connect(tvAccounts, &QTreeWidget::currentItemChanged, this, [this] { treeSelectionChanged(); });
    split->addWidget(tvAccounts);

    PageControl1 = new QTabWidget(acHeaderPanel1);
    buildPageFennoxer();
    buildPageServer();
    buildPageModem();
    buildPageExpert();
    // Help context numbers, read by the main window's context help.
    setProperty("HelpContext", HelpContext);
    setProperty("HelpKeyword", QStringLiteral("Einrichten"));
    PageControl1->setProperty("HelpContext", 1330);
    // The pages must already exist here: pages 1, 2 and 3 get 1350, 1360 and 1370, while page 0
    // has no number of its own and only the tab widget carries 1330.
    for (int page = 1; page < 4; ++page)
        PageControl1->widget(page)->setProperty("HelpContext", 1340 + 10 * page);
    // On a small screen the pages scroll; the project list and "Beenden" stay.
    ScrollPagesOf(*PageControl1);
    split->addWidget(PageControl1, 1);
    settings->addLayout(split, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Beenden = new QPushButton(QStringLiteral("Beenden"), acHeaderPanel1);
    connect(Beenden, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    bottom->addWidget(Beenden);
    settings->addLayout(bottom);
    panels->addWidget(acHeaderPanel1);

    buildTestPanel();
    panels->addWidget(acHeaderPanel2);
    resize(820, 560);
}

// Runs once, guarded by created_, because both Execute and showEvent call it.
void TAccountmanager::FormCreate()
{
    if (created_)
        return;
    created_ = true;
    if (!questions)
        questions = &BoxQuestions::instance();
    panels->setCurrentWidget(acHeaderPanel1);
    fillDialupList();
    EditedSettings.clear();
    LoadedSettings.clear();

    QStringList names = projectNames;
    SortProjectNames(names);
    QTreeWidgetItem* select = nullptr;
    // The blocker lasts to the end of the function, so neither the fill nor setCurrentItem below
    // reaches treeSelectionChanged; that is why ReadConfig is called explicitly.
    const QSignalBlocker block(tvAccounts);
    for (const QString& name : std::as_const(names)) {
        auto* item = new QTreeWidgetItem(tvAccounts, QStringList{name});
        // The first name equal to CurrentProject ignoring case is selected; with no match the
        // pages are read for an empty name.
        if (!select && name.compare(CurrentProject, Qt::CaseInsensitive) == 0)
            select = item;
    }
    if (select) {
        tvAccounts->setCurrentItem(select);
        ReadConfig(select->text(0));
    } else {
        ReadConfig(QString());
    }
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(100);
    connect(idleTimer_, &QTimer::timeout, this, [this] { ApplicationIdle(); });
    idleTimer_->start();
    // One immediate call, so the commands and title are right before the first timer tick.
    ApplicationIdle();
    QCoreApplication::processEvents();
}

// FormCreate does nothing when a test already called it; closing after the modal run writes the
// shown project's settings.
int TAccountmanager::Execute()
{
    FormCreate();
    PageControl1->setCurrentIndex(0);
    const int result = ExecModal(*this);
    closing();
    return result;
}

void TAccountmanager::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormCreate();
    tvAccounts->setFocus();
    // Only on the first show does an empty project list start the wizard; the zero-delay timer
    // runs it after the show has finished.
    if (firstShow_) {
        firstShow_ = false;
        if (tvAccounts->topLevelItemCount() == 0)
            QTimer::singleShot(0, this, [this] { Assistant(); });
    }
}

// created_ keeps a window that was never filled from writing; stopping the timer ends the
// ApplicationIdle calls.
void TAccountmanager::closing()
{
    if (closed_ || !created_)
        return;
    closed_ = true;
    if (idleTimer_)
        idleTimer_->stop();
    WriteConfig(ShownProject, false);
}

void TAccountmanager::closeEvent(QCloseEvent* event)
{
    QDialog::closeEvent(event);
}

void TAccountmanager::reject()
{
    done(QDialog::Rejected);
}

void TAccountmanager::keyPressEvent(QKeyEvent* event)
{
    // Escape closes the window when it goes up. A pop-up list, a cell
    // editor or a box that took the key down keeps it: its release alone
    // closes nothing.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        escapePressed_ = true;
        event->accept();
        return;
    }
    // Any other key clears the flag, so Escape down, another key, then Escape up closes nothing.
    escapePressed_ = false;
    QDialog::keyPressEvent(event);
}

void TAccountmanager::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) {
        // exchange clears the flag, so only the first non-repeated release after a press closes
        // the window.
        if (std::exchange(escapePressed_, false))
            done(QDialog::Rejected);
        event->accept();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

bool TAccountmanager::eventFilter(QObject* watched, QEvent* event)
{
    // While loading_ is set, focus changes caused by filling the controls run none of the exit
    // checks.
    if (event->type() == QEvent::FocusOut && !loading_) {
        if (watched == PortEdit)
            PortEditExit();
        else if (watched == edProxyPort)
            edProxyPortExit();
        else if (watched == edTimeOut)
            edTimeOutExit();
        else if (watched == acPortstart)
            acPortstartExit();
        else if (watched == acPortEnd)
            acPortEndExit();
        else if (watched == acFattr)
            acFattrExit();
        else if (watched == edhost)
            edhostExit();
        else if (watched == acWarte && acWarte->text().toInt() > 30)
            acWarte->setText(QStringLiteral("30"));
    }
    return QDialog::eventFilter(watched, event);
}

// Runs every 100 ms: the project commands need at least one project, and the test needs host, user
// and password. With 3 projects the title ends in "- 3 Projekte".
void TAccountmanager::ApplicationIdle()
{
    const bool any = tvAccounts->topLevelItemCount() > 0;
    CopyAcc->setEnabled(any);
    Loeschen->setEnabled(any);
    RenameAc->setEnabled(any);
    Pruefen->setEnabled(any);
    NewAcc->setEnabled(true);
    bVerbTest->setEnabled(!edhost->text().isEmpty() && !userEdit->text().isEmpty() &&
                          !UserPassword->text().isEmpty());
    setWindowTitle(QStringLiteral("ftp-fennoxer Projekt Verwaltung - %1 Projekte")
                       .arg(tvAccounts->topLevelItemCount()));
}

QStringList TAccountmanager::ProjectNamesInTree() const
{
    QStringList names;
    for (int i = 0; i < tvAccounts->topLevelItemCount(); ++i)
        names << tvAccounts->topLevelItem(i)->text(0);
    return names;
}

QString TAccountmanager::SelectedProject() const
{
    QTreeWidgetItem* item = tvAccounts->currentItem();
    return item ? item->text(0) : QString();
}

// Compares ignoring case; with no match the selection stays. The signal is not blocked here, so a
// match writes the shown project and reads the new one.
void TAccountmanager::SelectProject(const QString& name)
{
    for (int i = 0; i < tvAccounts->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = tvAccounts->topLevelItem(i);
        if (item->text(0).compare(name, Qt::CaseInsensitive) == 0) {
            tvAccounts->setCurrentItem(item);
            return;
        }
    }
}

// The write must come before the read, or ReadConfig would overwrite the unsaved edits in the
// controls; switching_ suppresses both while set.
void TAccountmanager::treeSelectionChanged()
{
    QTreeWidgetItem* item = tvAccounts->currentItem();
    if (!item || switching_)
        return;
    WriteConfig(ShownProject, false);
    ReadConfig(item->text(0));
}

int TAccountmanager::MsgDialog(const QString& text, int kind, int buttons)
{
    return TaskMessageDlg(text, kind, buttons, 0, QString());
}

void TAccountmanager::NewAccExecute()
{
    const QString shown = ShownProject;
    // Written first so the edits are settled before the wizard changes the selection.
    WriteConfig(shown, false);
    // A project the wizard could not store was taken out again, and the
    // tree shows a neighbour then.
    if (!Assistant() && ShownProject.isEmpty())
        keepShown(shown);
}

void TAccountmanager::keepShown(const QString& shown)
{
    // An empty name means no project was shown, so there is nothing to keep.
    if (shown.isEmpty())
        return;
    // Edits the user declined to store are gone; the pages show what is stored.
    if (lastWriteDeclined_)
        ReadConfig(shown);
    else
        ShownProject = shown;
}

// Returns empty on cancel, on a blank name, on a name already in the tree (ignoring case, when
// unique) or on a character problem. For example "  Web " gives "Web", but if "web" exists the
// message is shown and the result is empty.
QString TAccountmanager::GetNewName(const QString& initial, bool unique)
{
    TEditDialog box(this);
    box.SetTitle(kNameCaption);
    box.SetContent(kNameRules);
    box.SetEditType(EditType::Edit);
    box.SetEditValue(initial);
    if (box.Execute() != 1)
        return {};
    const QString name = box.EditValue().trimmed();
    if (name.isEmpty())
        return {};
    if (unique) {
        for (const QString& existing : ProjectNamesInTree()) {
            if (existing.compare(name, Qt::CaseInsensitive) == 0) {
                ShowInfoMessage(kNameExists);
                return {};
            }
        }
    }
    if (const QString problem = ProjectNameCharProblem(name); !problem.isEmpty()) {
        ShowInfoMessage(problem);
        return {};
    }
    return name;
}

void TAccountmanager::CopyAccExecute()
{
    const QString source = SelectedProject();
    if (source.isEmpty())
        return;
    const QString shown = ShownProject;
    // The source is written before the copy so that its current edits are part of what gets
    // copied.
    WriteConfig(source, false);
    const QString name = GetNewName(QString(), true);
    if (name.isEmpty()) {
        keepShown(shown);
        return;
    }
    AddProjectEntry(reg(), name);
    CreateProjectFolder(name);
    QString error;
    // A failed copy is reported, yet the new entry, folder and node remain; selecting the node
    // writes the shown project and loads the copy.
    if (!CopyProjectArchives(*archives, source, name, error))
        ShowErrorMessage(QStringLiteral("Das Projekt %1 konnte nicht vollständig kopiert werden.").arg(BoxName(source)),
                         BoxName(error));
    auto* item = new QTreeWidgetItem(tvAccounts, QStringList{name});
    tvAccounts->setCurrentItem(item);
    tvAccounts->setFocus();
}

void TAccountmanager::RenameAcExecute()
{
    QTreeWidgetItem* item = tvAccounts->currentItem();
    if (!item)
        return;
    const QString old = item->text(0);
    const QString shown = ShownProject;
    WriteConfig(shown, false);
    const QString name = GetNewName(old, true);
    if (name.isEmpty()) {
        keepShown(shown);
        return;
    }
    // The whole folder moves (protocols, journals, backups) and the
    // scheduler mark stays; on a failure the project stays as it was.
    QString error;
    if (!RenameProject(reg(), old, name, error)) {
        ShowErrorMessage(QStringLiteral("Das Projekt %1 konnte nicht umbenannt werden.").arg(BoxName(old)),
                         BoxName(error));
        keepShown(shown);
        return;
    }
    // A non-empty error after success is a note on a rename that still went through.
    if (!error.isEmpty())
        ShowErrorMessage(QStringLiteral("Das Projekt %1 wurde umbenannt.").arg(BoxName(old)), BoxName(error));
    // The caller learns through these fields that the open project now has a new name.
    if (old.compare(CurrentProject, Qt::CaseInsensitive) == 0) {
        OpenProjectChanged = true;
        OpenProjectRenamedTo = name;
        CurrentProject = name;
    }
    {
        // Blocked so that renaming and re-sorting do not write or read under the old name; the new
        // name is read explicitly afterwards.
        const QSignalBlocker block(tvAccounts);
        item->setText(0, name);
        tvAccounts->sortItems(0, Qt::AscendingOrder);
        tvAccounts->setCurrentItem(item);
    }
    ReadConfig(name);
}

void TAccountmanager::LoeschenExecute()
{
    QTreeWidgetItem* item = tvAccounts->currentItem();
    if (!item)
        return;
    const QString name = item->text(0);
    const QString question = QStringLiteral("Achtung! Das Projekt wird gelöscht!\n\n") + BoxName(name)
                             + QStringLiteral("\n\nProjekt wirklich löschen ?");
    if (MsgDialog(question, mkConfirmation, mbtn::YesNo) != mres::Yes)
        return;
    // Cleared first because deleting the item moves the current item, which runs
    // treeSelectionChanged and would otherwise write the deleted project's settings back. A
    // pending file-list drop belonged to this project too.
    ShownProject.clear();
    fileListDropPending_ = false;
    if (name.compare(CurrentProject, Qt::CaseInsensitive) == 0)
        OpenProjectChanged = true;
    RemoveProjectEntry(reg(), name);
    DeleteProjectFolder(name);
    delete item; // the tree selects a neighbour, which loads that project
    // If the tree is left with no current item, the first row is chosen so a project is loaded.
    if (!tvAccounts->currentItem() && tvAccounts->topLevelItemCount() > 0)
        tvAccounts->setCurrentItem(tvAccounts->topLevelItem(0));
    tvAccounts->setFocus();
}

void TAccountmanager::AHilfeExecute()
{
    if (showHelp)
        showHelp(QStringLiteral("Einstellungen"));
    else
        MsgDialog(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"), mkInformation, mbtn::OK);
}

void TAccountmanager::ToLog(const QString& text)
{
    // Each line starts with the time, for example "14:03:07.250 "; repaint draws the line at once,
    // before control returns to the event loop.
    lv1->addItem(QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz ")) + text);
    lv1->scrollToBottom();
    lv1->repaint();
}

// The lines as shown, timestamps included.
QStringList TAccountmanager::LogLines() const
{
    QStringList lines;
    for (int i = 0; i < lv1->count(); ++i)
        lines << lv1->item(i)->text();
    return lines;
}
