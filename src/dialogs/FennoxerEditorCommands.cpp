// The editor's commands: saving locally and under another name, sending the
// copy of a server file back to the server, printing, help, the settings
// boxes and the question before closing.
#include "dialogs/FennoxerEditor.h"

#include "dialogs/LocalizerEdit.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/editor/EditorSetupDialogs.h"
#include "dialogs/editor/FilePrompts.h"
#include "platform/Cp1252.h"
#include "platform/SafeFile.h"
#include "platform/Shell.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QPrintDialog>

#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintilla.h>

namespace {

// The message box text when the copy of a server file is to be sent but was not changed since it
// was last saved.
const QString kNotChanged = QStringLiteral("Die Datei wurde nicht verändert");

} // namespace

void TfrmEditor::MsgOk(const QString& text)
{
    // The box shows the normal cursor; the one before comes back afterwards.
    const bool overridden = QApplication::overrideCursor() != nullptr;
    const QCursor previous = overridden ? *QApplication::overrideCursor() : QCursor();
    // setOverrideCursor pushes the arrow onto Qt's cursor stack and restoreOverrideCursor pops
    // only that entry, so the cursor that was active before the box, such as a wait cursor, is in
    // force again afterwards; without an active override the box just uses the normal cursor.
    if (overridden)
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    TaskMessageDlg(text, mkInformation, mbtn::OK, 0, {});
    if (overridden)
        QApplication::restoreOverrideCursor();
}

// Encodes the text in the editor's current encoding and writes it to path; it does not mark the
// text as saved, which callers do only once the whole step succeeded. Returns false when the user
// declines UTF-8 or the write fails, after the error box.
bool TfrmEditor::saveTo(const QString& path)
{
    QByteArray bytes;
    if (!EncodeTextFile(rawText(), encoding_, bytes)) {
        const QString text = QString::fromUtf8(rawText());
        if (!AskConfirmation(QStringLiteral("Der Text enthält Zeichen, die in der Kodierung der Datei "
                                            "(Windows-1252) nicht darstellbar sind, zum Beispiel \"%1\".\r\r"
                                            "Soll die Datei als UTF-8 gespeichert werden?")
                                 .arg(BoxName(cp1252::firstUnencodable(text)))))
            return false;
        // The switch stays for the editor's lifetime, so every later save and upload from this
        // window also writes UTF-8.
        encoding_ = TextEncoding::Utf8;
        EncodeTextFile(rawText(), encoding_, bytes);
    }
    QString error;
    if (!WriteFileSafely(path, bytes, &error)) {
        ShowErrorMessage(QStringLiteral("Die Datei\r%1\rkonnte nicht gespeichert werden.").arg(BoxName(path)),
                         BoxName(error));
        return false;
    }
    return true;
}

// Read-only texts are never saved; a copy of a server file goes back to the server in automatic
// transfer mode, which also leaves the main window set to that mode.
void TfrmEditor::SaveOrUploadExecute()
{
    if (input_.readOnly)
        return;
    if (input_.remoteCopy && UploadGroup->isEnabled())
        UploadAutoExecute();
    else
        ASaveExecute();
}

void TfrmEditor::ASaveExecute()
{
    if (input_.readOnly)
        return;
    // A "No" to the question about the unchanged text ends the command without writing anything.
    if (!IsModified() &&
        !AskConfirmation(QStringLiteral("Die Datei wurde nicht verändert,\r\n\r\nsoll sie trotzdem gespeichert werden ?\r\n")))
        return;
    if (input_.fileName.isEmpty()) {
        ASaveAsExecute();
        return;
    }
    if (!saveTo(input_.fileName))
        return;
    markSaved();
    MsgOk(QStringLiteral("Datei wurde lokal gespeichert"));
}

// The box starts in the folder and with the name of the current file; input_.fileName is not
// replaced, so later saves and uploads still go to the first file.
void TfrmEditor::ASaveAsExecute()
{
    if (input_.fileName.isEmpty())
        return;
    const QFileInfo fi(input_.fileName);
    const QString chosen =
        AskSaveFileName(this, QStringLiteral("Dateiname angeben"), fi.absolutePath(), fi.fileName());
    if (chosen.isEmpty() || !saveTo(chosen))
        return;
    markSaved();
}

// The server path is the status text without its leading and trailing spaces. The local copy is
// written first and the upload sends that file; the text counts as saved only after the host
// reports the whole file sent, so a failed upload leaves it modified and the close question still
// applies.
void TfrmEditor::ASaveToServerExecute()
{
    if (!host_ || !UploadGroup->isEnabled())
        return;
    const QString serverPath = input_.statusText.trimmed();
    if (!IsModified()) {
        MsgOk(kNotChanged);
        return;
    }
    if (!saveTo(input_.fileName))
        return;
    if (host_->UploadSingleFile(input_.fileName, serverPath)) {
        markSaved();
        MsgOk(QStringLiteral("Die Datei\r\n") + serverPath + QStringLiteral("\r\nwurde an den Server gesendet"));
    } else {
        MsgOk(QStringLiteral("Die Datei\r\n") + serverPath + QStringLiteral("\r\nkonnte nicht gesendet werden!"));
    }
}

// Each of the three upload commands first sets the host's transfer mode, which stays after the
// editor closes, and then runs the same upload.
void TfrmEditor::UploadAutoExecute()
{
    if (host_)
        host_->SetTransferMode(EditorTransferMode::Auto);
    ASaveToServerExecute();
}

void TfrmEditor::UploadrBinaryExecute()
{
    if (host_)
        host_->SetTransferMode(EditorTransferMode::Binary);
    ASaveToServerExecute();
}

void TfrmEditor::UploadAsciiExecute()
{
    if (host_)
        host_->SetTransferMode(EditorTransferMode::Ascii);
    ASaveToServerExecute();
}

void TfrmEditor::ABeendenExecute()
{
    accept();
}

// Output goes to a PDF file by default, named after the text's file plus ".pdf" (e.g. "index.html"
// becomes "index.html.pdf"), or "Editor.pdf" in the program folder for the protocol and listings;
// magnification -1 prints one point smaller than the screen.
void TfrmEditor::APrintExecute()
{
    QsciPrinter printer(QPrinter::HighResolution);
    printer.setDocName(QFileInfo(input_.fileName.isEmpty() ? input_.statusText.trimmed() : input_.fileName).fileName());
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString base = input_.fileName.isEmpty() ? ProgramFolder() + QStringLiteral("Editor")
                                                   : input_.fileName;
    printer.setOutputFileName(base + QStringLiteral(".pdf"));
    printer.setMagnification(-1);
    QPrintDialog box(&printer, this);
    box.setObjectName(QStringLiteral("PrintDialog"));
    box.setWindowTitle(QStringLiteral("Drucken"));
    if (Editor->hasSelectedText())
        box.setOption(QAbstractPrintDialog::PrintSelection);
    if (ExecModal(box) != QDialog::Accepted)
        return;
    // From and to stay -1 for the whole text; with a selection getSelection gives its first and
    // last line, and the column indices are dropped, so whole lines are printed.
    int from = -1, to = -1;
    if (box.printRange() == QAbstractPrintDialog::Selection && Editor->hasSelectedText()) {
        int i1 = 0, i2 = 0;
        Editor->getSelection(&from, &i1, &to, &i2);
    }
    // The error box appears only while an output file is set, that is for output to a file.
    if (printer.printRange(Editor, from, to) <= 0 && !printer.outputFileName().isEmpty())
        ShowErrorMessage(
            QStringLiteral("Die Datei %1 konnte nicht gedruckt werden.").arg(BoxName(printer.outputFileName())));
}

void TfrmEditor::Hilfe1Click()
{
    // Help topic "EditorundBildbetrachter" of the program's help file.
    const QString help = ProgramFolder() + QStringLiteral("FTPFennoxer.chm");
    if (!QFileInfo::exists(help)) {
        MsgOk(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"));
        return;
    }
    shell::openDefault(help);
}

void TfrmEditor::ToolButton1Click()
{
    TLocalizerEditDlg box(this);
    box.Execute();
}

// The box edits a copy of the options; they reach the editor through applyProperties only on OK.
void TfrmEditor::EditorOptionsExecute()
{
    EditorOptionsDialog box(props_, this);
    if (ExecModal(box) != QDialog::Accepted)
        return;
    props_ = box.properties();
    applyProperties();
}

// The lexer menu is rebuilt only when the lexer set reports a change; that same flag makes the
// close question offer to save LexLib.
void TfrmEditor::SyntaxLanguagesExecute()
{
    SyntaxLanguagesDialog box(lexers_, this);
    if (ExecModal(box) != QDialog::Accepted)
        return;
    box.apply(lexers_);
    if (lexers_.changed())
        PrepareLexerMenu();
}

// The box changes the editor's keys itself; its changes are merged into the stored keystrokes so
// they are kept with the options.
void TfrmEditor::KeyMappingExecute()
{
    KeyMappingDialog box(*Editor, this);
    if (ExecModal(box) != QDialog::Accepted)
        return;
    props_.Keystrokes = MergeKeystrokes(props_.Keystrokes, box.apply(*Editor));
}

// Asks two questions in turn, the lexer file first and then the text; Cancel on either, or a
// failed save of the lexers, keeps the editor open.
bool TfrmEditor::FormCloseQuery()
{
    if (lexers_.changed()) {
        const int answer = TaskMessageDlg(QStringLiteral("Änderungen in Syntax-Datei LexLib.lxl speichern?"),
                                          mkConfirmation, mbtn::Yes | mbtn::No | mbtn::Cancel, 0, {});
        if (answer == mres::Cancel)
            return false;
        if (answer == mres::Yes) {
            QString error;
            if (!lexers_.save(ProgramFolder() + QStringLiteral("LexLib.LXL"), error)) {
                ShowErrorMessage(BoxName(error));
                return false;
            }
        }
    }
    // Unsaved text is not dropped without a question.
    if (!input_.readOnly && IsModified()) {
        // A copy of a server file is named by its server path, any other text by its local file.
        const QString where = input_.remoteCopy ? input_.statusText.trimmed() : input_.fileName;
        const int answer =
            TaskMessageDlg(QStringLiteral("Der Text wurde geändert.\r\r%1\r\rSollen die Änderungen gespeichert werden?")
                               .arg(BoxName(where)),
                           mkConfirmation, mbtn::Yes | mbtn::No | mbtn::Cancel, 0, {});
        if (answer == mres::Cancel)
            return false;
        if (answer == mres::Yes) {
            if (input_.remoteCopy && UploadGroup->isEnabled())
                UploadAutoExecute();
            else if (!input_.fileName.isEmpty() && saveTo(input_.fileName))
                markSaved();
            // Still unsaved (the save or the upload failed): the editor stays open.
            if (IsModified())
                return false;
        }
    }
    return true;
}
