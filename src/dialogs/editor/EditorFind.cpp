/*
 * Provides find and replace for a QScintilla editor. A dialog collects the search text and options
 * and closes with a result code that names the chosen action, and EditorFind then runs that action
 * on the editor. The last settings used are kept in last_: the dialogs reopen with them, FindNext
 * repeats them and Incremental starts from them. FindWord builds its own settings from the word at
 * the caret.
 */
#include "dialogs/editor/EditorFind.h"

#include "dialogs/ModalAnswers.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <Qsci/qsciscintilla.h>

// ---------------------------------------------------------------- the search box

EditorFindDialog::EditorFindDialog(bool replace, const FindSettings& s, QWidget* owner) : QDialog(owner)
{
    setObjectName(replace ? QStringLiteral("ReplaceDialog") : QStringLiteral("FindDialog"));
    setWindowTitle(replace ? QStringLiteral("Ersetzen") : QStringLiteral("Suchen"));
    auto* form = new QFormLayout;
    FindEdit = new QLineEdit(s.text, this);
    FindEdit->setObjectName(QStringLiteral("FindEdit"));
    form->addRow(QStringLiteral("&Suchen nach:"), FindEdit);
    if (replace) {
        ReplaceEdit = new QLineEdit(s.replacement, this);
        ReplaceEdit->setObjectName(QStringLiteral("ReplaceEdit"));
        form->addRow(QStringLiteral("&Ersetzen durch:"), ReplaceEdit);
    }
    CaseBox = new QCheckBox(QStringLiteral("&Groß-/Kleinschreibung beachten"), this);
    WordBox = new QCheckBox(QStringLiteral("Nur ganze &Wörter"), this);
    RegexBox = new QCheckBox(QStringLiteral("&Regulärer Ausdruck"), this);
    BackwardBox = new QCheckBox(QStringLiteral("&Rückwärts suchen"), this);
    CaseBox->setChecked(s.caseSensitive);
    WordBox->setChecked(s.wholeWord);
    RegexBox->setChecked(s.regex);
    BackwardBox->setChecked(s.backward);
    auto* buttons = new QDialogButtonBox(this);
    // Each action button closes the dialog with its own result code, which callers compare against
    // FindText, ReplaceOne or ReplaceAll.
    auto addButton = [&](const QString& caption, int result) {
        QPushButton* b = buttons->addButton(caption, QDialogButtonBox::ActionRole);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    addButton(replace ? QStringLiteral("Suchen && &Ersetzen") : QStringLiteral("&Suchen"),
              replace ? ReplaceOne : FindText)
        ->setDefault(true);
    if (replace)
        addButton(QStringLiteral("&Alle ersetzen"), ReplaceAll);
    buttons->addButton(QStringLiteral("Abbruch"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    for (QCheckBox* box : {CaseBox, WordBox, RegexBox, BackwardBox})
        layout->addWidget(box);
    layout->addWidget(buttons);
}

FindSettings EditorFindDialog::settings() const
{
    FindSettings s;
    s.text = FindEdit->text();
    // The find-only dialog has no replace field, so its replacement comes back empty.
    s.replacement = ReplaceEdit ? ReplaceEdit->text() : QString();
    s.caseSensitive = CaseBox->isChecked();
    s.wholeWord = WordBox->isChecked();
    s.regex = RegexBox->isChecked();
    s.backward = BackwardBox->isChecked();
    return s;
}

// ---------------------------------------------------------------- searching

EditorFind::EditorFind(QsciScintilla& text, QWidget* owner) : QObject(owner), text_(text), owner_(owner) {}

bool EditorFind::Search(const FindSettings& s, bool quiet)
{
    // An empty search text finds nothing and shows no message.
    if (s.text.isEmpty())
        return false;
    // Stored even when nothing is found, so FindNext repeats the same search.
    last_ = s;
    // A backward search starts before the selection, a forward one behind it.
    int line = 0, index = 0;
    if (s.backward && text_.hasSelectedText()) {
        int l2 = 0, i2 = 0;
        // getSelection puts the selection's start into line and index; the end values are not
        // used.
        text_.getSelection(&line, &index, &l2, &i2);
    } else {
        text_.getCursorPosition(&line, &index);
    }
    // The arguments are regex, case, whole word, wrap at the document end, direction, start line
    // and index, show the match, and no POSIX regex syntax.
    const bool found =
        text_.findFirst(s.text, s.regex, s.caseSensitive, s.wholeWord, true, !s.backward, line, index, true, false);
    if (!found && !quiet)
        ShowInfoMessage(QStringLiteral("Der Suchtext \"%1\" wurde nicht gefunden.").arg(BoxName(s.text)));
    return found;
}

int EditorFind::ReplaceEverything(const FindSettings& s)
{
    // With a read-only editor or an empty text, nothing is replaced and 0 is returned.
    if (s.text.isEmpty() || text_.isReadOnly())
        return 0;
    last_ = s;
    int count = 0;
    // The undo action groups every replacement, so a single undo reverts them all.
    text_.beginUndoAction();
    // The search starts at the top without wrapping, so findNext stops at the document end instead
    // of running over replaced text again; three matches give a count of 3.
    if (text_.findFirst(s.text, s.regex, s.caseSensitive, s.wholeWord, false, true, 0, 0, false, false)) {
        do {
            text_.replace(s.replacement);
            ++count;
        } while (text_.findNext());
    }
    text_.endUndoAction();
    return count;
}

void EditorFind::Find()
{
    EditorFindDialog box(false, last_, owner_);
    // A selection within one line fills in the search text; a selection over several lines is
    // ignored.
    if (text_.hasSelectedText() && !text_.selectedText().contains(QLatin1Char('\n')))
        box.FindEdit->setText(text_.selectedText());
    box.FindEdit->selectAll();
    if (ExecModal(box) == EditorFindDialog::FindText)
        Search(box.settings());
}

void EditorFind::Replace()
{
    if (text_.isReadOnly())
        return;
    EditorFindDialog box(true, last_, owner_);
    // The settings are read after the dialog closes, even after a cancel, which matches neither
    // result below.
    const int result = ExecModal(box);
    const FindSettings s = box.settings();
    if (result == EditorFindDialog::ReplaceOne) {
        // The selection is replaced when it is a match; then the next one is found.
        if (text_.hasSelectedText() &&
            text_.selectedText().compare(s.text, s.caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive) == 0 &&
            !s.regex)
            text_.replaceSelectedText(s.replacement);
        if (Search(s))
            text_.replaceSelectedText(s.replacement);
    } else if (result == EditorFindDialog::ReplaceAll) {
        const int n = ReplaceEverything(s);
        ShowInfoMessage(n == 0 ? QStringLiteral("Der Suchtext \"%1\" wurde nicht gefunden.").arg(BoxName(s.text))
                               : QStringLiteral("%1 Stelle(n) ersetzt.").arg(n));
    }
}

void EditorFind::FindNext()
{
    // With no earlier search, the dialog opens instead.
    if (last_.text.isEmpty()) {
        Find();
        return;
    }
    Search(last_);
}

void EditorFind::FindWord(bool forward)
{
    int line = 0, index = 0;
    text_.getCursorPosition(&line, &index);
    const QString word = text_.wordAtLineIndex(line, index);
    // With no word at the caret, nothing is searched.
    if (word.isEmpty())
        return;
    FindSettings s;
    s.text = word;
    s.caseSensitive = true;
    s.wholeWord = true;
    s.backward = !forward;
    // Forward: behind the word; backward: before it.
    const long pos = text_.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS);
    const long start = text_.SendScintilla(QsciScintillaBase::SCI_WORDSTARTPOSITION, pos, 1L);
    const long end = text_.SendScintilla(QsciScintillaBase::SCI_WORDENDPOSITION, pos, 1L);
    // Moving the caret to the word's end or start first stops the search from matching the word it
    // started on.
    text_.SendScintilla(QsciScintillaBase::SCI_SETSEL, forward ? end : start, forward ? end : start);
    Search(s);
}

void EditorFind::Incremental(const QString& text)
{
    // The anchor is taken once, at the first call, and later calls keep it.
    if (anchor_ < 0)
        anchor_ = int(text_.SendScintilla(QsciScintillaBase::SCI_GETCURRENTPOS));
    // Each call puts the caret back at the anchor, so the text typed so far is always searched
    // from the same place: "ab" typed after "a" finds the first "ab" behind the anchor.
    text_.SendScintilla(QsciScintillaBase::SCI_SETSEL, long(anchor_), long(anchor_));
    if (text.isEmpty())
        return;
    FindSettings s = last_;
    s.text = text;
    s.backward = false;
    s.regex = false;
    // Quiet, so a text not found while typing shows no message box. Regex is off, so partly typed
    // text is taken literally.
    Search(s, true);
}
