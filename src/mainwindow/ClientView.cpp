// The two-pane client: layout, its commands and menus, the start and the end.
#include "mainwindow/ClientView.h"

#include "mainwindow/ClientCommands.h"
#include "mainwindow/MainWindow.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "transfer/TransferEngine.h"
#include "uikit/ScreenFit.h"
#include "uikit/ServerTree.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QStatusBar>
#include <QToolTip>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The designed width of both button columns; PrepareToShow may widen the columns past it but never
// makes them narrower.
constexpr int kButtonColumnWidth = 119;

// Adds a captioned button to the column's layout. With Qt::TabFocus a mouse click does not take
// the focus, so the focused pane stays focused; the refresh and Del handlers choose their pane by
// the focus widget.
QPushButton* columnButton(QVBoxLayout* column, const QString& name, const QString& caption)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    b->setFocusPolicy(Qt::TabFocus);
    column->addWidget(b);
    return b;
}

// Builds the fixed-width column and hands its new layout back through `layout`, so the caller can
// add buttons and then reparent the column into its row. The layout belongs to the column.
QWidget* buttonColumn(const QString& name, QVBoxLayout*& layout)
{
    auto* column = new QWidget;
    column->setObjectName(name);
    column->setFixedWidth(kButtonColumnWidth);
    // The captions fit the narrow column.
    column->setStyleSheet(QStringLiteral("QPushButton { padding: 3px 1px; }"));
    layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    return column;
}

} // namespace

// The order matters: the layout comes before the panes that fill its parts, and the actions come
// before the menus, which look commands up by name and connect to the pane widgets.
// SetActive(false) leaves the client commands off until the view is entered.
TClientView::TClientView(TForm1& window, QWidget* host) : QObject(&window), w_(window)
{
    setObjectName(QStringLiteral("ClientView"));
    buildLayout(host);
    buildLocalPane();
    buildServerPane();
    buildActions();
    buildMenus();
    SetActive(false);
}

TClientView::~TClientView() = default;

// May return null when the window has no engine; the start and disconnect commands check for that
// before they use it.
TransferEngine* TClientView::engine() const
{
    return w_.engine.data();
}

void TClientView::buildLayout(QWidget* host)
{
    // The rows' minimum heights stay inside the view: on a small screen the
    // other views (which share the window's area) may still grow the
    // protocol, and the rows then scroll rather than being squeezed.
    host->setMinimumSize(320, 200);
    // The view's own content: one scroll area holding the vertical splitter of the two rows.
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    Splitter1 = new QSplitter(Qt::Vertical);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither row can be dragged down to nothing.
    Splitter1->setChildrenCollapsible(false);
    auto* rows = new FitScrollArea;
    rows->setObjectName(QStringLiteral("ClientRows"));
    rows->setWidget(Splitter1);
    outer->addWidget(rows);

    // Upper row: local tree | buttons | server tree
    acp4 = new QWidget;
    acp4->setObjectName(QStringLiteral("acp4"));
    // A starting minimum; PrepareToShow raises it when the tree buttons need more height.
    acp4->setMinimumHeight(198);
    // The two sides and the button column are children of the row with no layout; LayoutRows
    // places them whenever the row is resized.
    acp5 = new QWidget(acp4);
    acp5->setObjectName(QStringLiteral("acp5"));
    acp6 = new QWidget(acp4);
    acp6->setObjectName(QStringLiteral("acp6"));
    QVBoxLayout* treeButtons = nullptr;
    fpTrees = buttonColumn(QStringLiteral("fpTrees"), treeButtons);
    fpTrees->setParent(acp4);
    btnCdUp = columnButton(treeButtons, QStringLiteral("btnCdUp"), QStringLiteral("Eine Ebene &höher"));
    Button4 = columnButton(treeButtons, QStringLiteral("Button4"), QStringLiteral("Zum &Projekt-Ordner"));
    btnDownloader = columnButton(treeButtons, QStringLiteral("btnDownloader"), QStringLiteral("&Downloader"));
    btnFolgen = columnButton(treeButtons, QStringLiteral("btnFolgen"), QStringLiteral("Ordner &folgt"));
    btnKontext = columnButton(treeButtons, QStringLiteral("btnKontext"), QStringLiteral("Weitere &Optionen"));
    // The stretch pushes the quit button to the bottom of the column.
    treeButtons->addStretch(1);
    BitBtn2 = columnButton(treeButtons, QStringLiteral("BitBtn2"), QStringLiteral("Client beenden"));
    auto* left = new QVBoxLayout(acp5);
    left->setContentsMargins(2, 2, 2, 2);
    left->setSpacing(2);
    acLabelLokal = new QLabel;
    acLabelLokal->setObjectName(QStringLiteral("acLabelLokal"));
    acLabelLokal->setAlignment(Qt::AlignCenter);
    acLabelLokal->setMinimumWidth(10);
    // Names of folders, computers and projects show as they are.
    acLabelLokal->setTextFormat(Qt::PlainText);
    // A long computer or project name wraps instead of being cut.
    acLabelLokal->setWordWrap(true);
    left->addWidget(acLabelLokal);
    auto* right = new QVBoxLayout(acp6);
    right->setContentsMargins(2, 2, 2, 2);
    right->setSpacing(2);
    acLabelServer = new QLabel;
    acLabelServer->setObjectName(QStringLiteral("acLabelServer"));
    acLabelServer->setAlignment(Qt::AlignCenter);
    acLabelServer->setMinimumWidth(10);
    acLabelServer->setTextFormat(Qt::PlainText);
    acLabelServer->setWordWrap(true);
    right->addWidget(acLabelServer);
    Splitter1->addWidget(acp4);

    // Lower row: local files | buttons | server files
    acp1 = new QWidget;
    acp1->setObjectName(QStringLiteral("acp1"));
    acp1->setMinimumHeight(180);
    acp2 = new QWidget(acp1);
    acp2->setObjectName(QStringLiteral("acp2"));
    acp3 = new QWidget(acp1);
    acp3->setObjectName(QStringLiteral("acp3"));
    QVBoxLayout* fileButtons = nullptr;
    fpFiles = buttonColumn(QStringLiteral("fpFiles"), fileButtons);
    fpFiles->setParent(acp1);
    BitBtn1 = columnButton(fileButtons, QStringLiteral("BitBtn1"), QStringLiteral("In den Papierkorb"));
    BitBtnSenden = columnButton(fileButtons, QStringLiteral("BitBtnSenden"), QStringLiteral("&Senden"));
    BitBtnEmpfangen = columnButton(fileButtons, QStringLiteral("BitBtnEmpfangen"), QStringLiteral("&Empfangen"));
    Button1 = columnButton(fileButtons, QStringLiteral("Button1"), QStringLiteral("Ordner &abgleichen"));
    fileButtons->addStretch(1);
    // The layouts are owned by their widgets and are reached below through layout(); the file
    // lists go into them when the panes are built.
    new QVBoxLayout(acp2);
    new QVBoxLayout(acp3);
    for (QWidget* part : {acp2, acp3}) {
        part->layout()->setContentsMargins(2, 2, 2, 2);
        part->layout()->setSpacing(0);
    }
    Splitter1->addWidget(acp1);
    // Extra height goes to the file row; the folder row keeps its size until the splitter is
    // dragged.
    Splitter1->setStretchFactor(0, 0);
    Splitter1->setStretchFactor(1, 1);
    // The rows are watched for Resize so LayoutRows can place their parts, and the labels are
    // watched for clicks that move the focus to their tree.
    acp4->installEventFilter(this);
    acp1->installEventFilter(this);
    acLabelLokal->installEventFilter(this);
    acLabelServer->installEventFilter(this);
    // Forwarded only while attached; see splitterMoved.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] { splitterMoved(); });

    // A single-shot 50 ms delay for the server tree's selection change. It is stopped on
    // disconnect so that no pending change runs after the session has ended.
    changeTimer_ = new QTimer(this);
    changeTimer_->setSingleShot(true);
    changeTimer_->setInterval(50);
}

void TClientView::PrepareToShow()
{
    // Runs once; later shows keep the icons and widths.
    if (buttonsDressed_)
        return;
    buttonsDressed_ = true;
    // The view starts hidden: its icons are read when it is first shown.
    BitBtn1->setIcon(w_.standardIcon(QStyle::SP_TrashIcon));
    BitBtnSenden->setIcon(w_.standardIcon(QStyle::SP_ArrowRight));
    BitBtnEmpfangen->setIcon(w_.standardIcon(QStyle::SP_ArrowLeft));
    // Both button columns are as wide as the widest caption (with its icon)
    // needs in the window's font, and never narrower than the designed width.
    int columnWidth = kButtonColumnWidth;
    for (QWidget* column : {fpTrees, fpFiles})
        for (const QPushButton* b : column->findChildren<QPushButton*>())
            columnWidth = qMax(columnWidth, b->sizeHint().width() + 8);
    fpTrees->setFixedWidth(columnWidth);
    fpFiles->setFixedWidth(columnWidth);
    // Each row is at least as tall as its buttons need, so that no button
    // is squeezed over another.
    acp4->setMinimumHeight(qMax(acp4->minimumHeight(), fpTrees->minimumSizeHint().height()));
    acp1->setMinimumHeight(qMax(acp1->minimumHeight(), fpFiles->minimumSizeHint().height()));
}

void TClientView::splitterMoved()
{
    // False from the start of a connection until it is ready, and after a disconnect, so the
    // splitter sizing done meanwhile does not reach the window's Splitter1Moved.
    if (splitterAttached_)
        w_.Splitter1Moved();
}

void TClientView::SetUpperHeight(int height)
{
    // Before the splitter has a height, twice the wanted height is assumed. With height 200, an
    // unsized splitter and a 5-pixel handle, the sizes are 200 and 195; with a 600-pixel splitter
    // they are 200 and 395.
    const int total = Splitter1->height() > 0 ? Splitter1->height() : height * 2;
    Splitter1->setSizes({height, qMax(0, total - height - Splitter1->handleWidth())});
    // Resizing the row also sends it a Resize event, which makes the event filter lay out its
    // parts.
    acp4->resize(acp4->width(), height);
}

void TClientView::LayoutRows()
{
    // The middle column keeps its width, the left side gets half of the rest rounded down, and the
    // right side gets the remainder. Width 800 with a 119 column gives 340, 119 and 341. Width 100
    // gives 0, 119 and 0 because both sides are clamped at zero.
    const auto row = [](QWidget* area, QWidget* leftPart, QWidget* middle, QWidget* rightPart) {
        const int width = area->width(), height = area->height();
        const int leftWidth = qMax(0, (width - middle->width()) / 2);
        leftPart->setGeometry(0, 0, leftWidth, height);
        const int middleWidth = middle->width();
        middle->setGeometry(leftWidth, 0, middleWidth, height);
        rightPart->setGeometry(leftWidth + middleWidth, 0, qMax(0, width - leftWidth - middleWidth), height);
    };
    row(acp4, acp5, fpTrees, acp6);
    row(acp1, acp2, fpFiles, acp3);
}

bool TClientView::eventFilter(QObject* watched, QEvent* event)
{
    // The rows have no layout, so each resize of them places their sides again.
    if ((watched == acp4 || watched == acp1) && event->type() == QEvent::Resize)
        LayoutRows();
    // Entering the trash or options button records the focused pane before the click;
    // btnKontextClick reads it as RememberedPaneControl.
    if (event->type() == QEvent::Enter && (watched == BitBtn1 || watched == btnKontext))
        w_.SaveLastAvtive();
    // A click on a caption label focuses its tree, which also tints that tree through the FocusIn
    // branch below.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == acLabelLokal)
            ShellTree2->setFocus();
        else if (watched == acLabelServer)
            tvServer->setFocus();
    }
    // No selection change reaches the server tree while its file list is filled.
    if (ServerTreeBusy && (watched == tvServer || watched == tvServer->viewport())) {
        // Only clicks and keys are swallowed; wheel and paint events still pass, so the tree can
        // scroll while it is busy.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
            return true;
        default:
            break;
        }
    }
    // Every tooltip over the server tree is handled here and consumed: it is hidden when hints are
    // off, a folder's path, date and rights over a node, and the hint for the menu over empty
    // space.
    if (watched == tvServer->viewport() && event->type() == QEvent::ToolTip) {
        // Folder hints only while "Hinweise am Mauszeiger anzeigen" is checked.
        if (!w_.iHint || !w_.iHint->isChecked())
            return true;
        auto* help = static_cast<QHelpEvent*>(event);
        // The help event's position is in viewport coordinates, which itemAt expects.
        TMyTreeNode* node = TMyTreeView::Node(tvServer->itemAt(help->pos()));
        const QString text = node ? node->Path + QStringLiteral("\n\nErstellungsdatum: ") + node->Date
                                        + QStringLiteral("\nAttribute: ") + node->Rights
                                  : QStringLiteral("Mit der rechten Maustaste Menü aufrufen");
        QToolTip::showText(help->globalPos(), PlainToolTip(text), tvServer); // the path as it is
        if (node)
            w_.statusBar()->showMessage(QStringLiteral("Ordner Information"), 3000);
        return true;
    }
    // The four panes get a tinted background while they hold the focus and lose it when they give
    // it up.
    if ((event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
        && (watched == ShellTree2 || watched == lvLokalFiles || watched == tvServer || watched == lvRemoteFiles))
        SetSelColor(static_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

void TClientView::SetSelColor(QWidget* pane)
{
    // Only the Base role changes. Without the focus, the pane returns to the application's Base,
    // not to a colour it held before.
    QPalette p = pane->palette();
    const QColor focused(247, 247, 255);
    p.setColor(QPalette::Base, pane->hasFocus() ? focused : QApplication::palette().color(QPalette::Base));
    pane->setPalette(p);
}

QAction* TClientView::clientAction(const QString& name, const QString& caption, const QKeySequence& key,
                                   std::function<void()> handler, const QString& hint)
{
    // The window registers the command by name; the view also keeps it so that SetActive can
    // switch every client command together.
    QAction* a = w_.addAction(name, caption, key, std::move(handler), hint);
    ActionListClient << a;
    return a;
}

void TClientView::buildActions()
{
    // Start and stop are registered on the window directly, outside ActionListClient, so SetActive
    // does not switch them; both begin disabled.
    QAction* start = w_.addAction(QStringLiteral("ActionStarteClient"), QStringLiteral("ftp-client starten"),
                                  QKeySequence(Qt::Key_F9), [this] { ActionStarteClientExecute(); });
    start->setEnabled(false);
    QAction* stop = w_.addAction(QStringLiteral("ActionDisConnect"), QStringLiteral("FTP-Client beenden"),
                                 QKeySequence(Qt::ALT | Qt::Key_F9), [this] { ActionDisConnectExecute(); });
    stop->setEnabled(false);
    // The quit button is the stop command's trigger.
    connect(BitBtn2, &QPushButton::clicked, stop, &QAction::trigger);

    clientAction(QStringLiteral("ActionClientAktualisieren"), QStringLiteral("Aktualisieren"),
                 QKeySequence(Qt::Key_F5), [this] { ActionClientAktualisierenExecute(); });
    clientAction(QStringLiteral("ActionLokalReload"), QStringLiteral("Aktualisieren F5"), {},
                 [this] { ClientAktualisiereLokalenOrdner(); });
    clientAction(QStringLiteral("ActionGetServerFirstDir"), QStringLiteral("Aktualisieren"), {},
                 [this] { ActionGetServerFirstDirExecute(); },
                 QStringLiteral("Liest die Ordner-Struktur vom Server neu ein"));
    clientAction(QStringLiteral("ActionLokalFileRename"), QStringLiteral("Datei umbenennen"), {},
                 [this] { ActionLokalFileRenameExecute(); });
    clientAction(QStringLiteral("ActionOrdnerLokalNeu"), QStringLiteral("Ordner erstellen"), {},
                 [this] { ActionOrdnerLokalNeuExecute(); });
    // The folder rename comes first and takes F2 whenever it is enabled.
    clientAction(QStringLiteral("ActionRenameFolder"), QStringLiteral("Umbenennen"), QKeySequence(Qt::Key_F2),
                 [this] { ActionRenameFolderExecute(); }, QStringLiteral("Ordner auf dem Server umbenennen"));
    clientAction(QStringLiteral("ActionRenameFile"), QStringLiteral("Markierte Datei umbenennen"), {},
                 [this] { ActionRenameFileExecute(); }, QStringLiteral("Datei auf dem Server umbenennen"));
    // Both case commands share one handler and differ only in the flag.
    clientAction(QStringLiteral("ActionRemoteLower"), QStringLiteral("Dateinamen in Kleinbuchstaben"), {},
                 [this] { ActionRemoteCaseExecute(false); });
    clientAction(QStringLiteral("ActionRemoteUpper"), QStringLiteral("Dateinamen in Grossbuchstaben"), {},
                 [this] { ActionRemoteCaseExecute(true); });
    clientAction(QStringLiteral("ActionRoot"), QStringLiteral("Zum Projekt-Stammordner wechseln"),
                 QKeySequence(Qt::CTRL | Qt::Key_H), [this] { ActionRootExecute(); });
    QAction* follow = clientAction(QStringLiteral("ActionFollowMe"), QStringLiteral("Follow me"), {},
                                   [this] { ActionFollowMeExecute(); });
    follow->setProperty("followChecked", true);
    // Del is the window's key in the client view, not a command of its own.
    deleteKey_ = new QShortcut(QKeySequence(Qt::Key_Delete), &w_);
    deleteKey_->setContext(Qt::WindowShortcut);
    deleteKey_->setEnabled(false);
    connect(deleteKey_, &QShortcut::activated, this, [this] { DeleteKey(); });

    connect(btnCdUp, &QPushButton::clicked, this, [this] { btnCdUpClick(); });
    // The folder button runs the same command as Ctrl+H, found by its name.
    connect(Button4, &QPushButton::clicked, this, [this] { w_.action(QStringLiteral("ActionRoot"))->trigger(); });
    connect(btnFolgen, &QPushButton::clicked, this, [this] { Folgen1Click(); });
    connect(w_.Folgen1, &QAction::triggered, this, [this] {
        // The menu item toggled itself; Folgen1Click toggles it again.
        w_.Folgen1->setChecked(!w_.Folgen1->isChecked());
        Folgen1Click();
    });
    connect(btnKontext, &QPushButton::clicked, this, [this] { btnKontextClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { w_.ActionTrashExecute(); });
    // The trash and the options button remember the pane that had the focus
    // when the mouse came.
    BitBtn1->installEventFilter(this);
    btnKontext->installEventFilter(this);

    // Menu and toolbar
    if (QMenu* mode = w_.menuBar()->findChild<QMenu*>(QStringLiteral("FtpClientMenu"))) {
        mode->insertAction(mode->actions().value(0), start);
        mode->insertAction(mode->actions().value(1), stop);
    }
    w_.ToolBar1->addAction(start);
}

void TClientView::buildMenus()
{
    // Each popup is owned by the window and is named so it can be found by name.
    const auto menu = [this](const QString& name) {
        auto* m = new QMenu(&w_);
        m->setObjectName(name);
        return m;
    };
    PopupClient = menu(QStringLiteral("PopupClient"));
    // Several entries are commands from outside the view (local deletion, select all, local
    // search), looked up on the window by name; buildActions must have registered the view's own
    // before this runs.
    PopupClient->addAction(w_.action(QStringLiteral("ActionClientAktualisieren")));
    PopupClient->addSeparator();
    PopupClient->addAction(w_.action(QStringLiteral("ActionDeleteLokal")));
    PopupClient->addSeparator();
    PopupClient->addAction(w_.action(QStringLiteral("ActionListViewSelectAll")));
    PopupClient->addSeparator();
    PopupClient->addAction(w_.action(QStringLiteral("ActionLokalFileRename")));
    // Items the view handles itself, kept in members so other code can enable or run them.
    iClientOpenFolder = PopupClient->addAction(QStringLiteral("Dateipfad öffnen"), this,
                                               [this] { iClientOpenFolderClick(); });
    iClientOpenFolder->setObjectName(QStringLiteral("iClientOpenFolder"));

    popUpShellTree2 = menu(QStringLiteral("popUpShellTree2"));
    popUpShellTree2->addAction(w_.action(QStringLiteral("ActionClientAktualisieren")));
    popUpShellTree2->addAction(w_.action(QStringLiteral("ActionOrdnerLokalNeu")));
    popUpShellTree2->addAction(w_.action(QStringLiteral("ActionSuchenLokal")));

    PopupRemoteDir = menu(QStringLiteral("PopupRemoteDir"));
    iServerDirExpand = PopupRemoteDir->addAction(QStringLiteral("Erweitern"), this, [this] { iServerDirExpandClick(); });
    iServerDirExpand->setObjectName(QStringLiteral("iServerDirExpand"));
    PopupRemoteDir->addSeparator();
    PopupRemoteDir->addAction(w_.action(QStringLiteral("ActionClientAktualisieren")));
    PopupRemoteDir->addAction(w_.action(QStringLiteral("ActionRoot")));
    PopupRemoteDir->addSeparator();
    PopupRemoteDir->addAction(w_.action(QStringLiteral("ActionRenameFolder")));
    PopupRemoteDir->addSeparator();
    iFolderSize = PopupRemoteDir->addAction(QStringLiteral("Wieviel Platz belegt dieser Ordner?"), this,
                                            [this] { iFolderSizeClick(); });
    iFolderSize->setObjectName(QStringLiteral("iFolderSize"));
    PopupRemoteDir->addSeparator();
    iServerEigenschaft = PopupRemoteDir->addAction(QStringLiteral("Eigenschaften"), this,
                                                   [this] { iServerEigenschaftClick(); });
    iServerEigenschaft->setObjectName(QStringLiteral("iServerEigenschaft"));

    PopupRemoteFiles = menu(QStringLiteral("PopupRemoteFiles"));
    PopupRemoteFiles->addAction(w_.action(QStringLiteral("ActionClientAktualisieren")));
    PopupRemoteFiles->addSeparator();
    PopupRemoteFiles->addAction(w_.action(QStringLiteral("ActionListViewSelectAll")));
    // The menu names the file rename by its own caption.
    PopupRemoteFiles->addAction(
        w_.MenuItemFor(QStringLiteral("ActionRenameFile"), QStringLiteral("Datei umbenennen"), PopupRemoteFiles));
    QMenu* caseMenu = PopupRemoteFiles->addMenu(QStringLiteral("Groß/Kleinschreibung"));
    caseMenu->setObjectName(QStringLiteral("iCaseMenu"));
    caseMenu->addAction(w_.action(QStringLiteral("ActionRemoteLower")));
    caseMenu->addAction(w_.action(QStringLiteral("ActionRemoteUpper")));

    // The menus switch their commands by the selection; closed, the keys and
    // double clicks work again, and the selections rule what the window's
    // idle pass switches.
    for (QMenu* m : {PopupClient, PopupRemoteDir, PopupRemoteFiles})
        connect(m, &QMenu::aboutToHide, this, [this] {
            // Commands flagged as running are skipped so that they stay off until their end; any
            // name the window lacks is skipped too.
            for (const char* name : {"ActionRenameFolder", "ActionRenameFile", "ActionmkDir", "ActionrmDir",
                                     "ActionAttributeFile", "ActionViewIntern", "iViewI", "iAppend", "iResume"})
                if (QAction* a = w_.action(QLatin1String(name)); a && !a->property("running").toBool())
                    a->setEnabled(w_.IsClientView());
            UpdateSelectionActions();
        });
    // A selection change in either file list switches the transfer and deletion commands at once
    // rather than at the next idle pass.
    for (QTreeWidget* list : {lvLokalFiles, lvRemoteFiles})
        connect(list, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateSelectionActions(); });
    // Each pane opens its own popup; btnKontextClick reaches the same handlers by emitting this
    // signal on the remembered pane.
    connect(ShellTree2, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { popUpShellTree2Popup(p); });
    connect(lvLokalFiles, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { PopupClientPopup(p); });
    connect(tvServer, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) { PopupRemoteDirPopup(p); });
    connect(lvRemoteFiles, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { PopupRemoteFilesPopup(p); });
}

void TClientView::SetActive(bool active)
{
    // Null entries are skipped.
    for (QAction* a : ActionListClient)
        if (a)
            a->setEnabled(active);
    if (QAction* follow = w_.action(QStringLiteral("ActionFollowMe")))
        follow->setEnabled(active && w_.Folgen1->isChecked());
    deleteKey_->setEnabled(active);
    // The local deletion is also the trash button's, outside the view too.
    if (QAction* del = w_.action(QStringLiteral("ActionDeleteLokal")); del && !active)
        del->setEnabled(true);
    // While the view is inactive the selection-bound commands keep their last state, apart from
    // the local deletion set above.
    if (active)
        UpdateSelectionActions();
}

void TClientView::UpdateSelectionActions()
{
    // Outside the client view the window's own rules hold for these commands.
    if (!w_.IsClientView())
        return;
    // The panes as the commands see them (the view's own lists, joined in
    // ClientJoin.cpp).
    bool local = !lvLokalFiles->selectedItems().isEmpty();
    bool server = !lvRemoteFiles->selectedItems().isEmpty();
    // The sync counts any file in either list, selected or not.
    bool anyFile = lvLokalFiles->topLevelItemCount() > 0 || lvRemoteFiles->topLevelItemCount() > 0;
    if (const ClientPanes* panes = w_.clientCommands().panes) {
        const std::vector<ClientListItem> localItems = panes->localItems();
        const std::vector<ClientListItem> serverItems = panes->serverItems();
        const auto anySelected = [](const std::vector<ClientListItem>& items) {
            return std::any_of(items.begin(), items.end(), [](const ClientListItem& i) { return i.selected; });
        };
        local = anySelected(localItems);
        server = anySelected(serverItems);
        anyFile = !localItems.empty() || !serverItems.empty();
    }
    const auto set = [this](const char* name, bool on) {
        // A command that runs keeps itself off until its end.
        if (QAction* a = w_.action(QLatin1String(name)); a && !a->property("running").toBool())
            a->setEnabled(on);
    };
    set("ActionClientDownload", server);
    set("ActionDeleteFilesOnServer", server);
    set("ActionClientUploadFile", local);
    set("ActionDeleteLokal", local);
    set("ActionClientSyncFiles", anyFile);
}

void TClientView::ActionListClientUpdate()
{
    if (!w_.IsClientView())
        return;
    // The flag is cleared before the run, so a follow-me that asks again during its own run waits
    // for the next update instead of repeating at once.
    if (FollowMePending) {
        FollowMePending = false;
        ActionFollowMeExecute();
    }
    UpdateSelectionActions();
}

// ---------------------------------------------------------------- start and end

void TClientView::ActionStarteClientExecute()
{
    QAction* start = w_.action(QStringLiteral("ActionStarteClient"));
    // Nothing starts during other work, while a wait cursor is shown, without a project or without
    // an engine.
    if (w_.IsBusy() || QGuiApplication::overrideCursor() || w_.CurrentProject().isEmpty() || !engine())
        return;
    start->setEnabled(false);
    ServerTreeBusy = false;
    // Saves the window's file list before the session begins.
    w_.fileList().ActionSaveExecute();

    // Splitter moves made while the panes are reset do not reach the window until the connection
    // is ready.
    splitterAttached_ = false;
    ShellTree2->collapseAll();
    btnFolgen->setText(w_.Folgen1->isChecked() ? QStringLiteral("Ordner &folgt") : QStringLiteral("&Folgt nicht"));
    ClearServerPane();
    // Each new session starts with both lists sorted by name, ascending, with no sort arrows.
    LokalSortColumn = 0;
    RemoteSortColumn = 0;
    w_.SortDescending = false;
    TForm1::ClearSortArrows(lvLokalFiles->header());
    TForm1::ClearSortArrows(lvRemoteFiles->header());

    // On failure the window goes back to view 0 and the start command stays off here.
    const bool ready = engine()->connectClient();
    if (!ready) {
        w_.SetViewMode(0);
        return;
    }
    w_.SetViewMode(1);
    splitterAttached_ = true;
    ShellTree2->setEnabled(true);

    const QString root = w_.project().LocalRoot();
    // An empty root, or a root that cannot be selected, falls back to the temporary folder; the
    // result of that second selection is not checked.
    if (root.isEmpty() || !SelectLocalFolder(root))
        SelectLocalFolder(QDir::tempPath());
    // The folder may be the one selected at the last start, which changes
    // no selection: the list is read afresh all the same.
    ClientAktualisiereLokalenOrdner();
    w_.protocol().WriteProtokoll(QStringLiteral("+ Get First Dir"));
    // Reads the server's first folder level, which fills tvServer.
    ActionGetServerFirstDirExecute();
    ShellTree2->expand(ShellTree2->currentIndex());
    // The focus goes to the server tree when the listing produced a folder, otherwise to the local
    // tree.
    if (tvServer->topLevelItemCount() > 0)
        tvServer->setFocus();
    else
        ShellTree2->setFocus();
}

void TClientView::ActionDisConnectExecute()
{
    // The splitter is detached and the pending tree change is stopped before the connection goes,
    // so neither acts on a closed session. Without an engine the view is switched back directly.
    splitterAttached_ = false;
    changeTimer_->stop();
    if (engine())
        engine()->connection().ActionDisConnectExecute();
    else
        w_.SetViewMode(0);
}

void TClientView::ActionClientAktualisierenExecute()
{
    // The refresh follows the focused pane. Focus anywhere else, such as a text field, does
    // nothing; the buttons do not take the focus on a click.
    QWidget* focused = QApplication::focusWidget();
    if (focused == ShellTree2 || focused == lvLokalFiles) {
        // The wait cursor covers both local rereads; while it is shown, ActionStarteClientExecute
        // refuses to start.
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        RefreshLocalTree();
        ClientAktualisiereLokalenOrdner();
        QGuiApplication::restoreOverrideCursor();
    } else if (focused == tvServer || focused == lvRemoteFiles) {
        ActionGetServerFirstDirExecute();
    }
}

void TClientView::DeleteKey()
{
    // Del is ignored while another of the application's windows is active, but it still runs when
    // no window of the application is active.
    if (!w_.isActiveWindow() && QApplication::activeWindow())
        return;
    QWidget* focused = QApplication::focusWidget();
    // A caption being edited keeps its key.
    for (QWidget* pane : {static_cast<QWidget*>(ShellTree2), static_cast<QWidget*>(lvLokalFiles),
                          static_cast<QWidget*>(tvServer), static_cast<QWidget*>(lvRemoteFiles)})
        if (focused && focused != pane && pane->isAncestorOf(focused))
            return;
    // The local folder tree has no deletion: Del with ShellTree2 focused does nothing.
    if (focused == lvLokalFiles) {
        w_.ActionDeleteLokalExecute();
    } else if (focused == tvServer) {
        if (QAction* rmDir = w_.action(QStringLiteral("ActionrmDir")))
            rmDir->trigger();
    } else if (focused == lvRemoteFiles) {
        // The server file deletion is a callable member of the window and is called only when it
        // is set.
        if (w_.ActionDeleteFilesOnServer)
            w_.ActionDeleteFilesOnServer();
    }
}

void TClientView::btnKontextClick()
{
    QWidget* pane = w_.RememberedPaneControl;
    // A remembered widget that is not one of the four panes, or none at all, falls back to the
    // server tree, which then takes the focus and is remembered.
    if (!pane || !(pane == ShellTree2 || pane == lvLokalFiles || pane == tvServer || pane == lvRemoteFiles)) {
        tvServer->setFocus();
        w_.RememberedPaneControl = tvServer;
        pane = tvServer;
    }
    // The menu opens at the pane's point (3, 3); the server tree keeps its selection there.
    auto* view = static_cast<QAbstractItemView*>(pane);
    // The four panes are item views, so the cast holds. The emitted signal runs the pane's popup
    // handler as a right click would.
    emit view->customContextMenuRequested(QPoint(-1, -1));
}
