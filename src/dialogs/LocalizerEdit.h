#pragma once
// The localisation-text dialog TLocalizerEditDlg that the editor's toolbar
// opens: a small editor for INI-style texts (";" comment lines, "[" … "]"
// sections) such as the editor's language file, with opening and saving.

#include "dialogs/editor/EditorText.h"

#include <QDialog>

class EditorFind;
class QsciScintilla;
class QToolBar;

class TLocalizerEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TLocalizerEditDlg(QWidget* owner = nullptr);

    // Shows the dialog modally; its result is not used.
    int Execute();

    void OpenExecute();
    void SaveExecute();

    QsciScintilla* Memo = nullptr;
    QToolBar* ToolBar = nullptr;

private:
    EditorFind* find_ = nullptr;
    // The language file is read as Windows-1252 text; an opened file keeps its own encoding.
    TextEncoding encoding_ = TextEncoding::Windows1252;
};
