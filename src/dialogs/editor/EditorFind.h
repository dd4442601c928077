#pragma once
// Find and replace in a text area: the search box ("Suchen", "Ersetzen"),
// searching again with the last settings, searching the word at the caret
// forward or backward, and the incremental search of a toolbar field.

#include <QDialog>
#include <QObject>
#include <QString>

class QCheckBox;
class QLineEdit;
class QsciScintilla;

struct FindSettings {
    QString text;
    QString replacement;
    bool caseSensitive = false;
    bool wholeWord = false;
    bool regex = false;
    bool backward = false;
};

// The search box. Closes with one of its results.
class EditorFindDialog : public QDialog {
    Q_OBJECT
public:
    enum Result { Cancelled = 0, FindText = 1, ReplaceOne = 2, ReplaceAll = 3 };
    EditorFindDialog(bool replace, const FindSettings& settings, QWidget* owner);
    FindSettings settings() const;

    QLineEdit* FindEdit = nullptr;
    QLineEdit* ReplaceEdit = nullptr; // only in the replace box
    QCheckBox *CaseBox = nullptr, *WordBox = nullptr, *RegexBox = nullptr, *BackwardBox = nullptr;
};

class EditorFind : public QObject {
    Q_OBJECT
public:
    EditorFind(QsciScintilla& text, QWidget* owner);

    void Find();    // "Suchen": the box, then the first match from the caret
    void Replace(); // "Ersetzen": the box with a replacement
    void FindNext(); // "Weitersuchen": again with the last settings
    void FindWord(bool forward);
    // Incremental search: from where it began, as the field's text grows.
    void Incremental(const QString& text);
    void ResetIncremental() { anchor_ = -1; }

    // Searches with the settings from the caret; false (and a message)
    // when nothing was found.
    bool Search(const FindSettings& settings, bool quiet = false);
    // Replaces every match; the number of replacements.
    int ReplaceEverything(const FindSettings& settings);

    const FindSettings& last() const { return last_; }

private:
    QsciScintilla& text_;
    QWidget* owner_;
    FindSettings last_;
    int anchor_ = -1;
};
