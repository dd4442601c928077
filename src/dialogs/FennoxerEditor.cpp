// The editor window: its widgets, menus and toolbar, showing and closing,
// the status bar, the line-number margin and the bookmarks. The commands
// (saving, sending, options) are in FennoxerEditorCommands.cpp.
#include "dialogs/FennoxerEditor.h"

#include "dialogs/ModalAnswers.h"
#include "dialogs/editor/EditorFind.h"
#include "dialogs/editor/EditorIcons.h"
#include "dialogs/editor/EditorSetupDialogs.h"
#include "dialogs/editor/UndoHistoryLimit.h"
#include "platform/IniFile.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"
#include "uikit/ScreenFit.h"
#include "uikit/WindowBounds.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QFileInfo>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QToolTip>
#include <QVBoxLayout>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

// The window title, set in FormCreate.
const QString TfrmEditor::kCaption = QStringLiteral("   ftp - fennoxer Editor");

namespace {

// The ini section holding the window's "Bounds" value, which LoadBounds reads and SaveBounds
// writes.
const QString kEditorSection = QStringLiteral("Editor");
// Scintilla margin numbers. Margin 0 carries the line-number text, margin 1 the bookmark symbols,
// and margin 2 is only ever set to zero width here.
constexpr int kNumberMargin = 0;
constexpr int kBookmarkMargin = 1;
constexpr int kFoldMargin = 2;
// Serves as the bookmark margin's marker mask and also filters markersAtLine, so other markers on
// a line are ignored.
constexpr int kBookmarkMask = 0x3FF; // markers 0 to 9

// Draws the 14×14 symbol for bookmark `number`: a rounded blue square with the digit in white
// bold. defineBookmarks registers it as marker `number`.
QPixmap bookmarkImage(int number)
{
    QPixmap p(14, 14);
    // The transparent fill keeps the corners outside the rounded square invisible in the margin.
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x30, 0x60, 0xc0));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(0.5, 0.5, 13, 13), 3, 3);
    painter.setPen(Qt::white);
    QFont f = painter.font();
    f.setPixelSize(10);
    f.setBold(true);
    painter.setFont(f);
    painter.drawText(QRect(0, 0, 14, 14), Qt::AlignCenter, QString::number(number));
    return p;
}

} // namespace

// Everything is built in FormCreate. `ini_` is a reference, so `settings` must outlive the editor.
TfrmEditor::TfrmEditor(IniFile& settings, EditorHost* host, QWidget* owner)
    : QDialog(owner), ini_(settings), host_(host)
{
    FormCreate();
}

TfrmEditor::~TfrmEditor() = default;

// The order of steps matters. Editor and find_ must exist before buildActions connects to them.
// buildMenus and buildToolBar look actions up by the names buildActions gave them. The layout
// picks up the menu bar and the toolbar that those two calls create.
void TfrmEditor::FormCreate()
{
    setObjectName(QStringLiteral("frmEditor"));
    setWindowTitle(kCaption);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setSizeGripEnabled(true);
    // A default size only; LoadBounds replaces it when bounds are stored.
    resize(820, 600);

    Editor = new QsciScintilla(this);
    Editor->setObjectName(QStringLiteral("Editor"));
    // The document holds UTF-8 bytes, which setRawText writes and rawText reads back unchanged.
    Editor->setUtf8(true);
    Editor->setTabWidth(4);
    Editor->setBraceMatching(QsciScintilla::SloppyBraceMatch);
    Editor->setCaretLineVisible(false);
    // Without the custom policy, customContextMenuRequested would not fire and PopupMenu would
    // never show.
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // eventFilter uses this to show bookmark tool tips over the bookmark margin.
    Editor->viewport()->installEventFilter(this);
    find_ = new EditorFind(*Editor, this);
    undoLimit_ = new UndoHistoryLimit(*Editor);

    buildActions();
    buildMenus();
    buildToolBar();
    defineBookmarks();

    SB = new QStatusBar(this);
    SB->setObjectName(QStringLiteral("SB"));
    SB->setSizeGripEnabled(false);
    // Only three widths for four panels: panels 0 to 2 get a minimum width, and panel 3 takes the
    // remaining space. Panels 0 to 2 show position, modified state and insert mode
    // (UpdateSatusbar); panel 3 shows input.statusText (SetInput).
    const int widths[3] = {90, 70, 90};
    for (int i = 0; i < 4; ++i) {
        panels_[i] = new QLabel(this);
        panels_[i]->setObjectName(QStringLiteral("SBPanel%1").arg(i));
        panels_[i]->setTextFormat(Qt::PlainText); // the file's name as it is
        if (i < 3) {
            panels_[i]->setMinimumWidth(widths[i]);
            SB->addWidget(panels_[i]);
        } else {
            SB->addWidget(panels_[i], 1);
        }
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Finds the bar by the object name buildMenus gave it. Renaming it there leaves the layout
    // without a menu bar.
    layout->setMenuBar(findChild<QMenuBar*>(QStringLiteral("MainMenu")));
    layout->addWidget(ToolBar);
    layout->addWidget(Editor, 1);
    layout->addWidget(SB);

    // SCN_UPDATEUI fires on scrolling, caret moves and text changes, so the visible line numbers
    // and the status panels follow each of them.
    connect(Editor, &QsciScintillaBase::SCN_UPDATEUI, this, [this](int) {
        updateLineNumbers();
        UpdateSatusbar();
    });
    connect(Editor, &QsciScintilla::modificationChanged, this, [this](bool) { UpdateSatusbar(); });
    connect(Editor, &QsciScintilla::marginClicked, this, [this](int margin, int line, Qt::KeyboardModifiers) {
        if (margin == kBookmarkMargin) {
            // A click toggles the lowest free bookmark (or removes the line's one).
            const unsigned mask = Editor->markersAtLine(line) & kBookmarkMask;
            // If the clicked line already has bookmarks, only the lowest-numbered one is removed
            // and nothing is added.
            for (int n = 0; n < 10; ++n) {
                if (mask & (1u << n)) {
                    EditorSetBookmark(n, -1);
                    return;
                }
            }
            // Otherwise the lowest bookmark number not on any line goes to the clicked line.
            // Example: with 0 and 1 used elsewhere, the click sets 2. With all ten in use, the
            // click does nothing.
            for (int n = 0; n < 10; ++n) {
                if (bookmarkLine(n) < 0) {
                    EditorSetBookmark(n, line);
                    return;
                }
            }
        }
    });
    // Shows the PopupMenu built by buildMenus at the click point, mapped to screen coordinates.
    connect(Editor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (auto* popup = findChild<QMenu*>(QStringLiteral("PopupMenu")))
            popup->exec(Editor->mapToGlobal(at));
    });

    // Called again in FormShow.
    LoadBounds();
}

// Creates a named action and adds it to the dialog, so its window-wide shortcut works even when
// the action is in no menu. The name is what action() and applyLocalizer look it up by. A null
// handler leaves the action unconnected.
QAction* TfrmEditor::add(const QString& name, const QString& caption, const QKeySequence& key,
                         void (TfrmEditor::*handler)())
{
    auto* a = new QAction(caption, this);
    a->setObjectName(name);
    if (!key.isEmpty()) {
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
    }
    addAction(a);
    if (handler)
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    return a;
}

// Lookup by object name. It returns null for an unknown name, and callers dereference the result,
// so the names must match those set in buildActions.
QAction* TfrmEditor::action(const QString& name) const
{
    return findChild<QAction*>(name);
}

void TfrmEditor::buildActions()
{
    QAction* save = add(QStringLiteral("SaveOrUpload"), QStringLiteral("Speichern"), QKeySequence(Qt::CTRL | Qt::Key_S),
                        &TfrmEditor::SaveOrUploadExecute);
    save->setToolTip(QStringLiteral("Speichern oder Upload"));
    save->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    add(QStringLiteral("ASave"), QStringLiteral("Lokal speichern"), {}, &TfrmEditor::ASaveExecute);
    add(QStringLiteral("ASaveAs"), QStringLiteral("Speichern als..."), {}, &TfrmEditor::ASaveAsExecute);
    add(QStringLiteral("APrint"), QStringLiteral("Drucken..."), QKeySequence(Qt::CTRL | Qt::Key_P),
        &TfrmEditor::APrintExecute);
    add(QStringLiteral("ABeenden"), QStringLiteral("Editor beenden"), {}, &TfrmEditor::ABeendenExecute);

    // The group is not exclusive: the three uploads are plain commands, not radio choices. The
    // group serves to enable or disable them together in FormShow.
    UploadGroup = new QActionGroup(this);
    UploadGroup->setExclusive(false);
    UploadGroup->setObjectName(QStringLiteral("UploadGroup"));
    // Each tuple gives name, caption, handler and icon kind for one upload command.
    for (auto [name, caption, handler, icon] :
         {std::tuple{"UploadAuto", "Upload Auto-Modus", &TfrmEditor::UploadAutoExecute, EditorIconKind::UploadAuto},
          std::tuple{"UploadrBinary", "Upload Binary-Modus", &TfrmEditor::UploadrBinaryExecute,
                     EditorIconKind::UploadBinary},
          std::tuple{"UploadAscii", "Upload Ascii", &TfrmEditor::UploadAsciiExecute, EditorIconKind::UploadAscii}}) {
        QAction* a = add(QLatin1String(name), QString::fromUtf8(caption), {}, handler);
        a->setIcon(EditorIcon(icon));
        UploadGroup->addAction(a);
    }

    // The text area's own commands.
    auto edit = [this](const char* name, const QString& caption, const QKeySequence& key, auto slot) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(a);
        }
        connect(a, &QAction::triggered, Editor, slot);
        return a;
    };
    edit("AUndo", QStringLiteral("&Rückgängig"), {}, &QsciScintilla::undo)
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    edit("ARedo", QStringLiteral("&Wiederholen"), {}, &QsciScintilla::redo)
        ->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    edit("ACut", QStringLiteral("&Ausschneiden"), {}, &QsciScintilla::cut);
    edit("ACopy", QStringLiteral("&Kopieren"), {}, &QsciScintilla::copy);
    edit("APaste", QStringLiteral("&Einfügen"), {}, &QsciScintilla::paste);
    edit("ASelectAll", QStringLiteral("&Alles markieren"), {}, [this] { Editor->selectAll(true); });

    // The find commands forward to find_. With the default shortcut context, their keys work
    // anywhere in the window.
    auto* findAction = new QAction(QStringLiteral("&Suchen...."), this);
    findAction->setObjectName(QStringLiteral("AFind"));
    findAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(findAction);
    connect(findAction, &QAction::triggered, find_, &EditorFind::Find);
    auto* again = new QAction(QStringLiteral("Weitersuchen"), this);
    again->setObjectName(QStringLiteral("AFindNext"));
    again->setShortcut(QKeySequence(Qt::Key_F3));
    addAction(again);
    connect(again, &QAction::triggered, find_, &EditorFind::FindNext);
    auto* replace = new QAction(QStringLiteral("E&rsetzten..."), this);
    replace->setObjectName(QStringLiteral("AReplace"));
    replace->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    addAction(replace);
    connect(replace, &QAction::triggered, find_, &EditorFind::Replace);
    auto* wordForward = new QAction(QStringLiteral("Aktuelles Wort vorwärts suchen"), this);
    wordForward->setObjectName(QStringLiteral("AFindWordNext"));
    wordForward->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F3));
    addAction(wordForward);
    connect(wordForward, &QAction::triggered, this, [this] { find_->FindWord(true); });
    auto* wordBackward = new QAction(QStringLiteral("Aktuelles Wort rückwärts suchen"), this);
    wordBackward->setObjectName(QStringLiteral("AFindWordPrev"));
    wordBackward->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F3));
    addAction(wordBackward);
    connect(wordBackward, &QAction::triggered, this, [this] { find_->FindWord(false); });

    // Checkable options. toggled calls toggleOption, which returns at once when props_ already
    // matches, so the setChecked calls in applyProperties do not loop back.
    auto toggle = [this](const char* name, const QString& caption, const QString& option) {
        auto* a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        a->setCheckable(true);
        connect(a, &QAction::toggled, this, [this, option](bool on) { toggleOption(option, on); });
        return a;
    };
    toggle("AShowControlChars", QStringLiteral("Steuerzeichen anzeigen"), QStringLiteral("ShowControlChars"));
    toggle("AWordWrap", QStringLiteral("Zeilenumbruch"), QStringLiteral("WordWrap"));
    auto* fold = new QAction(QStringLiteral("Alle Blöcke auf-/zuklappen"), this);
    fold->setObjectName(QStringLiteral("AFoldAll"));
    connect(fold, &QAction::triggered, this, [this] { Editor->foldAll(true); });

    // Bookmarks: Ctrl+Shift+digit sets (or clears) one on the caret line, Ctrl+digit goes there.
    for (int n = 0; n < 10; ++n) {
        auto* set = new QAction(this);
        set->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | (Qt::Key_0 + n)));
        set->setShortcutContext(Qt::WindowShortcut);
        addAction(set);
        connect(set, &QAction::triggered, this, [this, n] {
            int line = 0, index = 0;
            Editor->getCursorPosition(&line, &index);
            EditorSetBookmark(n, bookmarkLine(n) == line ? -1 : line);
        });
        auto* go = new QAction(this);
        go->setShortcut(QKeySequence(Qt::CTRL | (Qt::Key_0 + n)));
        go->setShortcutContext(Qt::WindowShortcut);
        addAction(go);
        connect(go, &QAction::triggered, this, [this, n] {
            // bookmarkLine gives -1 for an unset bookmark, and then the jump does nothing.
            const int line = bookmarkLine(n);
            if (line >= 0) {
                Editor->setCursorPosition(line, 0);
                Editor->ensureLineVisible(line);
            }
        });
    }

    add(QStringLiteral("AEditorOptions"), QStringLiteral("&Editor Optionen..."), {}, &TfrmEditor::EditorOptionsExecute);
    add(QStringLiteral("ASyntaxLanguages"), QStringLiteral("&Syntax-Sprachen..."), {},
        &TfrmEditor::SyntaxLanguagesExecute);
    add(QStringLiteral("AKeyMapping"), QStringLiteral("&Tasten-Belegungen..."), {}, &TfrmEditor::KeyMappingExecute);
    add(QStringLiteral("ToolButton1"), QStringLiteral("Lokalisierbare Eigenschaften"), {},
        &TfrmEditor::ToolButton1Click)
        ->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
}

// The menus share the action objects created in buildActions, so enabling, checking or renaming an
// action shows everywhere it appears.
void TfrmEditor::buildMenus()
{
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MainMenu"));
    auto menu = [bar](const char* name, const QString& caption) {
        QMenu* m = bar->addMenu(caption);
        m->setObjectName(QLatin1String(name));
        return m;
    };
    QMenu* file = menu("Datei1", QStringLiteral("Datei"));
    for (const char* name : {"SaveOrUpload", "ASave", "ASaveAs", "APrint"})
        file->addAction(action(QLatin1String(name)));
    file->addSeparator();
    file->addAction(action(QStringLiteral("ABeenden")));
    QMenu* send = menu("Senden1", QStringLiteral("Senden"));
    // Same actions as in the toolbar, so UploadGroup->setEnabled in FormShow affects both places.
    send->addActions(UploadGroup->actions());
    QMenu* edit = menu("Bearbeiten1", QStringLiteral("Bearbeiten"));
    for (const char* name : {"ACut", "APaste", "ACopy", "AFind", "AFindNext", "AReplace"})
        edit->addAction(action(QLatin1String(name)));
    QMenu* options = menu("Einstellungen1", QStringLiteral("Einstellungen"));
    for (const char* name : {"AEditorOptions", "ASyntaxLanguages", "AKeyMapping"})
        options->addAction(action(QLatin1String(name)));
    // Left empty here; PrepareLexerMenu fills it in FormShow.
    SyntaxMenu = menu("Syntax1", QStringLiteral("Syntax"));
    // "Hilfe" is a plain action on the bar, not a submenu.
    QAction* help = bar->addAction(QStringLiteral("Hilfe"));
    help->setObjectName(QStringLiteral("Hilfe1"));
    connect(help, &QAction::triggered, this, &TfrmEditor::Hilfe1Click);

    auto* popup = new QMenu(this);
    popup->setObjectName(QStringLiteral("PopupMenu"));
    for (const char* name : {"AUndo", "ACut", "ACopy", "APaste", "ASelectAll"})
        popup->addAction(action(QLatin1String(name)));
}

void TfrmEditor::buildToolBar()
{
    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar->setIconSize(QSize(16, 16));
    ToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    ToolBar->addAction(action(QStringLiteral("SaveOrUpload")));
    ToolBar->addActions(UploadGroup->actions());
    ToolBar->addSeparator();
    for (const char* name : {"AUndo", "ARedo", "AFind", "AFindNext"})
        ToolBar->addAction(action(QLatin1String(name)));
    // Each edit of the field searches incrementally through find_, and leaving the field resets
    // that search.
    incremental_ = new QLineEdit(ToolBar);
    incremental_->setObjectName(QStringLiteral("IncrementalSearch"));
    incremental_->setPlaceholderText(QStringLiteral("Inkrementelle Suche"));
    incremental_->setMaximumWidth(160);
    incremental_->setClearButtonEnabled(true);
    connect(incremental_, &QLineEdit::textEdited, find_, &EditorFind::Incremental);
    connect(incremental_, &QLineEdit::editingFinished, find_, &EditorFind::ResetIncremental);
    ToolBar->addWidget(incremental_);
    for (const char* name : {"ACut", "ACopy", "APaste", "AFindWordNext", "AFindWordPrev", "AShowControlChars",
                             "AWordWrap", "AFoldAll"})
        ToolBar->addAction(action(QLatin1String(name)));
    ToolBar->addSeparator();
    ToolBar->addAction(action(QStringLiteral("ToolButton1")));
    // Icons are set on the shared actions, so menus that hold them show the same icons.
    const std::pair<const char*, EditorIconKind> icons[] = {
        {"ACut", EditorIconKind::Cut},
        {"ACopy", EditorIconKind::Copy},
        {"APaste", EditorIconKind::Paste},
        {"AFind", EditorIconKind::Find},
        {"AFindNext", EditorIconKind::FindNext},
        {"AFindWordNext", EditorIconKind::WordForward},
        {"AFindWordPrev", EditorIconKind::WordBackward},
        {"AShowControlChars", EditorIconKind::ControlChars},
        {"AWordWrap", EditorIconKind::WordWrap},
        {"AFoldAll", EditorIconKind::Fold}};
    for (const auto& [name, kind] : icons)
        action(QLatin1String(name))->setIcon(EditorIcon(kind));
    // Makes every toolbar tool tip explicit, with '&' removed. Example: "&Kopieren" becomes
    // "Kopieren". Being explicit, these tips no longer follow captions that applyLocalizer changes
    // later.
    for (QAction* a : ToolBar->actions())
        if (!a->isSeparator())
            a->setToolTip(QString(a->toolTip()).remove(QLatin1Char('&')));
    action(QStringLiteral("SaveOrUpload"))->setToolTip(QStringLiteral("Speichern oder Upload"));
}

// Marker numbers 0 to 9 get their digit images. The bookmark margin shows only those markers and
// reports clicks to marginClicked. The number margin is a text margin that shows no markers.
void TfrmEditor::defineBookmarks()
{
    for (int n = 0; n < 10; ++n)
        Editor->markerDefine(bookmarkImage(n), n);
    Editor->setMarginType(kBookmarkMargin, QsciScintilla::SymbolMargin);
    Editor->setMarginMarkerMask(kBookmarkMargin, kBookmarkMask);
    Editor->setMarginSensitivity(kBookmarkMargin, true);
    Editor->setMarginType(kNumberMargin, QsciScintilla::TextMargin);
    Editor->setMarginMarkerMask(kNumberMargin, 0);
}

// Numbers outside 0 to 9 are ignored. Deleting every marker of that number first keeps each
// bookmark on at most one line; a negative line only clears it.
void TfrmEditor::EditorSetBookmark(int number, int line)
{
    if (number < 0 || number > 9)
        return;
    Editor->markerDeleteAll(number);
    if (line >= 0)
        Editor->markerAdd(line, number);
}

int TfrmEditor::bookmarkLine(int number) const
{
    return Editor->markerFindNext(0, 1u << number);
}

// Handles every tool-tip event on the viewport. Over the bookmark margin it shows the lowest
// bookmark number on that row; anywhere else it hides the tip. Returning true suppresses any other
// tool tip there.
bool TfrmEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Editor->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        int left = 0;
        for (int m = 0; m <= kBookmarkMargin; ++m)
            left += Editor->marginWidth(m);
        const int x = help->pos().x();
        // The bookmark margin spans from the end of the number margin to `left`. Example: margins
        // of 40 and 16 px give x in [40, 56).
        if (x >= Editor->marginWidth(kNumberMargin) && x < left) {
            // Probes just right of the margins (x = left + 1), where the row maps to a text
            // position, to find the hovered line.
            const long pos = Editor->SendScintilla(QsciScintillaBase::SCI_POSITIONFROMPOINT, long(left + 1),
                                                   long(help->pos().y()));
            const int line = int(Editor->SendScintilla(QsciScintillaBase::SCI_LINEFROMPOSITION, pos));
            const unsigned mask = Editor->markersAtLine(line) & kBookmarkMask;
            for (int n = 0; n < 10; ++n) {
                if (mask & (1u << n)) {
                    QToolTip::showText(help->globalPos(), QStringLiteral("Bookmark %1").arg(n), Editor);
                    return true;
                }
            }
        }
        QToolTip::hideText();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- input, showing

void TfrmEditor::SetInput(const EditorInput& input)
{
    // Must run before the first show, since FormShow reads input_.
    input_ = input;
    panels_[3]->setText(input.statusText);
}

int TfrmEditor::Execute()
{
    return ExecModal(*this);
}

// FormShow runs only on the first show. Later show events, such as restoring from minimised, skip
// it.
void TfrmEditor::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    FormShow();
}

void TfrmEditor::LoadBounds()
{
    const QString bounds = ini_.readString(kEditorSection, QStringLiteral("Bounds")).trimmed();
    // No stored bounds: the window is centred on the owner, then kept on screen.
    if (bounds.isEmpty()) {
        // Centred on the main window.
        if (QWidget* owner = parentWidget())
            move(owner->geometry().center() - rect().center());
        // A small owner near the screen's edge must not push the editor off it.
        FitWindowToScreen(*this);
        return;
    }
    ApplyBounds(*this, bounds);
}

void TfrmEditor::SaveBounds()
{
    // Only held in ini_; FormClose writes it to the file.
    ini_.writeString(kEditorSection, QStringLiteral("Bounds"), BoundsOf(*this));
}

void TfrmEditor::FormShow()
{
    // The order of steps matters. Bounds and localized captions come first. Then the properties
    // and key mapping are read. The lexer library, Syntax menu and styles are loaded before the
    // text is loaded and styled.
    LoadBounds();
    applyLocalizer();
    props_.Read(ini_);
    ApplyKeystrokes(*Editor, props_.Keystrokes);
    const QString program = ProgramFolder();
    QString error;
    // A missing library file is no error. A failed load is reported, and the editor still opens
    // with whatever lexers loaded. PrepareLexerMenu runs either way, so the menu always holds
    // "Kein Parser".
    if (QFileInfo::exists(program + QStringLiteral("LexLib.LXL")) &&
        !lexers_.load(program + QStringLiteral("LexLib.LXL"), error))
        ShowErrorMessage(BoxName(error));
    PrepareLexerMenu();
    const QString styles = program + QStringLiteral("FTPFennoxer.ecs");
    if (QFileInfo::exists(styles) && !lexers_.loadStyles(styles, error))
        ShowErrorMessage(BoxName(error));

    // Only an existing regular file is read from disk; otherwise input_.text is shown. ChooseLexer
    // turns any index outside the library's range into no lexer.
    if (!input_.fileName.isEmpty() && QFileInfo(input_.fileName).isFile()) {
        // The lexer first: on the empty text it styles nothing, and the
        // loaded text is then styled as it comes into view.
        ChooseLexer(lexers_.forExtension(QFileInfo(input_.fileName).suffix()));
        loadFile();
    } else {
        setRawText(input_.text.toUtf8());
        // The caret at the start of the line behind the last one.
        Editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        Editor->SendScintilla(QsciScintillaBase::SCI_HOME);
        ChooseLexer(-1);
    }
    // Set after the text, because setRawText restores the earlier read-only state. loadFile may
    // have set input_.readOnly, so an unreadable file opens read-only with saving disabled.
    Editor->setReadOnly(input_.readOnly);
    for (const char* name : {"SaveOrUpload", "ASave"})
        action(QLatin1String(name))->setEnabled(!input_.readOnly);
    // "Speichern als..." needs a file name.
    action(QStringLiteral("ASaveAs"))->setEnabled(!input_.fileName.isEmpty());
    action(QStringLiteral("AReplace"))->setEnabled(!input_.readOnly);
    // The upload group works only for the copy of a server file.
    UploadGroup->setEnabled(input_.remoteCopy && !input_.readOnly &&
                            input_.statusText.trimmed().startsWith(QLatin1Char('/')));
    // Folds each still-expanded header whose depth (level minus SC_FOLDLEVELBASE) is at least
    // CollapseLevel. Example: with 1, top-level headers (depth 0) stay open and headers one level
    // in are folded. Zero folds nothing.
    const int collapse = props_.CollapseLevel;
    if (collapse > 0) {
        const int lines = Editor->lines();
        for (int line = 0; line < lines; ++line) {
            const int level = int(Editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, long(line)));
            if ((level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG) &&
                (level & QsciScintillaBase::SC_FOLDLEVELNUMBERMASK) - QsciScintillaBase::SC_FOLDLEVELBASE >= collapse &&
                Editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDEXPANDED, long(line)))
                Editor->foldLine(line);
        }
    }
    UpdateSatusbar();
    Editor->setFocus();
}

void TfrmEditor::loadFile()
{
    QFile f(input_.fileName);
    // On failure the editor stays empty and input_ is marked read-only, so FormShow disables
    // saving.
    if (!f.open(QIODevice::ReadOnly)) {
        ShowErrorMessage(QStringLiteral("Die Datei\r%1\rkonnte nicht gelesen werden.").arg(BoxName(input_.fileName)),
                         BoxName(f.errorString()));
        input_.readOnly = true;
        return;
    }
    const EditorText text = DecodeTextFile(f.readAll());
    // The detected encoding is kept in encoding_.
    encoding_ = text.encoding;
    // The first line break decides the mode: "\n" gives Unix, "\r" gives Mac, anything else gives
    // Windows. That includes a file with no line break at all.
    const QByteArray eol = FirstLineBreak(text.utf8);
    Editor->setEolMode(eol == "\n" ? QsciScintilla::EolUnix
                                   : (eol == "\r" ? QsciScintilla::EolMac : QsciScintilla::EolWindows));
    setRawText(text.utf8);
}

void TfrmEditor::setRawText(const QByteArray& utf8)
{
    // Scintilla refuses changes to a read-only document, so the flag is lifted while the text is
    // replaced and restored at the end.
    const bool readOnly = Editor->isReadOnly();
    Editor->setReadOnly(false);
    Editor->SendScintilla(QsciScintillaBase::SCI_CLEARALL);
    // A large text goes in without undo history and without change notices.
    const long mask = Editor->SendScintilla(QsciScintillaBase::SCI_GETMODEVENTMASK);
    Editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 0L);
    Editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, 0L);
    // Reserves the buffer once so the append does not grow it in steps.
    Editor->SendScintilla(QsciScintillaBase::SCI_ALLOCATE, static_cast<unsigned long>(utf8.size() + 1));
    Editor->SendScintilla(QsciScintillaBase::SCI_APPENDTEXT, static_cast<unsigned long>(utf8.size()), utf8.constData());
    Editor->SendScintilla(QsciScintillaBase::SCI_SETMODEVENTMASK, static_cast<unsigned long>(mask));
    Editor->SendScintilla(QsciScintillaBase::SCI_SETUNDOCOLLECTION, 1L);
    // Clearing the undo buffer means the loaded text cannot be undone into an empty document.
    Editor->SendScintilla(QsciScintillaBase::SCI_EMPTYUNDOBUFFER);
    Editor->SendScintilla(QsciScintillaBase::SCI_GOTOPOS, 0L);
    Editor->setModified(false);
    // Resets undoLimit_'s count and modified state for the new text.
    undoLimit_->reset();
    Editor->setReadOnly(readOnly);
    // The line count changed, so the number margin's width is recomputed.
    layoutMargins();
}

QByteArray TfrmEditor::rawText() const
{
    const long length = Editor->SendScintilla(QsciScintillaBase::SCI_GETLENGTH);
    // SCI_GETCHARACTERPOINTER makes Scintilla's buffer contiguous. The QByteArray copies `length`
    // bytes, so the result does not depend on later edits.
    const auto* bytes = static_cast<const char*>(Editor->SendScintillaPtrResult(QsciScintillaBase::SCI_GETCHARACTERPOINTER));
    return QByteArray(bytes, length);
}

bool TfrmEditor::IsModified() const
{
    // Taken from undoLimit_, not from Scintilla's save point.
    return undoLimit_->modified();
}

int TfrmEditor::undoSteps() const
{
    return undoLimit_->steps();
}

void TfrmEditor::markSaved()
{
    // Both Scintilla's save point and undoLimit_ are reset, and the "Geändert" panel is refreshed.
    Editor->setModified(false);
    undoLimit_->saved();
    UpdateSatusbar();
}

// ---------------------------------------------------------------- lexers

void TfrmEditor::PrepareLexerMenu()
{
    // Item 0 is "Kein Parser" (data -1), and lexer i follows as item i + 1 with data i. The
    // exclusive group keeps only one item checked.
    SyntaxMenu->clear();
    auto* group = new QActionGroup(SyntaxMenu);
    group->setExclusive(true);
    for (int i = -1; i < lexers_.count(); ++i) {
        QAction* a = SyntaxMenu->addAction(i < 0 ? QStringLiteral("Kein Parser") : lexers_.name(i));
        a->setCheckable(true);
        a->setData(i);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, i] { ChooseLexer(i); });
    }
    // The menu holds at most 15 items (one column); no separators.
    SetLexerMenueIndex();
}

void TfrmEditor::SetLexerMenueIndex()
{
    // Unchecks every item, then checks "Kein Parser" when no lexer is active.
    const QList<QAction*> items = SyntaxMenu->actions();
    for (QAction* a : items)
        a->setChecked(false);
    if (lexer_ < 0) {
        if (!items.isEmpty())
            items.first()->setChecked(true);
        return;
    }
    // Matches by caption (with '&' removed) against the active lexer's name, starting after "Kein
    // Parser". With duplicate names, the first one wins; with no match, nothing is checked.
    for (int i = 1; i < items.size(); ++i) {
        if (QString(items[i]->text()).remove(QLatin1Char('&')) == lexers_.name(lexer_)) {
            items[i]->setChecked(true);
            return;
        }
    }
}

void TfrmEditor::ChooseLexer(int index)
{
    // Any index outside 0 to count - 1, including -1, means no lexer.
    lexer_ = index >= 0 && index < lexers_.count() ? index : -1;
    QsciLexer* old = Editor->lexer();
    Editor->setLexer(lexer_ >= 0 ? lexers_.create(lexer_, Editor) : nullptr);
    // The old lexer is deleted only after the editor holds the new one, so the editor never refers
    // to a freed lexer.
    delete old;
    // setLexer changes the styles, so the properties are applied again afterwards.
    applyProperties();
    SetLexerMenueIndex();
}

// ---------------------------------------------------------------- look

void TfrmEditor::applyProperties()
{
    // Re-applies the whole property set, the undo limit and the toggle states. The setChecked
    // calls end in toggleOption, which returns because nothing differs.
    props_.Apply(*Editor);
    undoLimit_->setLimit(props_.UndoLimit);
    action(QStringLiteral("AShowControlChars"))->setChecked(props_.hasOption(QStringLiteral("ShowControlChars")));
    action(QStringLiteral("AWordWrap"))->setChecked(props_.hasOption(QStringLiteral("WordWrap")));
    layoutMargins();
}

void TfrmEditor::toggleOption(const QString& option, bool on)
{
    // The early return stops applyProperties from re-running when only the check mark is being
    // synchronised.
    if (props_.hasOption(option) == on)
        return;
    props_.setOption(option, on);
    applyProperties();
}

void TfrmEditor::layoutMargins()
{
    // Line numbers: wide enough for the last line's number and one more digit.
    const QFontMetrics numbers(props_.LineNumbersFont);
    // Example: 1,234 lines give 4 digits plus 1, so the margin is the width of "00000" plus 6 px.
    // An empty document counts as 1 line.
    const int digits = QString::number(qMax(1, Editor->lines())).size() + 1;
    Editor->setMarginWidth(kNumberMargin,
                           props_.LineNumbersVisible ? numbers.horizontalAdvance(QString(digits, QLatin1Char('0'))) + 6
                                                     : 0);
    // The margin style uses the same font that was measured, so the computed width fits the drawn
    // numbers.
    Editor->SendScintilla(QsciScintillaBase::SCI_STYLESETFONT, long(QsciScintillaBase::STYLE_LINENUMBER),
                          props_.LineNumbersFont.family().toUtf8().constData());
    // pointSize() is -1 for a pixel-sized font; qMax keeps the size positive.
    Editor->SendScintilla(QsciScintillaBase::SCI_STYLESETSIZE, long(QsciScintillaBase::STYLE_LINENUMBER),
                          long(qMax(1, props_.LineNumbersFont.pointSize())));
    Editor->setMarginWidth(kBookmarkMargin, props_.GutterVisible ? qMax(props_.GutterWidth, 0) : 0);
    // The fold margin is hidden when the gutter or the "Folding" option is off. Otherwise its
    // width is left as props_.Apply set it.
    if (!props_.GutterVisible || !props_.hasOption(QStringLiteral("Folding")))
        Editor->setMarginWidth(kFoldMargin, 0);
    updateLineNumbers();
}

// Shows the number on every tenth line, on fold headers and on the caret line. Other lines get "-"
// on multiples of 5 and "." elsewhere. Example: index 19 shows "20", index 14 shows "-", index 2
// shows ".".
QString TfrmEditor::EditorGetLineNumberStr(int line, bool caretLine, bool foldStart)
{
    const int number = line + 1;
    if (number % 10 == 0 || foldStart || caretLine)
        return QString::number(number);
    return number % 5 == 0 ? QStringLiteral("-") : QStringLiteral(".");
}

QString TfrmEditor::lineNumberText(int line) const
{
    int caret = 0, index = 0;
    // The caret's line decides which row shows its full number.
    Editor->getCursorPosition(&caret, &index);
    const long level = Editor->SendScintilla(QsciScintillaBase::SCI_GETFOLDLEVEL, long(line));
    return EditorGetLineNumberStr(line, line == caret, (level & QsciScintillaBase::SC_FOLDLEVELHEADERFLAG) != 0);
}

void TfrmEditor::updateLineNumbers()
{
    if (!props_.LineNumbersVisible)
        return;
    // Only the lines on screen carry their text; it follows each scroll,
    // caret move and change, so that even a huge file costs nothing more.
    const long first = Editor->SendScintilla(QsciScintillaBase::SCI_GETFIRSTVISIBLELINE);
    // SCI_LINESONSCREEN counts whole lines only; 2 more cover a partly shown row at the bottom.
    const long shown = Editor->SendScintilla(QsciScintillaBase::SCI_LINESONSCREEN) + 2;
    const int lines = Editor->lines();
    int previous = -1;
    for (long v = first; v < first + shown; ++v) {
        // Visible rows map to document lines through folds. A wrapped line covers several rows,
        // and the `previous` check writes it only once.
        const int line = int(Editor->SendScintilla(QsciScintillaBase::SCI_DOCLINEFROMVISIBLE, v));
        if (line >= lines)
            break;
        if (line == previous)
            continue;
        previous = line;
        Editor->setMarginText(line, lineNumberText(line), QsciScintillaBase::STYLE_LINENUMBER);
    }
}

void TfrmEditor::UpdateSatusbar()
{
    int line = 0, index = 0;
    Editor->getCursorPosition(&line, &index);
    // The line as the line-number margin counts it, from 1.
    panels_[0]->setText(QStringLiteral("  %1: %2").arg(index).arg(line + 1));
    panels_[1]->setText(IsModified() ? QStringLiteral("Geändert") : QString());
    panels_[2]->setText(Editor->overwriteMode() ? QStringLiteral("Überschreiben") : QStringLiteral("Einfügen"));
}

void TfrmEditor::applyLocalizer()
{
    // "German.lng": lines "<object name>=<caption>" in [TfrmEditor] give
    // menus and commands their texts.
    const QString file = ProgramFolder() + QStringLiteral("German.lng");
    // A missing language file leaves the built-in captions. An unreadable one is reported and also
    // leaves them.
    if (!QFileInfo::exists(file))
        return;
    IniFile lng(file);
    if (!lng.load()) {
        ShowErrorMessage(QStringLiteral("Die Sprachdatei %1 konnte nicht gelesen werden.").arg(BoxName(file)),
                         BoxName(lng.errorString()));
        return;
    }
    const QString section = QStringLiteral("TfrmEditor");
    for (const QString& name : lng.readSection(section)) {
        const QString caption = lng.readString(section, name);
        // Keys are matched first to actions, then to menus. Keys matching neither are ignored. The
        // Syntax menu's items are rebuilt afterwards and have no object names, so only its title
        // can be changed.
        if (auto* a = findChild<QAction*>(name))
            a->setText(caption);
        else if (auto* m = findChild<QMenu*>(name))
            m->setTitle(caption);
    }
}

// ---------------------------------------------------------------- closing

void TfrmEditor::done(int result)
{
    // FormCloseQuery may open its own dialog. Any done call arriving meanwhile is ignored, so the
    // query is never entered twice.
    if (closing_)
        return;
    closing_ = true;
    const bool close = FormCloseQuery();
    closing_ = false;
    // A refused close leaves the window open with nothing saved.
    if (!close)
        return;
    FormClose();
    QDialog::done(result);
}

void TfrmEditor::FormClose()
{
    // Properties and bounds go into ini_ first; updateFile then writes them out. A write failure
    // is reported, and the window still closes.
    props_.Write(ini_);
    SaveBounds();
    if (!ini_.updateFile())
        ShowErrorMessage(QStringLiteral("Die Einstellungen des Editors konnten nicht gespeichert werden."),
                         BoxName(ini_.errorString()));
}

void ShowTextEditor(QWidget* owner, IniFile& settings, EditorHost* host, const EditorInput& input)
{
    // A stack object, so the call blocks until the window closes. SetInput must come before
    // Execute, because FormShow reads the input on the first show.
    TfrmEditor editor(settings, host, owner);
    editor.SetInput(input);
    editor.Execute();
}
