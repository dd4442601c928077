#pragma once
// The editor's settings boxes: the editor options (the properties kept in
// [EnvLoader1]), the syntax languages (the extension list of each lexer)
// and the key mapping of the text area's commands.

#include "dialogs/editor/EditorProperties.h"

#include <QDialog>

#include <vector>

class EditorLexers;
class QCheckBox;
class QFontComboBox;
class QKeySequenceEdit;
class QLineEdit;
class QSpinBox;
class QTableWidget;
class QsciScintilla;

class EditorOptionsDialog : public QDialog {
    Q_OBJECT
public:
    EditorOptionsDialog(const EditorProperties& properties, QWidget* owner);
    // The properties as the box shows them.
    EditorProperties properties() const;

    QFontComboBox* FontBox = nullptr;
    QSpinBox *FontSize = nullptr, *TabWidth = nullptr, *BlockIndent = nullptr, *RightMargin = nullptr,
             *GutterWidth = nullptr, *CollapseLevel = nullptr, *UndoLimit = nullptr;
    QLineEdit *ColorEdit = nullptr, *RightMarginColorEdit = nullptr, *GutterColorEdit = nullptr;
    QCheckBox *ReplaceMode = nullptr, *TabsAsBlanks = nullptr, *ShowRightMargin = nullptr, *GutterVisible = nullptr,
              *LineNumbers = nullptr, *AutoIndent = nullptr, *WordWrap = nullptr, *ControlChars = nullptr,
              *Folding = nullptr;

private:
    EditorProperties base_;
};

class SyntaxLanguagesDialog : public QDialog {
    Q_OBJECT
public:
    SyntaxLanguagesDialog(const EditorLexers& lexers, QWidget* owner);
    // Takes the edited extension lists into the set.
    void apply(EditorLexers& lexers) const;

    QTableWidget* Table = nullptr;
};

class KeyMappingDialog : public QDialog {
    Q_OBJECT
public:
    KeyMappingDialog(QsciScintilla& text, QWidget* owner);
    // Sets the keys of the commands whose key was changed; the mapping as
    // EditorProperties::Keystrokes keeps it.
    QString apply(QsciScintilla& text) const;

    QTableWidget* Table = nullptr;
};

// The key mapping text: "<command>=<key>" pairs separated by ";", the
// command as the text area's command number, the key as QScintilla's key code.
void ApplyKeystrokes(QsciScintilla& text, const QString& keystrokes);
// The stored mapping with the changes over it.
QString MergeKeystrokes(const QString& stored, const QString& changes);
