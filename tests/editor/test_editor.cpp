// The text editor offscreen: the lexer by extension and the "Syntax" menu,
// the upload group only for a server file's copy, saving in the encoding
// the file was read in, sending through the host, the question before
// closing with changes, the read-only protocol, the line-number text, the
// options kept in the settings file, find and replace, printing to PDF and
// the localisation-text dialog.
#include "TempDir.h"

#include "dialogs/FennoxerEditor.h"
#include "dialogs/LocalizerEdit.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/editor/EditorFind.h"
#include "dialogs/editor/EditorSetupDialogs.h"
#include "platform/IniFile.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"

#include "FileBoxAnswer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QAbstractItemView>
#include <QActionGroup>
#include <QCheckBox>
#include <QSpinBox>
#include <QToolBar>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTableWidget>
#include <QTest>

#include <Qsci/qscilexer.h>
#include <Qsci/qsciscintilla.h>

namespace {

// The main window as the editor sees it: the transfer mode and a "server"
// that copies the file into a folder, or refuses.
class FakeHost : public EditorHost {
public:
    // Records each requested mode in call order, including calls that send nothing.
    void SetTransferMode(EditorTransferMode mode) override { modes.push_back(mode); }
    // The server path is recorded before reading, so even an unreadable file counts as an attempt.
    // Reading fails: false; otherwise the bytes are kept and `accept` decides the answer.
    bool UploadSingleFile(const QString& localFile, const QString& serverPath) override
    {
        sent << serverPath;
        QFile f(localFile);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        received = f.readAll();
        return accept;
    }
    std::vector<EditorTransferMode> modes;
    QStringList sent;
    QByteArray received;
    // Set to false to make the host refuse an upload that was otherwise read.
    bool accept = true;
};

void chooseFile(QDialog& d, const QString& path)
{
    ChooseFileInBox(d, path);
}

class Editor : public ::testing::Test {
protected:
    // The settings file, LexLib.LXL and language files are all read from and written to this
    // temporary program folder.
    void SetUp() override { SetProgramFolder(prog.path() + QLatin1Char('/')); }
    void TearDown() override { SetProgramFolder(QString()); }

    // Opens the editor on the input and runs `body` while it is shown;
    // further dialogs shown meanwhile get the `more` handlers in order.
    int run(const EditorInput& input, const std::function<void(TfrmEditor&)>& body,
            std::vector<ScriptedDialogs::Handler> more = {})
    {
        TfrmEditor editor(ini, &host, nullptr);
        editor.SetInput(input);
        std::vector<ScriptedDialogs::Handler> handlers{[&](QDialog&) { body(editor); }};
        handlers.insert(handlers.end(), more.begin(), more.end());
        ScriptedDialogs dialogs(handlers);
        return editor.Execute();
    }
    // A local file: the status text shows the same path that is loaded and saved.
    EditorInput local(const QString& path) const
    {
        EditorInput in;
        in.statusText = path;
        in.fileName = path;
        return in;
    }
    // The first call, with a null buffer, returns the text length. The second fills a buffer one
    // byte longer, so the text ends with the zero byte.
    static QString marginText(QsciScintilla& text, int line)
    {
        const long n = text.SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, static_cast<unsigned long>(line),
                                          static_cast<void*>(nullptr));
        QByteArray bytes(n + 1, '\0');
        text.SendScintilla(QsciScintillaBase::SCI_MARGINGETTEXT, static_cast<unsigned long>(line),
                           static_cast<void*>(bytes.data()));
        return QString::fromUtf8(bytes.constData());
    }
    // Key presses with their text, non-ASCII characters too.
    static void typeAt(QsciScintilla& text, const QString& typed)
    {
        for (const QChar c : typed)
            QTest::sendKeyEvent(QTest::Click, &text, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
    // Focus and a caret at the document end make the typed text an append.
    static void type(TfrmEditor& e, const QString& text)
    {
        e.Editor->setFocus();
        e.Editor->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
        typeAt(*e.Editor, text);
    }

    TestDir prog;
    TestDir files;
    IniFile ini{prog.file(QStringLiteral("FTPFennoxer.ini"))};
    FakeHost host;
};

} // namespace

// Extension matching ignores case ("index.HTML"), and ".htaccess" counts as INI. Names without a
// known extension get no lexer.
TEST_F(Editor, LexerFollowsTheExtensionAndTheSyntaxMenuShowsIt)
{
    const struct {
        const char* name;
        const char* lexer; // "" for none
    } rows[] = {{"page.php", "PHP/HTML"}, {"index.HTML", "HTML"}, {"style.css", "CSS"}, {"app.js", "JavaScript"},
                {"feed.xml", "XML"},      {"run.pl", "Perl"},     {"setup.ini", "INI"}, {".htaccess", "INI"},
                {"README", ""},           {"notiz.txt", ""},      {"bild.xyz", ""}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = files.write(QString::fromLatin1(row.name), "<?php echo 1; ?>\n<p>x</p>\n");
        run(local(path), [&](TfrmEditor& e) {
            const QString expected = QString::fromLatin1(row.lexer);
            // CurrentLexer below 0 means no lexer, which the table writes as "".
            EXPECT_EQ(e.CurrentLexer() < 0 ? QString() : e.lexers().name(e.CurrentLexer()), expected);
            EXPECT_EQ(e.Editor->lexer() != nullptr, !expected.isEmpty());
            // The menu starts with "Kein Parser", has at most 15 items and no separators, and
            // exactly one item is checked.
            const QList<QAction*> items = e.SyntaxMenu->actions();
            ASSERT_FALSE(items.isEmpty());
            EXPECT_EQ(items.first()->text(), QStringLiteral("Kein Parser"));
            EXPECT_LE(items.size(), 15);
            QStringList checked;
            for (QAction* a : items) {
                EXPECT_FALSE(a->isSeparator());
                if (a->isChecked())
                    checked << a->text();
            }
            EXPECT_EQ(checked, QStringList{expected.isEmpty() ? QStringLiteral("Kein Parser") : expected});
            // A local file (whose Linux path begins with "/") cannot be sent.
            EXPECT_TRUE(path.startsWith(QLatin1Char('/')));
            EXPECT_FALSE(e.UploadGroup->isEnabled());
            EXPECT_EQ(e.panel(3)->text(), path);
        });
    }
    // Choosing from the menu changes the lexer.
    const QString path = files.write(QStringLiteral("a.txt"), "x\n");
    run(local(path), [&](TfrmEditor& e) {
        for (QAction* a : e.SyntaxMenu->actions())
            if (a->text() == QStringLiteral("CSS"))
                a->trigger();
        EXPECT_EQ(e.lexers().name(e.CurrentLexer()), QStringLiteral("CSS"));
        EXPECT_TRUE(e.Editor->lexer() != nullptr);
    });
}

TEST_F(Editor, SavingKeepsTheEncodingAndLineBreaksTheFileWasReadIn)
{
    // Each row gives the bytes on disk, UTF-8 text typed at the end (empty: no change) and the
    // exact bytes expected after saving. The rows cover a BOM, CR-only line breaks, an embedded
    // zero byte and an empty file.
    const struct {
        const char* name;
        QByteArray bytes;
        const char* typed;   // typed at the end ("" : saved unchanged)
        QByteArray expected; // the file afterwards
    } rows[] = {
        {"cp1252.htm", QByteArray("Gr\xFC\xDF" "e \x80 und \x93Zitat\x94\r\nZeile 2\r\n"), "",
         QByteArray("Gr\xFC\xDF" "e \x80 und \x93Zitat\x94\r\nZeile 2\r\n")},
        {"cp1252-neu.htm", QByteArray("M\xE4rz\n"), "\xC3\xA4\xE2\x82\xAC", QByteArray("M\xE4rz\n\xE4\x80")},
        {"utf8.htm", QByteArray("M\xC3\xA4rz \xE2\x82\xAC\n"), "", QByteArray("M\xC3\xA4rz \xE2\x82\xAC\n")},
        {"bom.htm", QByteArray("\xEF\xBB\xBFHallo\r\n"), "\xC3\xB6", QByteArray("\xEF\xBB\xBFHallo\r\n\xC3\xB6")},
        {"mac.txt", QByteArray("eins\rzwei\r"), "", QByteArray("eins\rzwei\r")},
        {"nul.txt", QByteArray("a\0b\n", 4), "", QByteArray("a\0b\n", 4)},
        {"leer.txt", QByteArray(), "x", QByteArray("x")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = files.write(QString::fromLatin1(row.name), row.bytes);
        const bool unchanged = QByteArray(row.typed).isEmpty();
        // Unchanged: "save anyway?" is answered Yes; then the confirmation.
        ScriptedAnswers boxes(unchanged ? std::vector<int>{mres::Yes, mres::OK} : std::vector<int>{mres::OK});
        run(local(path), [&](TfrmEditor& e) {
            if (!unchanged)
                type(e, QString::fromUtf8(row.typed));
            EXPECT_EQ(e.IsModified(), !unchanged);
            // After saving, the editor counts as unmodified, whichever path the save took.
            e.action(QStringLiteral("ASave"))->trigger();
            EXPECT_FALSE(e.IsModified());
        });
        EXPECT_EQ(files.read(QString::fromLatin1(row.name)), row.expected);
        ASSERT_FALSE(boxes.asked().empty());
        // The last box in each row is the confirmation of the local save.
        EXPECT_EQ(boxes.asked().back().message, QStringLiteral("Datei wurde lokal gespeichert"));
    }
}

TEST_F(Editor, ACharacterWindows1252CannotHoldIsSavedOnlyAsUtf8AfterAsking)
{
    const QString path = files.write(QStringLiteral("alt.txt"), "\xE4\n");
    // No refuses the UTF-8 conversion: the file stays as read and the text modified. Yes rewrites
    // the whole file as UTF-8. The third answer, No, meets the closing question that remains while
    // changes are unsaved.
    for (int answer : {mres::No, mres::Yes}) {
        ScriptedAnswers boxes({answer, mres::OK, mres::No});
        run(local(path), [&](TfrmEditor& e) {
            type(e, QStringLiteral("\u03A9"));
            e.action(QStringLiteral("ASave"))->trigger();
            EXPECT_EQ(e.IsModified(), answer == mres::No);
        });
        EXPECT_TRUE(boxes.asked()[0].message.contains(QStringLiteral("UTF-8")));
        EXPECT_EQ(files.read(QStringLiteral("alt.txt")),
                  answer == mres::No ? QByteArray("\xE4\n") : QByteArray("\xC3\xA4\n\xCE\xA9"));
    }
}

TEST_F(Editor, UnchangedLocalSaveAsksFirstAndNoEndsIt)
{
    const QString path = files.write(QStringLiteral("a.htm"), "alt");
    ScriptedAnswers boxes({mres::No});
    run(local(path), [&](TfrmEditor& e) {
        // One box with Yes and No; No ends the save, and nothing is written or sent.
        QTest::keyClick(e.Editor, Qt::Key_S, Qt::ControlModifier); // "Speichern": local file, so "Lokal speichern"
    });
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].message,
              QStringLiteral("Die Datei wurde nicht verändert,\r\n\r\nsoll sie trotzdem gespeichert werden ?\r\n"));
    EXPECT_EQ(boxes.asked()[0].buttons, mbtn::YesNo);
    EXPECT_TRUE(host.sent.isEmpty());
}

TEST_F(Editor, ServerCopySavedWithCtrlSGoesToTheServerInAutomaticMode)
{
    const QString copy = files.write(QStringLiteral("index.htm"), "<p>alt</p>\n");
    EditorInput in;
    in.statusText = QStringLiteral("/htdocs/index.htm");
    in.fileName = copy;
    in.remoteCopy = true;

    // In order: unchanged text, sent, not sent, and the closing question.
    ScriptedAnswers boxes({mres::OK, mres::OK, mres::OK, mres::No});
    run(in, [&](TfrmEditor& e) {
        EXPECT_TRUE(e.UploadGroup->isEnabled());
        EXPECT_EQ(e.panel(3)->text(), QStringLiteral("/htdocs/index.htm"));
        // Unchanged: nothing is sent.
        QTest::keyClick(e.Editor, Qt::Key_S, Qt::ControlModifier);
        EXPECT_TRUE(host.sent.isEmpty());
        type(e, QStringLiteral("<p>neu</p>"));
        EXPECT_EQ(e.panel(1)->text(), QStringLiteral("Geändert"));
        QTest::keyClick(e.Editor, Qt::Key_S, Qt::ControlModifier);
        EXPECT_FALSE(e.IsModified());
        EXPECT_EQ(e.panel(1)->text(), QString());
        // A refused upload: the text stays unsaved (but was saved locally).
        host.accept = false;
        type(e, QStringLiteral("!"));
        e.action(QStringLiteral("UploadrBinary"))->trigger();
        EXPECT_TRUE(e.IsModified());
    });
    EXPECT_EQ(host.sent, (QStringList{QStringLiteral("/htdocs/index.htm"), QStringLiteral("/htdocs/index.htm")}));
    EXPECT_EQ(host.modes, (std::vector<EditorTransferMode>{EditorTransferMode::Auto, EditorTransferMode::Auto,
                                                          EditorTransferMode::Binary}));
    // The refused upload still read the file, and the disk holds the "!" too, so the local save
    // ran before the upload.
    EXPECT_EQ(host.received, QByteArray("<p>alt</p>\n<p>neu</p>!"));
    EXPECT_EQ(files.read(QStringLiteral("index.htm")), QByteArray("<p>alt</p>\n<p>neu</p>!"));
    ASSERT_EQ(boxes.asked().size(), 4u);
    EXPECT_EQ(boxes.asked()[0].message, QStringLiteral("Die Datei wurde nicht verändert"));
    EXPECT_EQ(boxes.asked()[1].message, QStringLiteral("Die Datei\r\n/htdocs/index.htm\r\nwurde an den Server gesendet"));
    EXPECT_EQ(boxes.asked()[2].message,
              QStringLiteral("Die Datei\r\n/htdocs/index.htm\r\nkonnte nicht gesendet werden!"));
    // Closing with the unsent change asked; No dropped it.
    EXPECT_TRUE(boxes.asked()[3].message.contains(QStringLiteral("geändert")));
}

TEST_F(Editor, ClosingWithChangesAsks)
{
    const QString path = files.write(QStringLiteral("seite.htm"), "eins\n");
    struct Row {
        int answer;
        bool staysOpen;
        QByteArray file;
    } rows[] = {{mres::Cancel, true, "eins\n"}, {mres::No, false, "eins\n"}, {mres::Yes, false, "eins\nzwei"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.answer);
        files.write(QStringLiteral("seite.htm"), "eins\n");
        // Answers later boxes with No, so an editor kept open by Cancel ends without saving.
        ScriptedAnswers boxes({row.answer}, mres::No);
        run(local(path), [&](TfrmEditor& e) {
            type(e, QStringLiteral("zwei"));
            e.action(QStringLiteral("ABeenden"))->trigger();
            EXPECT_EQ(e.isVisible(), row.staysOpen);
            ASSERT_EQ(boxes.asked().size(), 1u);
            EXPECT_EQ(boxes.asked()[0].buttons, mbtn::Yes | mbtn::No | mbtn::Cancel);
        });
        EXPECT_EQ(files.read(QStringLiteral("seite.htm")), row.file);
    }
    // Without changes nothing is asked.
    ScriptedAnswers none;
    // With nothing changed no box appears, and Execute reports Accepted.
    EXPECT_EQ(run(local(path), [&](TfrmEditor& e) { e.action(QStringLiteral("ABeenden"))->trigger(); }),
              QDialog::Accepted);
    EXPECT_TRUE(none.asked().empty());
}

TEST_F(Editor, ProtocolOpensReadOnlyWithTheCaretBehindTheLastLine)
{
    EditorInput in;
    in.statusText = QStringLiteral(" Log Buffer");
    // Two line breaks, so the caret goes to line index 2 at column 0, the empty third line.
    in.text = QStringLiteral("+Zeile 1\r\n!Fehler\r\n");
    in.readOnly = true;
    ScriptedAnswers boxes;
    run(in, [&](TfrmEditor& e) {
        EXPECT_EQ(e.Editor->text(), in.text);
        EXPECT_TRUE(e.Editor->isReadOnly());
        int line = 0, index = 0;
        e.Editor->getCursorPosition(&line, &index);
        EXPECT_EQ(line, 2);
        EXPECT_EQ(index, 0);
        // The panel shows the column from 0, then the line from 1.
        EXPECT_EQ(e.panel(0)->text(), QStringLiteral("  0: 3")); // the line as the margin numbers it
        EXPECT_FALSE(e.UploadGroup->isEnabled());
        EXPECT_FALSE(e.action(QStringLiteral("SaveOrUpload"))->isEnabled());
        EXPECT_FALSE(e.action(QStringLiteral("ASaveAs"))->isEnabled());
        // Typing and Ctrl+S have no effect on a read-only text: it stays unmodified, and no box or
        // upload follows.
        QTest::keyClicks(e.Editor, QStringLiteral("xyz"));
        EXPECT_FALSE(e.IsModified());
        QTest::keyClick(e.Editor, Qt::Key_S, Qt::ControlModifier);
    });
    EXPECT_TRUE(boxes.asked().empty());
    EXPECT_TRUE(host.sent.isEmpty());
}

TEST_F(Editor, LineNumberTextAndStatusPanels)
{
    const struct {
        int line;
        bool caret, fold;
        const char* text;
    } rows[] = {{0, false, false, "."}, {4, false, false, "-"}, {9, false, false, "10"}, {19, false, false, "20"},
                {2, true, false, "3"},  {6, false, true, "7"},  {14, false, false, "-"}, {10, false, false, "."}};
    for (const auto& row : rows)
        EXPECT_EQ(TfrmEditor::EditorGetLineNumberStr(row.line, row.caret, row.fold), QLatin1String(row.text)) << row.line;

    QByteArray text;
    for (int i = 1; i <= 30; ++i)
        text += "Zeile " + QByteArray::number(i) + "\n";
    const QString path = files.write(QStringLiteral("zeilen.txt"), text);
    run(local(path), [&](TfrmEditor& e) {
        // Line index 2, column 3: margin "3" and panel "  3: 3".
        e.Editor->setCursorPosition(2, 3);
        QCoreApplication::processEvents();
        EXPECT_EQ(e.lineNumberText(2), QStringLiteral("3"));
        EXPECT_EQ(e.lineNumberText(3), QStringLiteral("."));
        EXPECT_EQ(e.lineNumberText(9), QStringLiteral("10"));
        EXPECT_EQ(marginText(*e.Editor, 9), QStringLiteral("10"));
        EXPECT_EQ(marginText(*e.Editor, 2), QStringLiteral("3"));
        EXPECT_EQ(marginText(*e.Editor, 4), QStringLiteral("-"));
        EXPECT_EQ(e.panel(0)->text(), QStringLiteral("  3: 3")); // column from 0, line as the margin shows it
        EXPECT_EQ(e.panel(2)->text(), QStringLiteral("Einfügen"));
        QTest::keyClick(e.Editor, Qt::Key_Insert);
        QCoreApplication::processEvents();
        // Insert toggles the panel between insert and overwrite mode.
        EXPECT_EQ(e.panel(2)->text(), QStringLiteral("Überschreiben"));
        // Bookmarks: Ctrl+Shift+digit sets one on the caret line, Ctrl+digit returns.
        QTest::keyClick(e.Editor, Qt::Key_3, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(e.bookmarkLine(3), 2);
        e.Editor->setCursorPosition(20, 0);
        QTest::keyClick(e.Editor, Qt::Key_3, Qt::ControlModifier);
        int line = 0, index = 0;
        e.Editor->getCursorPosition(&line, &index);
        EXPECT_EQ(line, 2);
    });
}

TEST_F(Editor, OptionsAndPlacementAreKeptInTheSettingsFile)
{
    const QString path = files.write(QStringLiteral("a.htm"), "x");
    run(local(path), [&](TfrmEditor& e) {
        e.action(QStringLiteral("AWordWrap"))->trigger();
        EXPECT_EQ(e.Editor->wrapMode(), QsciScintilla::WrapWord);
        e.resize(700, 500);
        e.move(30, 40);
    }, {[](QDialog&) {}});
    IniFile stored(ini.fileName());
    ASSERT_TRUE(stored.load());
    EXPECT_TRUE(stored.readString(QStringLiteral("EnvLoader1"), QStringLiteral("Editor.Options")).contains(QStringLiteral("WordWrap")));
    // Every listed option lands in section "EnvLoader1" after a single run, not just the changed
    // one.
    for (const char* key : {"Editor.Color", "Editor.ReplaceMode", "Editor.UndoLimit", "Editor.TabMode",
                            "Editor.ShowRightMargin", "Editor.RightMarginColor", "Editor.RightMargin",
                            "Editor.BlockIndent", "Editor.CollapseLevel", "Editor.Gutter.Color",
                            "Editor.Gutter.Visible", "Editor.Gutter.Width", "Editor.TabList.AsString",
                            "Editor.LineNumbers.Visible", "Editor.LineNumbers.Font", "Editor.Font"})
        EXPECT_TRUE(stored.valueExists(QStringLiteral("EnvLoader1"), QLatin1String(key))) << key;
    // "Bounds" holds six fields separated by ';'. The fields at indexes 2 and 3 carry the width
    // and height set above.
    const QStringList bounds = stored.readString(QStringLiteral("Editor"), QStringLiteral("Bounds")).split(QLatin1Char(';'));
    ASSERT_EQ(bounds.size(), 6);
    EXPECT_EQ(bounds[2], QStringLiteral("700"));
    EXPECT_EQ(bounds[3], QStringLiteral("500"));
    EXPECT_EQ(bounds[4], QStringLiteral("0"));

    // The next editor opens with them; the options box changes them.
    run(local(path), [&](TfrmEditor& e) {
        EXPECT_EQ(e.Editor->wrapMode(), QsciScintilla::WrapWord);
        EXPECT_EQ(e.size(), QSize(700, 500));
        e.action(QStringLiteral("AEditorOptions"))->trigger();
        EXPECT_EQ(e.Editor->tabWidth(), 8);
        EXPECT_EQ(e.Editor->marginWidth(0), 0);
    }, {[](QDialog& d) {
        auto& box = static_cast<EditorOptionsDialog&>(d);
        box.TabWidth->setValue(8);
        box.LineNumbers->setChecked(false);
        EXPECT_EQ(box.UndoLimit->value(), 0);
        box.UndoLimit->setValue(250);
        box.accept();
    }});
    ASSERT_TRUE(stored.load());
    EXPECT_EQ(stored.readString(QStringLiteral("EnvLoader1"), QStringLiteral("Editor.TabList.AsString")), QStringLiteral("8"));
    EXPECT_EQ(stored.readString(QStringLiteral("EnvLoader1"), QStringLiteral("Editor.UndoLimit")), QStringLiteral("250"));
    // The boolean is stored as the text "False", not as 0.
    EXPECT_EQ(stored.readString(QStringLiteral("EnvLoader1"), QStringLiteral("Editor.LineNumbers.Visible")), QStringLiteral("False"));
}

TEST_F(Editor, SyntaxLanguagesChangeAsksOnClosingAndIsKeptInTheLexerLibrary)
{
    // The ".tmpl" extension is unknown at first, so the page opens without a lexer.
    const QString path = files.write(QStringLiteral("seite.tmpl"), "<p>x</p>");
    ScriptedAnswers boxes({mres::Yes});
    run(local(path), [&](TfrmEditor& e) {
        EXPECT_LT(e.CurrentLexer(), 0);
        e.action(QStringLiteral("ASyntaxLanguages"))->trigger();
    }, {[](QDialog& d) {
        auto& box = static_cast<SyntaxLanguagesDialog&>(d);
        // The first row of the table is HTML, as the library content checked below shows. Adding
        // "tmpl" there maps the page to HTML.
        box.Table->item(0, 1)->setText(QStringLiteral("htm html tmpl"));
        box.accept();
    }});
    ASSERT_EQ(boxes.asked().size(), 1u);
    // The question comes on closing, and Yes writes LexLib.LXL into the program folder.
    EXPECT_EQ(boxes.asked()[0].message, QStringLiteral("Änderungen in Syntax-Datei LexLib.lxl speichern?"));
    EXPECT_TRUE(prog.read(QStringLiteral("LexLib.LXL")).contains("HTML=htm html tmpl"));
    // The next editor reads the library.
    run(local(path), [&](TfrmEditor& e) { EXPECT_EQ(e.lexers().name(e.CurrentLexer()), QStringLiteral("HTML")); });
}

TEST_F(Editor, FindReplaceAndIncrementalSearch)
{
    const QString path = files.write(QStringLiteral("t.txt"), "alt und Alt und alt\n");
    ScriptedAnswers boxes({mres::OK}, mres::No);
    run(local(path), [&](TfrmEditor& e) {
        // The case-sensitive search for "Alt" selects the capitalised one. Find next keeps that
        // selection, since no second match exists.
        e.action(QStringLiteral("AFind"))->trigger();
        EXPECT_EQ(e.Editor->selectedText(), QStringLiteral("Alt"));
        e.action(QStringLiteral("AFindNext"))->trigger();
        EXPECT_EQ(e.Editor->selectedText(), QStringLiteral("Alt"));
        // Case-sensitive replace-all changes both lower-case "alt" and leaves "Alt", so the box
        // reports 2.
        e.action(QStringLiteral("AReplace"))->trigger();
        EXPECT_EQ(e.Editor->text(), QStringLiteral("neu und Alt und neu\n"));
        auto* field = e.findChild<QLineEdit*>(QStringLiteral("IncrementalSearch"));
        // From the document start the typed text selects the first match, the "und A" before
        // "Alt".
        e.Editor->setCursorPosition(0, 0);
        QTest::keyClicks(field, QStringLiteral("und A"));
        EXPECT_EQ(e.Editor->selectedText(), QStringLiteral("und A"));
    },
        {[](QDialog& d) {
             auto& box = static_cast<EditorFindDialog&>(d);
             box.FindEdit->setText(QStringLiteral("Alt"));
             box.CaseBox->setChecked(true);
             box.done(EditorFindDialog::FindText);
         },
         [](QDialog& d) {
             auto& box = static_cast<EditorFindDialog&>(d);
             box.FindEdit->setText(QStringLiteral("alt"));
             box.ReplaceEdit->setText(QStringLiteral("neu"));
             box.CaseBox->setChecked(true);
             box.done(EditorFindDialog::ReplaceAll);
         }});
    EXPECT_EQ(boxes.asked()[0].message, QStringLiteral("2 Stelle(n) ersetzt."));
}

TEST_F(Editor, SaveAsWritesTheChosenFileAndKeepsTheEditorsFile)
{
    const QString path = files.write(QStringLiteral("orig.htm"), "\xE4lt");
    const QString other = files.file(QStringLiteral("kopie.htm"));
    run(local(path), [&](TfrmEditor& e) {
        type(e, QStringLiteral("!"));
        e.action(QStringLiteral("ASaveAs"))->trigger();
        // The copy goes to the chosen file, yet the editor keeps its original name and counts as
        // saved.
        EXPECT_FALSE(e.IsModified());
        EXPECT_EQ(e.fileName(), path);
    }, {[&](QDialog& d) {
        auto& box = static_cast<QFileDialog&>(d);
        EXPECT_EQ(box.windowTitle(), QStringLiteral("Dateiname angeben"));
        // The file box opens in the folder of the edited file.
        EXPECT_EQ(QDir(box.directory()).canonicalPath(), QDir(files.path()).canonicalPath());
        chooseFile(d, other);
    }});
    EXPECT_EQ(files.read(QStringLiteral("kopie.htm")), QByteArray("\xE4lt!"));
    EXPECT_EQ(files.read(QStringLiteral("orig.htm")), QByteArray("\xE4lt"));
}

TEST_F(Editor, PrintsToAPdfFileThroughThePrintDialog)
{
    const QString path = files.write(QStringLiteral("druck.htm"), "<html><body>Druckseite</body></html>\n");
    run(local(path), [&](TfrmEditor& e) { e.action(QStringLiteral("APrint"))->trigger(); },
        {[&](QDialog& d) {
            auto& box = static_cast<QPrintDialog&>(d);
            // Offered: a PDF file beside the text.
            EXPECT_EQ(box.printer()->outputFileName(), path + QStringLiteral(".pdf"));
            box.accept();
        }});
    EXPECT_TRUE(files.read(QStringLiteral("druck.htm.pdf")).startsWith("%PDF"));
}

TEST_F(Editor, LocalizerDialogOpensAndSavesTextFiles)
{
    const QString lng = files.write(QStringLiteral("German.txt"), "; Kommentar\r\n[TfrmEditor]\r\nASave=Sichern\r\n");
    const QString saved = files.file(QStringLiteral("neu.txt"));
    const QString path = files.write(QStringLiteral("a.htm"), "x");
    run(local(path), [&](TfrmEditor& e) { e.action(QStringLiteral("ToolButton1"))->trigger(); },
        {[&](QDialog& d) {
             auto& box = static_cast<TLocalizerEditDlg&>(d);
             EXPECT_EQ(box.windowTitle(), QStringLiteral("Lokalisierbare Eigenschaften"));
             QStringList captions;
             for (QAction* a : box.ToolBar->actions())
                 captions << a->text();
             EXPECT_EQ(captions, (QStringList{"Öffnen", "Speichern", "Ausschneiden", "Kopieren", "Einfügen",
                                              "Entfernen", "Rückgängig machen", "Wiederholen", "Suchen ...",
                                              "Ersetzen ...", "Nicht druckbare Zeichen ein/aus", "Word ein/aus"}));
             // Opening asks for a file in the next dialog, named "Datei auswählen"; the memo then
             // shows the file as read, CRLFs included.
             box.ToolBar->actions()[0]->trigger();
             EXPECT_EQ(box.Memo->text(), QStringLiteral("; Kommentar\r\n[TfrmEditor]\r\nASave=Sichern\r\n"));
             // Saving asks for a target in the third dialog; the file is written back byte for
             // byte.
             box.ToolBar->actions()[1]->trigger();
             box.accept();
         },
         [&](QDialog& d) {
             EXPECT_EQ(d.windowTitle(), QStringLiteral("Datei auswählen"));
             chooseFile(d, lng);
         },
         [&](QDialog& d) {
             chooseFile(d, saved);
         }});
    EXPECT_EQ(files.read(QStringLiteral("neu.txt")), QByteArray("; Kommentar\r\n[TfrmEditor]\r\nASave=Sichern\r\n"));
    // As "German.lng" in the program folder the texts apply to the editor.
    QFile::copy(lng, prog.file(QStringLiteral("German.lng")));
    run(local(path), [&](TfrmEditor& e) { EXPECT_EQ(e.action(QStringLiteral("ASave"))->text(), QStringLiteral("Sichern")); });
}

// "Editor.UndoLimit" bounds the steps that can be taken back: the oldest
// are forgotten, the text stays, a step typed on continues as one step,
// and the saved state is known while it lies among the kept steps; once it
// was forgotten, the text counts as changed even with every step taken back.
TEST_F(Editor, UndoLimitKeepsTheNewestStepsAndTheSavedState)
{
    const struct {
        int limit;
        int savedAfter; // the step after which "Lokal speichern" runs; 0: never
        int undoable;
        // modified after each undo (0 to `undoable` steps back)
        std::vector<bool> modified;
    } rows[] = {
        {0, 0, 6, {true, true, true, true, true, true, false}},
        {3, 0, 3, {true, true, true, true}},
        {3, 4, 3, {true, true, false, true}},
        {1, 6, 1, {false, true}},
    };
    const QByteArray original = "a\nb\nc\nd\ne\nf\n";
    // The text after `steps` steps: each step puts "S<n>" before line n.
    const auto after = [&](int steps) {
        QList<QByteArray> lines = original.split('\n');
        for (int n = 1; n <= steps; ++n)
            lines[n - 1].prepend("S" + QByteArray::number(n));
        return lines.join('\n');
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << "limit " << row.limit << ", saved after " << row.savedAfter);
        // Written before each run, since the editor reads the limit when it is built.
        ini.writeInteger(QStringLiteral("EnvLoader1"), QStringLiteral("Editor.UndoLimit"), row.limit);
        const QString path = files.write(QStringLiteral("schritte.txt"), original);
        ScriptedAnswers boxes({}, mres::OK);
        run(local(path), [&](TfrmEditor& e) {
            e.Editor->setFocus();
            for (int n = 1; n <= 6; ++n) {
                // The caret moves away first: each step is a step of its own,
                // typed key by key.
                e.Editor->setCursorPosition(n - 1, 0);
                typeAt(*e.Editor, QStringLiteral("S%1").arg(n));
                QCoreApplication::processEvents();
                if (n == row.savedAfter)
                    e.action(QStringLiteral("ASave"))->trigger();
            }
            ASSERT_EQ(e.rawText(), after(6));
            // A limit above 0 caps the kept steps at that limit; 0 keeps all six.
            EXPECT_EQ(e.undoSteps(), row.limit > 0 ? row.limit : 6);
            EXPECT_EQ(e.IsModified(), row.modified[0]);
            // The caret stays where the typing left it.
            int line = 0, index = 0;
            e.Editor->getCursorPosition(&line, &index);
            EXPECT_EQ(line, 5);
            EXPECT_EQ(index, 2);

            int undone = 0;
            // The cap of 10 ends the loop even if undo never stops being available.
            while (e.Editor->isUndoAvailable() && undone < 10) {
                e.action(QStringLiteral("AUndo"))->trigger();
                ++undone;
                // One undo takes a whole typed step back.
                EXPECT_EQ(e.rawText(), after(6 - undone)) << undone;
                EXPECT_EQ(e.IsModified(), row.modified[size_t(undone)]) << undone;
                EXPECT_EQ(e.panel(1)->text(), row.modified[size_t(undone)] ? QStringLiteral("Geändert") : QString())
                    << undone;
            }
            EXPECT_EQ(undone, row.undoable);
            // The steps come back with "Wiederholen".
            for (int n = 0; n < undone; ++n)
                e.action(QStringLiteral("ARedo"))->trigger();
            EXPECT_EQ(e.rawText(), after(6));
            // A still-modified text is saved so that closing asks nothing.
            if (e.IsModified()) // saved, nothing is asked on closing
                e.action(QStringLiteral("ASave"))->trigger();
            EXPECT_FALSE(e.IsModified());
        });
    }
}
