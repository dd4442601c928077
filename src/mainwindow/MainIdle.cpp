// Idle handling, the action filter, the busy state, the waits that keep the
// window responsive and the window's messages (tray, power, quit).
#include "mainwindow/MainWindow.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/EndSignals.h"
#include "transfer/TransferEngine.h"

#include "mainwindow/ProjectCombo.h"
#include "platform/MessagePump.h"
#include "projects/GeneralTools.h"
#include "transfer/PlanerRun.h"
#include "transfer/Protocol.h"

#include <QListView>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QTreeWidget>
#include <QToolTip>
#include <QWindow>

#include <utility>

namespace {

// Marks the windows that minimising to the tray has hidden.
const char* const kHiddenToTray = "hiddenToTray";

} // namespace

// ---------------------------------------------------------------- busy state and waits

void TForm1::BeginBusy()
{
    Panel2->setEnabled(false);
    ToolBar1->setEnabled(false);
    if (!busy_) {
        busy_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
    }
}

void TForm1::EndBusy()
{
    Panel2->setEnabled(true);
    ToolBar1->setEnabled(true);
    if (busy_) {
        busy_ = false;
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
    }
}

void TForm1::SetMainWindowEnabled(bool enabled)
{
    setEnabled(enabled);
    if (enabled)
        return;
    // The windows a run may show or already shows (the editor that saves to
    // the server, a question, a prompt) are children of this window but not
    // part of it: they stay usable. Menus stay locked with the window.
    for (QWidget* child : findChildren<QWidget*>())
        if (child->isWindow() && !qobject_cast<QMenu*>(child) && !child->testAttribute(Qt::WA_ForceDisabled))
            child->setEnabled(true);
}

// A short check (a small site) leaves the window as it is, so that opening
// a project does not make the whole window flicker; a longer one locks it
// as a run does. The commands that open another project refuse from the
// check's start on (projectChangeRefused, the idle pass, the handed-over
// start).
void TForm1::BeginCheck()
{
    if (checkDepth_++ > 0)
        return;
    if (!checkLockTimer_) {
        checkLockTimer_ = new QTimer(this);
        checkLockTimer_->setSingleShot(true);
        checkLockTimer_->setInterval(kCheckLockDelayMs);
        connect(checkLockTimer_, &QTimer::timeout, this, [this] {
            // A window that a run has locked already stays the run's.
            if (CheckRunning() && isEnabled() && !checkLockedWindow_) {
                checkLockedWindow_ = true;
                SetMainWindowEnabled(false);
            }
        });
    }
    checkLockTimer_->start();
}

void TForm1::EndCheck()
{
    if (checkDepth_ == 0 || --checkDepth_ > 0)
        return;
    checkLockTimer_->stop();
    if (std::exchange(checkLockedWindow_, false))
        SetMainWindowEnabled(true);
}

bool TForm1::projectChangeRefused()
{
    // Nor while the client reads a listing of the open project's server.
    if (!CheckRunning() && !changeGuard_ && !(Client && Client->ListingInFlight()))
        return false;
    QApplication::beep();
    return true;
}

bool TForm1::IsBusy() const
{
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() != Qt::ArrowCursor;
}

void TForm1::SetActionEnabled(UiAction action, bool enabled)
{
    if (action == UiAction::ProjectSelector) {
        if (CBaccount)
            CBaccount->setEnabled(enabled);
        return;
    }
    SetActionEnabled(UiActionName(action), enabled);
}

void TForm1::SetActionEnabled(const QString& name, bool enabled)
{
    // Commands this window does not offer are ignored.
    if (QAction* a = action(name))
        a->setEnabled(enabled);
}

void TForm1::ProcessMessages()
{
    ++waitDepth_;
    pump::processPending();
    --waitDepth_;
}

bool TForm1::IsAbortRequested() const
{
    return abortRequested_ || ProgressAbortRequested() || appEnding_ || QCoreApplication::closingDown();
}

bool TForm1::WaitWithMessages(int ms)
{
    return WaitWithMessagesUntil(ms, {});
}

bool TForm1::WaitWithMessagesUntil(int ms, const std::function<bool()>& done)
{
    ++waitDepth_;
    struct Leave {
        int& depth;
        ~Leave()
        {
            pump::processPending();
            --depth;
        }
    } leave{waitDepth_};
    pump::processPending();
    if (done && done())
        return true;
    return pump::pause(qMax(ms, 0), [this, &done] { return IsAbortRequested() || (done && done()); })
           || !IsAbortRequested();
}

// ---------------------------------------------------------------- actions and idle

bool TForm1::ActionList1Execute(QAction* a)
{
    if (ActionTag(a->objectName()) != 1)
        return false;
    return viewMode_ == 1 || IsBusy();
}

// The project the window opens at start: the selected one without the
// change check when "iDontReadProjekt" is on, else the remembered one (the
// first when it is gone) with the check.
void TForm1::openStartProject()
{
    if (iDontReadProjekt->isChecked()) {
        if (CBaccount->currentIndex() >= 0)
            ReadComponentDateien(CBaccount->currentText(), false);
        return;
    }
    if (CBaccount->currentIndex() >= 0)
        RememberedProject = CBaccount->currentText();
    int index = CBaccount->indexOfProject(RememberedProject);
    if (index < 0 && CBaccount->count() > 0)
        index = 0;
    CBaccount->setCurrentIndex(index);
    if (index >= 0)
        ReadComponentDateien(CBaccount->currentText(), true);
}

void TForm1::ApplicationEvents1Idle()
{
    // Only from the main loop or a modal window's loop, never inside a wait
    // or a check (the scheduler waits for the check's end).
    if (waitDepth_ > 0 || CheckRunning() || QApplication::activePopupWidget())
        return;
    if (firstIdle_) {
        firstIdle_ = false;
        ++waitDepth_;
        const QString named = GetCommandLineProject();
        const int namedIndex = named.isEmpty() ? -1 : CBaccount->indexOfProject(named);
        if (namedIndex >= 0)
            CBaccount->setCurrentIndex(namedIndex);
        // The scheduler is armed when it is on and not suspended. Its round
        // loads and checks every marked project itself, so nothing is
        // loaded now. Should no round run after all (stopped during the
        // start delay), the project is opened after the automatic run.
        const bool armed = !iNoTimePlaner->isChecked() && LoadPlanerSettings();
        // A signal during the start ends the program here; an armed "run
        // once and end" first names the projects it did not run (its round
        // ends at once, with its exit code).
        if (appEnding_ && !(armed && planer_->PlanerMode == 1)) {
            --waitDepth_;
            EndMainLoop();
            return;
        }
        if (armed)
            AutorunPending = true;
        else
            openStartProject();
        startupOpenDeferred_ = armed;
        --waitDepth_;
    }
    const bool notClient = viewMode_ != 1;
    const bool hasEntries = Dateien->model() && Dateien->model()->rowCount() > 0;
    for (const char* name : {"ActionDateiListeAktualisieren", "ActionDateinamePruefen", "ActionSichern"})
        if (QAction* a = action(QLatin1String(name)))
            a->setEnabled(hasEntries && notClient);
    const bool open = !CurrentProject().isEmpty() && notClient;
    for (const char* name : {"ActionNeueListeErstellen", "ActionAusschlussVerwalten", "ActionBackupAcc"})
        if (QAction* a = action(QLatin1String(name)))
            a->setEnabled(open);
    // A restore is what a fresh program folder without projects needs.
    if (QAction* a = action(QStringLiteral("ActionRestore")))
        a->setEnabled(notClient);
    // Off while the program has no log-file browser; on once it has one.
    QAction* logFiles = action(QStringLiteral("ActionLogDateien"));
    if (!logFileBrowser) {
        logFiles->setEnabled(false);
        logFiles->setProperty("noBrowser", true);
    } else if (logFiles->property("noBrowser").toBool()) {
        logFiles->setProperty("noBrowser", QVariant());
        logFiles->setEnabled(notClient);
    }
    if (!engine)
        action(QStringLiteral("ActionDateiListeSenden"))->setEnabled(false); // no engine attached
    action(QStringLiteral("ActionProjektVerwaltung"))->setEnabled(bool(projectManager));
    if (Client)
        Client->ActionListClientUpdate();
    // The client starts on an open project, outside the client view.
    if (QAction* start = action(QStringLiteral("ActionStarteClient")); start && viewMode_ == 0)
        start->setEnabled(!CurrentProject().isEmpty() && !busy_);
    abortRequested_ = false;
    if (AutorunPending) {
        AutorunPending = false;
        const auto projectsRun = [this] { return planer_->PlanerStatus ? planer_->PlanerStatus->projectsRun : 0; };
        const int before = projectsRun();
        ActionDoAutorunExecute();
        const bool deferred = std::exchange(startupOpenDeferred_, false);
        if (deferred && projectsRun() == before && !appEnding_) {
            abortRequested_ = false; // that stop was meant for the scheduler
            openStartProject();
        }
    }
}

void TForm1::ActionProgrammBeendenExecute(int exitCode)
{
    hide();
    appEnding_ = true;
    QCoreApplication::exit(exitCode);
}

void TForm1::EndBySignal()
{
    if (appEnding_)
        return;
    if (firstIdle_) {
        hide();
        appEnding_ = true;
        return;
    }
    close();
}

void TForm1::ActionListViewSelectAllExecute()
{
    auto* view = qobject_cast<QAbstractItemView*>(focusWidget());
    if (!view)
        return;
    if (view->selectionMode() == QAbstractItemView::ExtendedSelection ||
        view->selectionMode() == QAbstractItemView::MultiSelection)
        view->selectAll();
    if (view->selectionModel() && view->selectionModel()->hasSelection() &&
        view->contextMenuPolicy() == Qt::CustomContextMenu) {
        // A list's menu handler keeps where it last opened in "lastMenuPoint".
        const QPoint last = view->property("lastMenuPoint").isValid() ? view->property("lastMenuPoint").toPoint()
                                                                       : view->viewport()->mapFromGlobal(QCursor::pos());
        emit view->customContextMenuRequested(last);
    }
}

// ---------------------------------------------------------------- tray, power, hand-over

void TForm1::ApplicationEvents1Minimize()
{
    if (!iMinToTray->isChecked())
        return;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) {
            w->setProperty(kHiddenToTray, true); // shown again on restore
            w->hide();
        }
    TrayIcon1->show();
}

void TForm1::ApplicationEvents1Restore()
{
    TrayIcon1->hide();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != this && w->property(kHiddenToTray).toBool()) {
            w->setProperty(kHiddenToTray, QVariant());
            w->show();
        }
    setProperty(kHiddenToTray, QVariant());
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TForm1::TrayIcon1Click()
{
    setVisible(true);
    ApplicationEvents1Restore();
}

void TForm1::WMShowFromTray(quint32 lParam)
{
    if (lParam != 111)
        return;
    ApplicationEvents1Restore();
}

int TForm1::WMPowerBroadcast(int wParam)
{
    if (wParam == 0 && !appEnding_) {
        protocol_->WriteProtokoll(QStringLiteral("! Powerdown Nachricht von Windows, Programm wird abgebrochen."));
        abortRequested_ = true;
        hide();
        appEnding_ = true;
        EndMainLoop();
    }
    return 1;
}

void TForm1::WMCopyData(quint32 tag, const QByteArray& block)
{
    // The running instance does not act on the parameters of a second start.
    DebugOut(QStringLiteral("WM_COPYDATA %1: %2")
                 .arg(QString::number(tag, 16).toUpper(), QString::fromLatin1(block.toHex(' '))));
}

// ---------------------------------------------------------------- events

void TForm1::changeEvent(QEvent* event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        const auto* e = static_cast<QWindowStateChangeEvent*>(event);
        if (isMinimized() && !(e->oldState() & Qt::WindowMinimized))
            QMetaObject::invokeMethod(this, [this] { ApplicationEvents1Minimize(); }, Qt::QueuedConnection);
    } else if (event->type() == QEvent::FontChange && fileModel_ && LVProtokoll) {
        // Widths and the protocol pane follow the new font.
        fitFileListColumns();
        splittersPlaced_ = false;
        layoutProtocolPanel();
    } else if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        if (ProgressIsOpen())
            RaiseProgress();
    }
}

bool TForm1::event(QEvent* event)
{
    if (event->type() == QEvent::StatusTip) {
        // The application's hint goes into status panel 0.
        if (isActiveWindow())
            statusPanel0->setText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QMainWindow::event(event);
}

bool TForm1::applicationHint(QObject* watched, QEvent* event)
{
    // Hints of every window of the program: off when iHint is unchecked,
    // else shown for HintHidePause milliseconds.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    if (!iHint->isChecked())
        return true;
    const QString tip = widget->toolTip();
    if (tip.isEmpty())
        return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, widget, {}, settings_.HintHidePause);
    return true;
}

bool TForm1::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip)
        return applicationHint(watched, event);
    if ((watched == statusPanel0 || watched == statusPanel1) && event->type() == QEvent::MouseButtonPress) {
        const auto* label = static_cast<QLabel*>(watched);
        const int x = label->mapTo(statusBar(), static_cast<QMouseEvent*>(event)->position().toPoint()).x();
        StatusBarClickAt(x);
        return false;
    }
    if (OrdnerTree && watched == OrdnerTree->viewport() && event->type() == QEvent::MouseButtonPress) {
        OrdnerTreeMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
    }
    if (event->type() == QEvent::Resize && LVProtokoll && watched == LVProtokoll->viewport())
        fitProtocolColumn();
    if (event->type() == QEvent::Resize && fileModel_ && watched == Dateien->viewport())
        fitFileListColumns();
    if (watched == hdAuto && event->type() == QEvent::Resize)
        hdAutoResize();
    if (watched == CBaccount && event->type() == QEvent::KeyPress &&
        (static_cast<QKeyEvent*>(event)->modifiers() & Qt::ControlModifier))
        return true; // CBaccountKeyPress: swallowed while a Ctrl key is held
    if (watched == CBaccount && event->type() == QEvent::Wheel)
        return true;
    return QMainWindow::eventFilter(watched, event);
}
