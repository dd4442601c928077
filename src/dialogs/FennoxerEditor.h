#pragma once
// The text editor TfrmEditor: one text with syntax highlighting, shown
// modally by the main window. It shows a local file, the local copy of a
// server file (which it sends back to the server through the main window's
// one-file upload), the protocol or a server listing. Its options live in
// the settings file ([EnvLoader1]), its placement in [Editor].

#include "dialogs/editor/EditorLexers.h"
#include "dialogs/editor/EditorProperties.h"
#include "dialogs/editor/EditorText.h"

#include <QDialog>
#include <QString>

class IniFile;
class QAction;
class QActionGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QStatusBar;
class QToolBar;
class QsciScintilla;
class EditorFind;
class UndoHistoryLimit;

// The transfer-mode items of the main window's menu.
enum class EditorTransferMode { Auto, Binary, Ascii };

// What the editor asks of the main window.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    // Checks the transfer-mode item (the items exclude each other); the
    // choice stays in force after the editor closes.
    virtual void SetTransferMode(EditorTransferMode mode) = 0;
    // Connects when needed and sends one file; true when the whole file was sent.
    virtual bool UploadSingleFile(const QString& localFile, const QString& serverPath) = 0;
};

// The editor's input, set by the caller before it is shown.
struct EditorInput {
    QString statusText; // status panel 3: server path, local path, " Log Buffer", " Verzeichnis : ..."
    QString fileName;   // the file to load and save to; empty for the protocol and a listing
    QString text;       // without a file: the text to show (caret at the start of the line behind the last)
    bool remoteCopy = false; // the file is the local copy of the server file named by the status text
    bool readOnly = false;   // the protocol, listings and log files
};

class TfrmEditor : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1230;
    static const QString kCaption; // "   ftp - fennoxer Editor"

    TfrmEditor(IniFile& settings, EditorHost* host, QWidget* owner = nullptr);
    ~TfrmEditor() override;

    void SetInput(const EditorInput& input);
    // Shows the editor modally (through the dialogs' answer source).
    int Execute();

    // ---- commands
    void SaveOrUploadExecute();
    void ASaveExecute();
    void ASaveAsExecute();
    void ASaveToServerExecute();
    void UploadAutoExecute();
    void UploadrBinaryExecute();
    void UploadAsciiExecute();
    void ABeendenExecute();
    void APrintExecute();
    void Hilfe1Click();
    void ToolButton1Click();
    void EditorOptionsExecute();
    void SyntaxLanguagesExecute();
    void KeyMappingExecute();

    // ---- state, for the window and tests
    QsciScintilla* Editor = nullptr;
    QStatusBar* SB = nullptr;
    QLabel* panel(int index) const { return panels_[index]; }
    QMenu* SyntaxMenu = nullptr;
    QActionGroup* UploadGroup = nullptr;
    QToolBar* ToolBar = nullptr;
    bool IsModified() const;
    // The steps of the undo history ("Editor.UndoLimit" bounds them).
    int undoSteps() const;
    // The index of the chosen lexer in the lexer set; -1: "Kein Parser".
    int CurrentLexer() const { return lexer_; }
    EditorLexers& lexers() { return lexers_; }
    EditorProperties& properties() { return props_; }
    TextEncoding encoding() const { return encoding_; }
    QString fileName() const { return input_.fileName; }
    // The text area's bytes (UTF-8).
    QByteArray rawText() const;
    QAction* action(const QString& name) const;

    // The line-number text of the line with index `line` (from 0).
    static QString EditorGetLineNumberStr(int line, bool caretLine, bool foldStart);
    // The shown height and width of the line-number text of a line: see above.
    QString lineNumberText(int line) const;
    // Sets or clears bookmark `number` (0 to 9) on a line (-1: removes it).
    void EditorSetBookmark(int number, int line);
    int bookmarkLine(int number) const;
    void ChooseLexer(int index);

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void FormShow();
    bool FormCloseQuery();
    void FormClose();
    void LoadBounds();
    void SaveBounds();
    void PrepareLexerMenu();
    void SetLexerMenueIndex();
    void UpdateSatusbar();
    void updateLineNumbers();
    void layoutMargins();
    void applyProperties();
    void applyLocalizer();
    void loadFile();
    void setRawText(const QByteArray& utf8);
    // The text is the saved one now.
    void markSaved();
    bool saveTo(const QString& path);
    bool uploadAfterClosing();
    void buildActions();
    void buildMenus();
    void buildToolBar();
    void defineBookmarks();
    void toggleOption(const QString& option, bool on);
    QAction* add(const QString& name, const QString& caption, const QKeySequence& key, void (TfrmEditor::*handler)());
    void MsgOk(const QString& text);

    IniFile& ini_;
    EditorHost* host_;
    EditorInput input_;
    EditorLexers lexers_;
    EditorProperties props_;
    TextEncoding encoding_ = TextEncoding::Utf8;
    EditorFind* find_ = nullptr;
    UndoHistoryLimit* undoLimit_ = nullptr;
    QLineEdit* incremental_ = nullptr;
    QLabel* panels_[4] = {};
    int lexer_ = -1;
    bool shown_ = false;
    bool closing_ = false;
};

// The modal editor, as the main window opens it: creates the window, sets
// its input, shows it and frees it.
void ShowTextEditor(QWidget* owner, IniFile& settings, EditorHost* host, const EditorInput& input);
