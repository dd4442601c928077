// The main window's widgets, menus and actions.
#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"

#include "dialogs/FennoxerEditor.h"
#include "mainwindow/ClientView.h"
#include "mainwindow/DialupLink.h"
#include "mainwindow/PowerNotice.h"
#include "mainwindow/ProjectCombo.h"
#include "projects/FileListModel.h"
#include "transfer/DialupCommands.h"
#include "transfer/PlanerRun.h"
#include "transfer/Protocol.h"
#include "uikit/BatchedRowsModel.h"
#include "uikit/ListViewGroups.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFont>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QScopeGuard>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QListView>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Shown as the protocol view's tooltip with its line break; the status tip uses the same text with
// the CR/LF pair replaced by a space, because the status bar shows a single line.
const QString kProtocolHint = QStringLiteral("Das aktuelle Protokoll.\r\nMit Doppelklick in den Editor ladbar.");

// Tag 1: list and project commands that must not run in the client view
// or while the window is busy.
const char* const kTagOneActions[] = {
    "ActionListeDelete", "ActionDateiListeAktualisieren", "ActionListeSetSenden", "ActionDateiListeSenden",
    "ActionNeueListeErstellen", "ActionListeSetzeDatum", "ActionListeLoescheDatum", "ActionStarteClient",
    "ActionDeleteLostFiles", "ActionDeleteLokal2", "ActionDeleteLokalRemote2", "ActionLogDateien",
    "ActionDeleteSameO", "ActionAusschlussVerwalten", "ActionRemoveExcludedFiles", "ActionDateinamePruefen",
    "ActionSave1", "ActionSendMark", "ActionDowloadMark", "ActionDeleteMark", "ActionDeleteBroken",
    "ActionDoAutorun", "ActionSichern", "ActionBackupAcc", "ActionPlaner", "ActionIgnore", "ActionAktualisieren",
    "ActionRestore", "ActionAttrListe"};

} // namespace

// Compares the name against each entry of kTagOneActions, ignoring case, and returns 1 on the
// first match and 0 otherwise. Whole names are compared, so "actionsave1" gives 1 while
// "ActionSave" gives 0; an empty name also gives 0.
int TForm1::ActionTag(const QString& name) const
{
    for (const char* n : kTagOneActions)
        if (name.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return 1;
    return 0;
}

// Creates a named action owned by the window, adds it to the window and registers it under its
// lowercased name, so later lookups by name ignore case. The tooltip falls back to the trimmed
// caption, which drops trailing spaces such as those in "Aufgaben erledigen  ".
QAction* TForm1::addAction(const QString& name, const QString& caption, const QKeySequence& key,
                           std::function<void()> handler, const QString& hint)
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    a->setStatusTip(hint);
    a->setToolTip(hint.isEmpty() ? caption.trimmed() : hint);
    QWidget::addAction(a); // shortcuts work without a menu too
    // Each trigger goes to ActionList1Execute first; the handler runs only when that returns
    // false, so ActionList1Execute can handle or block any action built here before its own
    // handler sees it.
    connect(a, &QAction::triggered, this, [this, a, handler = std::move(handler)] {
        if (!ActionList1Execute(a) && handler)
            handler();
    });
    actions_.insert(name.toLower(), a);
    return a;
}

// Builds a separate menu entry owned by owner that mirrors a named action. The entry follows the
// action's enabled state through its changed signal and triggers it on click. A missing action
// gives an entry with no shortcut, no status tip and no connections, so clicking it does nothing.
QAction* TForm1::MenuItemFor(const QString& actionName, const QString& caption, QObject* owner)
{
    QAction* to = action(actionName);
    auto* item = new QAction(caption, owner);
    item->setObjectName(actionName + QStringLiteral("Item"));
    // Both connections below use the target as context, so they end when the target action is
    // destroyed; the property keeps the link readable from the entry.
    item->setProperty("boundAction", QVariant::fromValue<QObject*>(to)); // the action gives its shortcut row
    if (!to)
        return item;
    item->setShortcut(to->shortcut());
    // Widget context means the copied shortcut fires only while a widget that holds this entry has
    // focus, unlike the window-wide shortcut of the action itself.
    item->setShortcutContext(Qt::WidgetShortcut);
    item->setStatusTip(to->statusTip());
    item->setEnabled(to->isEnabled());
    connect(to, &QAction::changed, item, [item, to] { item->setEnabled(to->isEnabled()); });
    connect(item, &QAction::triggered, to, [to] {
        // Checked again at trigger time, because a shortcut can reach the entry even when the
        // target has been disabled.
        if (to->isEnabled())
            to->trigger();
    });
    return item;
}

// Appends a checkable entry to the menu. It gets no handler, no shortcut and no entry in actions_,
// so the caller connects whatever the check should do.
QAction* TForm1::addCheckItem(QMenu* menu, const QString& name, const QString& caption)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    a->setCheckable(true);
    return a;
}

// Creates the named actions that buildWidgets later looks up by name and in some places
// dereferences directly, such as ActionViewLog's text, so these actions have to exist before the
// widgets are built.
void TForm1::buildActions()
{
    addAction(QStringLiteral("ActionProgrammBeenden"), QStringLiteral("ftp-fennoxer beenden"),
              QKeySequence(Qt::ALT | Qt::Key_F4), [this] { ActionProgrammBeendenExecute(); });
    addAction(QStringLiteral("ActionListViewSelectAll"), QStringLiteral("Alle Einträge markieren"),
              QKeySequence(Qt::CTRL | Qt::Key_A), [this] { ActionListViewSelectAllExecute(); });
    QAction* run = addAction(QStringLiteral("ActionDateiListeSenden"), QStringLiteral("Aufgaben erledigen  "),
                             QKeySequence(Qt::CTRL | Qt::Key_S), [this] { RunTransfer(RunKind::Jobs); },
                             QStringLiteral("Anstehene Aufgaben der Dateiliste erledigen"));
    // Replaces the single key passed above with two: Ctrl+S and Ctrl+3 both run the pending jobs.
    run->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_S), QKeySequence(Qt::CTRL | Qt::Key_3)});
    addAction(QStringLiteral("ActionProjektVerwaltung"), QStringLiteral("Projekte verwalten ..."), {},
              [this] { ActionProjektVerwaltungExecute(true); }, QStringLiteral("Projektverwaltung aufrufen"));
    // ActionSave starts disabled and has no key, while ActionSave1 runs a different file-list
    // method on Ctrl+B; both use the same caption.
    addAction(QStringLiteral("ActionSave"), QStringLiteral("Dateiliste speichern"), {},
              [this] { fileList_.ActionSaveExecute(); })
        ->setEnabled(false);
    addAction(QStringLiteral("ActionSave1"), QStringLiteral("Dateiliste speichern"), QKeySequence(Qt::CTRL | Qt::Key_B),
              [this] { fileList_.ActionSave1Execute(); });
    QAction* refresh = addAction(QStringLiteral("ActionAktualisieren"), QStringLiteral("Aktualisieren"),
                                 QKeySequence(Qt::Key_F5), [this] {
                                     // The file list takes the focus only when the refresh reports
                                     // success.
                                     if (fileList_.ActionAktualisierenExecute(true))
                                         Dateien->setFocus();
                                 });
    // F5, Ctrl+P and Ctrl+N all refresh; the set replaces the F5-only shortcut given above.
    refresh->setShortcuts({QKeySequence(Qt::Key_F5), QKeySequence(Qt::CTRL | Qt::Key_P), QKeySequence(Qt::CTRL | Qt::Key_N)});
    addAction(QStringLiteral("ActionDateiListeAktualisieren"), QStringLiteral("Dateiliste "),
              QKeySequence(Qt::CTRL | Qt::Key_2), [this] { fileList_.ActionDateiListeAktualisierenExecute(); },
              QStringLiteral("Überprüft ob die Dateien lokal vorhanden sind und ob diese verändert wurden"));
    addAction(QStringLiteral("ActionNeueListeErstellen"), QStringLiteral("Neue Dateiliste erstellen"), {},
              [this] { fileList_.ActionNeueListeErstellenExecute(); });
    // The four protocol actions start disabled and stay disabled until code outside this function
    // enables them.
    addAction(QStringLiteral("ActionClearLog"), QStringLiteral("Aktuelles Protokoll löschen"), {},
              [this] { protocol_->ActionClearLogExecute(); })
        ->setEnabled(false);
    addAction(QStringLiteral("ActionCopyLog"), QStringLiteral("Aktuelles Protokoll in Zwischenablage kopieren"), {},
              [this] { protocol_->ActionCopyLogExecute(); })
        ->setEnabled(false);
    addAction(QStringLiteral("ActionViewLog"), QStringLiteral("Aktuelles Protokoll in Editor laden ..."), {},
              [this] { ActionViewLogExecute(); })
        ->setEnabled(false);
    addAction(QStringLiteral("ActionLogDateien"), QStringLiteral("Protokolle verwalten ..."), {},
              [this] { ActionLogDateienExecute(); })
        ->setEnabled(false);
    // Dial-up: the automatic hang-up of a run (enabled after a dial that asks
    // for it) and the user's hang-up with its question.
    addAction(QStringLiteral("ActionModemOff"), QStringLiteral("Modem trennen"), {},
              [this] {
                  // When the window has no dial-up command object, the action does nothing.
                  if (DialupCommands* dialup = WindowDialupCommands(*this))
                      dialup->ActionModemOffExecute();
              },
              QStringLiteral("ISDN- oder DFÜ-Verbindung trennen"))
        ->setEnabled(false);
    addAction(QStringLiteral("ActionModemOffButton"), QStringLiteral("DFÜ-Verbindung trennen"), {}, [this] {
        if (DialupCommands* dialup = WindowDialupCommands(*this))
            dialup->ActionModemOffButtonExecute();
    });
    // These builders create the remaining actions, including ActionAusschlussVerwalten and
    // ActionSuchenLokal, which the menus below also fetch by name.
    buildLocalFileActions();
    buildDataBackupActions();
    buildServerActions();
    buildExclusionAndSearchActions();
    buildClientActions();
}

void TForm1::ActionViewLogExecute()
{
    // An empty protocol gives a beep instead of opening an empty editor.
    if (protocol_->LineCount() == 0) {
        QApplication::beep();
        return;
    }
    // Without an editor callback nothing happens and nothing is reported.
    if (!textEditor)
        return;
    EditorInput input;
    input.statusText = QStringLiteral(" Log Buffer");
    // The buffer's text is passed without a file name, so the editor shows a read-only copy rather
    // than a file.
    input.text = protocol_->ProtokollText();
    input.readOnly = true;
    textEditor(this, input);
}

void TForm1::ActionLogDateienExecute()
{
    // Saves the protocols before browsing, so the protocol files include the current buffer.
    protocol_->SaveProtokolls();
    QAction* self = action(QStringLiteral("ActionLogDateien"));
    self->setEnabled(false);
    // The guard re-enables the action on every way out, including the early return when no project
    // is open or no browser callback is set.
    const auto enable = qScopeGuard([self] { self->setEnabled(true); });
    if (CurrentProject().isEmpty() || !logFileBrowser)
        return;
    QStringList projects;
    // Passes the project names in the combo's order, together with the current project, to the
    // browser.
    for (int i = 0; i < CBaccount->count(); ++i)
        projects << CBaccount->itemText(i);
    logFileBrowser(this, projects, CurrentProject(), [this](const QString& chosen) {
        // Checked again here because the callback runs whenever the browser reports a choice.
        if (!textEditor)
            return;
        // Protocol files are shown read-only.
        EditorInput input;
        input.statusText = chosen;
        input.fileName = chosen;
        input.readOnly = true;
        textEditor(this, input);
    });
}

void TForm1::buildWidgets()
{
    resize(900, 640);

    // Left panel: the project selector
    Panel2 = new QWidget;
    Panel2->setObjectName(QStringLiteral("Panel2"));
    auto* left = new QVBoxLayout(Panel2);
    left->setContentsMargins(4, 4, 4, 4);
    left->addWidget(new QLabel(QStringLiteral("Projekt :")));
    CBaccount = new TProjectCombo;
    // The combo calls this hook on its long drop-down, and activated fires on the user's choice;
    // Qt does not emit activated for programmatic index changes, so code that sets the index does
    // not trigger CBaccountChange.
    CBaccount->onLongDropDown = [this] { CBaccountDropDown(); };
    connect(CBaccount, &QComboBox::activated, this, [this] { CBaccountChange(); });
    auto* projectRow = new QHBoxLayout;
    projectRow->setContentsMargins(0, 0, 0, 0);
    projectRow->addWidget(CBaccount, 1);
    ButtonModemOff = new QToolButton;
    ButtonModemOff->setObjectName(QStringLiteral("ButtonModemOff"));
    ButtonModemOff->setAutoRaise(true);
    ButtonModemOff->setToolTip(QStringLiteral("ISDN- oder DFÜ-Verbindung trennen"));
    ButtonModemOff->setStatusTip(ButtonModemOff->toolTip());
    // Starts hidden; code outside this function shows it.
    ButtonModemOff->setVisible(false); // while the open project has a dial-up object
    connect(ButtonModemOff, &QToolButton::clicked, this, [this] { ButtonModemOffClick(); });
    projectRow->addWidget(ButtonModemOff);
    left->addLayout(projectRow);
    // Three columns, filled by showStatusMemo with label, count and size; it takes neither
    // selection nor focus, so it only displays.
    StatusMemo = new QTreeWidget;
    StatusMemo->setObjectName(QStringLiteral("StatusMemo"));
    StatusMemo->setColumnCount(3);
    StatusMemo->setHeaderHidden(true);
    StatusMemo->setRootIsDecorated(false);
    StatusMemo->setSelectionMode(QAbstractItemView::NoSelection);
    StatusMemo->setFocusPolicy(Qt::NoFocus);
    left->addWidget(StatusMemo, 1);

    // Views: file list, two-pane client, automatic run
    clientArea = new QStackedWidget;
    hdDateien = new QWidget;
    hdDateien->setObjectName(QStringLiteral("hdDateien"));
    auto* files = new QVBoxLayout(hdDateien);
    files->setContentsMargins(0, 0, 0, 0);
    DateienList = new TGroupListView;
    DateienList->setObjectName(QStringLiteral("DateienList"));
    // Dateien is the details view inside DateienList; the window configures that inner view and
    // keeps a pointer to it under its own name.
    Dateien = DateienList->detailsView();
    Dateien->setObjectName(QStringLiteral("Dateien"));
    Dateien->setRootIsDecorated(false);
    Dateien->setSelectionMode(QAbstractItemView::ExtendedSelection);
    Dateien->setContextMenuPolicy(Qt::CustomContextMenu);
    files->addWidget(DateienList);
    wireFileList();

    // Menus and toolbar, after the widgets that need no icon: the menu
    // bar and the toolbar read the style's icons, whose image-format
    // plugins the start block loads in the background meanwhile.
    QMenu* projects = menuBar()->addMenu(QStringLiteral("Projekte"));
    // The menus reuse the registered actions themselves, so menu entries, toolbar buttons and
    // shortcuts share one enabled state and one handler path.
    projects->addAction(action(QStringLiteral("ActionProjektVerwaltung")));
    projects->addAction(action(QStringLiteral("ActionAusschlussVerwalten")));
    projects->addSeparator();
    projects->addAction(action(QStringLiteral("ActionProgrammBeenden")));
    QMenu* list = menuBar()->addMenu(QStringLiteral("Liste"));
    list->addAction(action(QStringLiteral("ActionDateiListeSenden")));
    list->addAction(action(QStringLiteral("ActionAktualisieren")));
    list->addAction(action(QStringLiteral("ActionDateiListeAktualisieren")));
    list->addAction(action(QStringLiteral("ActionNeueListeErstellen")));
    list->addAction(action(QStringLiteral("ActionSave1")));
    list->addSeparator();
    list->addAction(action(QStringLiteral("ActionListViewSelectAll")));
    QMenu* log = menuBar()->addMenu(QStringLiteral("Protokolle"));
    log->addAction(action(QStringLiteral("ActionLogDateien")));
    log->addSeparator();
    log->addAction(action(QStringLiteral("ActionViewLog")));
    log->addAction(action(QStringLiteral("ActionClearLog")));
    log->addAction(action(QStringLiteral("ActionCopyLog")));
    Zeitsteuerung1 = menuBar()->addMenu(QStringLiteral("Zeitplaner"));
    Zeitsteuerung1->setObjectName(QStringLiteral("Zeitsteuerung1"));
    iNoTimePlaner = addCheckItem(Zeitsteuerung1, QStringLiteral("iNoTimePlaner"), QStringLiteral("Vorübergehend anhalten"));
    iDaten = menuBar()->addMenu(QStringLiteral("Datensicherung"));
    iDaten->setObjectName(QStringLiteral("iDaten"));
    fillDataBackupMenu();
    QMenu* options = menuBar()->addMenu(QStringLiteral("Optionen"));
    iHint = addCheckItem(options, QStringLiteral("iHint"), QStringLiteral("Hinweise am Mauszeiger anzeigen"));
    iMinimiertStarten = addCheckItem(options, QStringLiteral("iMinimiertStarten"), QStringLiteral("Programm minimiert starten"));
    iMinToTray = addCheckItem(options, QStringLiteral("iMinToTray"), QStringLiteral("Programm in Infobereich minimieren"));
    iDontReadProjekt = addCheckItem(options, QStringLiteral("iDontReadProjekt"),
                                    QStringLiteral("Beim Programmstart kein Projekt laden"));
    Folgen1 = addCheckItem(options, QStringLiteral("Folgen1"), QStringLiteral("Lokaler Ordner folgt Server-Ordner"));
    options->addAction(QStringLiteral("Klänge ..."), this, [this] { Klaenge1Click(); })
        ->setObjectName(QStringLiteral("Klaenge1"));
    iDesktopLink = addCheckItem(options, QStringLiteral("iDesktopLink"), QStringLiteral("Symbol auf dem Desktop"));
    iStartmenuLink = addCheckItem(options, QStringLiteral("iStartmenuLink"), QStringLiteral("Symbol im Startmenü"));
    // Both link entries share one handler, which is told which entry was clicked.
    for (QAction* link : {iDesktopLink, iStartmenuLink})
        connect(link, &QAction::triggered, this, [this, link] { iDesktopLinkClick(link); });
    connect(iHint, &QAction::triggered, this, [this] { iHintClick(); });
    options->addAction(QStringLiteral("Programm-Ordner öffnen"), this, [this] { iPrgPathClick(); })
        ->setObjectName(QStringLiteral("iPrgPath"));
    // The screenshot entry is made directly on the menu, so it bypasses addAction: it is not
    // passed through ActionList1Execute and is not stored in actions_.
    QAction* shot = options->addAction(QStringLiteral("Bildschirminhalt als Grafik speichern"), this,
                                       [this] { ScreenShotExecute(true); });
    shot->setObjectName(QStringLiteral("iScreenShot"));
    shot->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F10));
    // Added to the window as well, so Ctrl+F10 works while the menu is closed.
    QWidget::addAction(shot);
    QMenu* help = menuBar()->addMenu(QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("Hilfe1"));
    help->addAction(QStringLiteral("ftp-fennoxer im Internet"), this, [this] { iIClick(); })
        ->setObjectName(QStringLiteral("iI"));
    help->addAction(QStringLiteral("ftp-fennoxer Wiki/FAQ im Internet"), this,
                    [this] { ftpfennoxerWikiimInternet1Click(); })
        ->setObjectName(QStringLiteral("ftpfennoxerWikiimInternet1"));
    QMenu* mode = menuBar()->addMenu(QStringLiteral("ftp - client"));
    mode->setObjectName(QStringLiteral("FtpClientMenu"));
    itb11 = addCheckItem(mode, QStringLiteral("itb11"), QStringLiteral("Transfermode ASCII"));
    itb12 = addCheckItem(mode, QStringLiteral("itb12"), QStringLiteral("Transfermode BINARY"));
    itb13 = addCheckItem(mode, QStringLiteral("itb13"), QStringLiteral("Transfermode AUTO"));
    // Clicking the checked item unchecks it: no item checked means automatic.
    auto* modes = new QActionGroup(this);
    // With ExclusiveOptional, checking one item unchecks the others, and clicking the checked item
    // leaves all three unchecked.
    modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction* a : {itb11, itb12, itb13})
        modes->addAction(a);
    mode->addSeparator();
    mode->addAction(action(QStringLiteral("ActionSuchenLokal")));
    QMenu* problems = menuBar()->addMenu(QStringLiteral("Problemlösung"));
    problems->setObjectName(QStringLiteral("Problemloesung1"));
    iLogDebugger = problems->addAction(QStringLiteral("Debugger einschalten"));
    iLogDebugger->setObjectName(QStringLiteral("iLogDebugger"));
    connect(iLogDebugger, &QAction::triggered, this, [this] { protocol_->iLogDebuggerClick(); });
    buildHelpAndToolItems();

    // Toolbar
    ToolBar1 = addToolBar(QStringLiteral("ToolBar1"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    ToolBar1->setStyleSheet(QStringLiteral(
        "QToolBar { border: none; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #82afbe, stop:1 #33768e); }"
        "QToolButton { color: white; border: none; padding: 3px; } QToolButton:hover { background: #33768e; }"
        "QToolButton:disabled { color: #c8dce4; }"));
    // The toolbar shows the same two actions as the Liste menu, so both follow one enabled state.
    ToolBar1->addAction(action(QStringLiteral("ActionDateiListeSenden")));
    ToolBar1->addAction(action(QStringLiteral("ActionAktualisieren")));
    buildServerActionMenu();

    buildFileListCommands();

    hdClient = new QWidget;
    hdClient->setObjectName(QStringLiteral("hdClient"));
    // The client view builds its own widgets inside hdClient; the window copies two of its members
    // into its own fields.
    Client = new TClientView(*this, hdClient);
    acp4 = Client->acp4;
    acLabelLokal = Client->acLabelLokal;

    hdAuto = new QWidget;
    hdAuto->setObjectName(QStringLiteral("hdAuto"));
    Panel5 = new QWidget(hdAuto);
    Panel5->setObjectName(QStringLiteral("Panel5"));
    auto* autoLayout = new QVBoxLayout(Panel5);
    autoLayout->addWidget(new QLabel(QStringLiteral("Projekte des Zeitplaners :")));
    PlanerProjektListe = new QListWidget;
    PlanerProjektListe->setObjectName(QStringLiteral("PlanerProjektListe"));
    autoLayout->addWidget(PlanerProjektListe);
    buildPlanerPanel(Panel5);
    // The window's eventFilter receives this page's events.
    hdAuto->installEventFilter(this);

    // Stack page indexes follow this order: 0 file list, 1 client view, 2 automatic run.
    clientArea->addWidget(hdDateien);
    clientArea->addWidget(hdClient);
    clientArea->addWidget(hdAuto);

    // Protocol panel above the status bar
    pnlLogBuffer = new QWidget;
    pnlLogBuffer->setObjectName(QStringLiteral("pnlLogBuffer"));
    auto* logLayout = new QVBoxLayout(pnlLogBuffer);
    logLayout->setContentsMargins(0, 0, 0, 0);
    LVProtokoll = new QListView;
    LVProtokoll->setObjectName(QStringLiteral("LVProtokoll"));
    LVProtokoll->setFont(QFont(QStringLiteral("Courier New"), 9));
    // The view takes the protocol's new lines in batches: a run writes
    // several lines per file, and the view would lay out every row again
    // for each of them.
    auto* shownLines = new BatchedRowsModel(protocol_, LVProtokoll);
    // The view reads the batched model, not the protocol directly, while the window still listens
    // to the protocol itself for resets and new lines.
    LVProtokoll->setModel(shownLines);
    // Every row is one cell of the grid (fitProtocolColumn): laying out the
    // rows measures none of them, and the view keeps two numbers per row
    // (a tree view keeps a record of some forty bytes; a run of 20,000
    // files writes 120,000 lines).
    LVProtokoll->setViewMode(QListView::ListMode);
    LVProtokoll->setFlow(QListView::TopToBottom);
    LVProtokoll->setWrapping(false);
    LVProtokoll->setWordWrap(false);
    LVProtokoll->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LVProtokoll->setSelectionMode(QAbstractItemView::NoSelection);
    LVProtokoll->setTextElideMode(Qt::ElideNone);
    // The pane can be made higher; a line longer than the pane is wide is
    // read with the horizontal scroll bar (the column is as wide as the
    // longest line).
    LVProtokoll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LVProtokoll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    LVProtokoll->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    LVProtokoll->setToolTip(kProtocolHint);
    LVProtokoll->setStatusTip(QString(kProtocolHint).replace(QStringLiteral("\r\n"), QStringLiteral(" ")));
    // Width changes of the viewport reach the window's eventFilter, where the column width is
    // refitted.
    LVProtokoll->viewport()->installEventFilter(this); // the column follows the width
    connect(protocol_, &QAbstractItemModel::modelReset, LVProtokoll, [this] {
        // After a reset, such as clearing the protocol, the longest width restarts at zero, so the
        // refit can narrow the column instead of keeping the old widest line.
        longestProtocolLine_ = 0;
        fitProtocolColumn();
    });
    // Each new line is measured; each batch brings its last line into view.
    connect(protocol_, &Protocol::lineAdded, LVProtokoll, [this](int row) { protocolLineAdded(row); });
    connect(shownLines, &BatchedRowsModel::rowsShown, LVProtokoll, [this] { showLastProtocolLine(); });
    connect(LVProtokoll, &QAbstractItemView::doubleClicked, this, [this] {
        // A double-click goes through the action's own state, so it does nothing while viewing the
        // log is disabled.
        if (QAction* view = action(QStringLiteral("ActionViewLog")); view->isEnabled())
            view->trigger();
    });
    // Context menu: clear (Del while the view has the focus), view, copy.
    PopFtplog = new QMenu(LVProtokoll);
    PopFtplog->setObjectName(QStringLiteral("PopFtplog"));
    // Each entry mirrors a named action and gets its own key, which replaces the copied one. It is
    // added to the menu and also to the view, because a widget-context shortcut fires only from a
    // widget that holds the entry; Del therefore clears the protocol only while the view has
    // focus.
    const auto popItem = [this](const char* target, const QString& caption, const QKeySequence& key) {
        QAction* item = MenuItemFor(QLatin1String(target), caption, PopFtplog);
        item->setShortcut(key);
        PopFtplog->addAction(item);
        LVProtokoll->addAction(item);
    };
    popItem("ActionClearLog", action(QStringLiteral("ActionClearLog"))->text(), QKeySequence(Qt::Key_Delete));
    popItem("ActionViewLog", action(QStringLiteral("ActionViewLog"))->text(), {});
    // This entry's caption differs from the action's own text, which has no "die".
    popItem("ActionCopyLog", QStringLiteral("Aktuelles Protokoll in die Zwischenablage kopieren"), {});
    LVProtokoll->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(LVProtokoll, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopFtplog->popup(LVProtokoll->viewport()->mapToGlobal(at)); });
    logLayout->addWidget(LVProtokoll);

    // The protocol pane below the views and the left panel beside them can
    // both be resized; neither collapses. The views take what the window
    // gains, the protocol pane and the left panel keep their size.
    LogSplitter = new QSplitter(Qt::Vertical);
    LogSplitter->setObjectName(QStringLiteral("LogSplitter"));
    LogSplitter->setChildrenCollapsible(false);
    LogSplitter->addWidget(clientArea);
    LogSplitter->addWidget(pnlLogBuffer);
    // Stretch 1 against 0 sends all extra height to the views, and in the horizontal splitter
    // below all extra width goes to that column; with collapsing off, neither splitter can hide a
    // pane by dragging.
    LogSplitter->setStretchFactor(0, 1);
    LogSplitter->setStretchFactor(1, 0);
    PanelSplitter = new QSplitter(Qt::Horizontal);
    PanelSplitter->setObjectName(QStringLiteral("PanelSplitter"));
    PanelSplitter->setChildrenCollapsible(false);
    PanelSplitter->addWidget(Panel2);
    PanelSplitter->addWidget(LogSplitter);
    PanelSplitter->setStretchFactor(0, 0);
    PanelSplitter->setStretchFactor(1, 1);

    auto* central = new QWidget;
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(PanelSplitter, 1);
    setCentralWidget(central);

    // Status bar: panel 0 hints and messages, panel 1 the session time
    statusPanel0 = new QLabel(QStringLiteral("Hinweis"));
    statusPanel1 = new QLabel(QStringLiteral("00:00:00"));
    statusPanel1->setAlignment(Qt::AlignCenter);
    statusPanel1->setFixedWidth(80);
    // Both panels pass their events to the window's eventFilter.
    for (QLabel* l : {statusPanel0, statusPanel1}) {
        l->setFrameShape(QFrame::StyledPanel);
        // Plain text keeps file or folder names that contain characters such as "<" or "&" from
        // being read as rich text.
        l->setTextFormat(Qt::PlainText); // hints name folders and files
        l->installEventFilter(this);
    }
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    statusBar()->addWidget(statusPanel0, 1);
    statusBar()->addPermanentWidget(statusPanel1);

    // Tray icon
    TrayIcon1 = new QSystemTrayIcon(this);
    TrayIcon1->setObjectName(QStringLiteral("TrayIcon1"));
    TrayIcon1->setToolTip(QStringLiteral("ftp - fennoxer"));
    connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Only a single click or a double click opens the window; the context-menu and
        // middle-click reasons are ignored.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            TrayIcon1Click();
    });

    // Suspend notice
    powerNotice = new PowerNotice(this);
    // A suspend query from the power notice is handled as a power broadcast with argument 0.
    connect(powerNotice, &PowerNotice::suspendQuery, this, [this] { WMPowerBroadcast(0); });

    // The interval is set here but the timer is not started; each timeout runs
    // ApplicationEvents1Idle.
    idleTimer_ = new QTimer(this);
    idleTimer_->setInterval(150);
    connect(idleTimer_, &QTimer::timeout, this, &TForm1::ApplicationEvents1Idle);
    CBaccount->installEventFilter(this);
    // With an application-wide filter, every event of every object passes through the window's
    // eventFilter first, so that code runs on each event and should stay cheap.
    qApp->installEventFilter(this);
}

void TForm1::wireFileList()
{
    // The model is registered as the list's observer, so changes in fileList_ reach the view
    // through the model.
    fileModel_ = new FileListModel(fileList_, this);
    fileList_.SetObserver(fileModel_);
    DateienList->setModel(fileModel_);
    Dateien->setUniformRowHeights(true);
    Dateien->header()->setSectionsClickable(true);
    // The name takes the rest but keeps a readable width (a scroll bar
    // shows the other columns then); status, size and the two dates are as
    // wide as their texts in the list's font; the two empty columns are
    // hidden. WindowFit.cpp sets the widths.
    QHeaderView* header = Dateien->header();
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(0);
    for (int c = 0; c < FileListModel::kColumnCount; ++c)
        header->setSectionResizeMode(c, c == 0 ? QHeaderView::Interactive : QHeaderView::Fixed);
    Dateien->viewport()->installEventFilter(this);
    // The viewport filter lets width changes refit the columns; this first call sizes them before
    // any resize event arrives.
    fitFileListColumns();
    // The file list writes its protocol lines through this callback rather than through the
    // protocol object itself.
    fileList_.SetProtokollWriter([this](const QString& line) { protocol_->WriteProtokoll(line); });
    // In a scheduler's round the error is a "!" line of the project's
    // protocol (the box answers itself), which the round passes into the
    // error file with the project's name: not written twice.
    fileList_.SetErrorFileWriter([this](const QString& line) {
        // Outside a scheduler round, and whenever no planner object exists, the line goes straight
        // into the error file; during a running round it is skipped here.
        if (!(planer_ && planer_->Running()))
            protocol_->AppendErrorFile(line);
    });
    fileList_.RunJobs = [this] { RunTransfer(RunKind::Jobs); };
    // "Aktualisieren": Yes to the lost-files question deletes them on the
    // server, then removes them from the list.
    fileList_.DeleteLostFiles = [this] { RunTransfer(RunKind::DeleteLost); };
    fileList_.CountersChanged = [this] { DateienShowSendDelete(); };
    fileList_.NewListStarted = [this] {
        // A new list resets the view's tag property and clears the sort arrows, so no column shows
        // as sorted.
        Dateien->setProperty("tag", 0);
        ClearSortArrows(Dateien->header());
    };
    fileList_.StatusBarCleared = [this] {
        statusPanel0->clear();
        // Resets the session time panel to zero along with clearing the hint panel.
        statusPanel1->setText(QStringLiteral("00:00:00"));
    };
}

void TForm1::showStatusMemo()
{
    // A run changes the counts after every file: the same rows keep their
    // items, and the columns are measured again only when a text grows.
    const std::vector<StatusRow>& rows = fileList_.StatusMemo;
    // The rows count as unchanged only if their number, every label and every bold flag match; any
    // difference falls through to a full rebuild below.
    bool sameRows = StatusMemo->topLevelItemCount() == int(rows.size());
    for (int i = 0; sameRows && i < int(rows.size()); ++i) {
        const QTreeWidgetItem* item = StatusMemo->topLevelItem(i);
        sameRows = item->text(0) == rows[size_t(i)].label && item->font(0).bold() == rows[size_t(i)].selected;
    }
    if (sameRows) {
        bool longer = false;
        for (int i = 0; i < int(rows.size()); ++i) {
            QTreeWidgetItem* item = StatusMemo->topLevelItem(i);
            // Only the count and size columns are compared and updated; the label column already
            // matched above.
            for (const auto& [column, text] : {std::pair{1, rows[size_t(i)].count}, std::pair{2, rows[size_t(i)].size}}) {
                if (item->text(column) == text)
                    continue;
                // Growth is judged by character count. A count that goes from "9" to "10" grows
                // and triggers a resize, "10" to "11" does not, and a shrinking text never narrows
                // a column until the next full rebuild.
                longer = longer || text.size() > item->text(column).size();
                item->setText(column, text);
            }
        }
        if (longer)
            for (int c = 0; c < 3; ++c)
                StatusMemo->resizeColumnToContents(c);
        return;
    }
    // A full rebuild discards all items and creates them again from the list's rows.
    StatusMemo->clear();
    for (const StatusRow& row : fileList_.StatusMemo) {
        auto* item = new QTreeWidgetItem(StatusMemo, {row.label, row.count, row.size});
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        // A selected row is bold in all three cells, and the bold flag of cell 0 is what the fast
        // path above compares.
        if (row.selected) {
            QFont bold = item->font(0);
            bold.setBold(true);
            for (int c = 0; c < 3; ++c)
                item->setFont(c, bold);
        }
    }
    for (int c = 0; c < 3; ++c)
        StatusMemo->resizeColumnToContents(c);
}
