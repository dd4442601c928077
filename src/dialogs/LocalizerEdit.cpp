/*
 * A modal editor dialog for properties-style text: a Scintilla memo with a properties lexer, a
 * toolbar whose actions call the memo, the find helper or the open and save handlers, and OK and
 * Cancel buttons. OpenExecute decodes a chosen file into the memo and records its encoding in
 * encoding_. SaveExecute encodes the memo text back with that encoding. Execute runs the dialog
 * through ExecModal.
 */
#include "dialogs/LocalizerEdit.h"

#include "dialogs/ModalAnswers.h"
#include "dialogs/editor/EditorFind.h"
#include "dialogs/editor/EditorText.h"
#include "dialogs/editor/FilePrompts.h"
#include "platform/SafeFile.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <Qsci/qscilexerproperties.h>
#include <Qsci/qsciscintilla.h>

TLocalizerEditDlg::TLocalizerEditDlg(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("LocalizerEditDlg"));
    setWindowTitle(QStringLiteral("Lokalisierbare Eigenschaften"));
    resize(560, 420);
    Memo = new QsciScintilla(this);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setUtf8(true);
    // The lexer is parented to Memo and so is freed with it.
    Memo->setLexer(new QsciLexerProperties(Memo));
    find_ = new EditorFind(*Memo, this);

    ToolBar = new QToolBar(this);
    // A generic lambda, so that handlers with and without the checked flag both connect to
    // triggered. It returns the action so the two toggles can be made checkable afterwards.
    auto add = [this](const QString& caption, auto handler) {
        QAction* a = ToolBar->addAction(caption);
        connect(a, &QAction::triggered, this, handler);
        return a;
    };
    add(QStringLiteral("Öffnen"), [this] { OpenExecute(); });
    add(QStringLiteral("Speichern"), [this] { SaveExecute(); });
    add(QStringLiteral("Ausschneiden"), [this] { Memo->cut(); });
    add(QStringLiteral("Kopieren"), [this] { Memo->copy(); });
    add(QStringLiteral("Einfügen"), [this] { Memo->paste(); });
    add(QStringLiteral("Entfernen"), [this] { Memo->removeSelectedText(); });
    add(QStringLiteral("Rückgängig machen"), [this] { Memo->undo(); });
    add(QStringLiteral("Wiederholen"), [this] { Memo->redo(); });
    add(QStringLiteral("Suchen ..."), [this] { find_->Find(); });
    add(QStringLiteral("Ersetzen ..."), [this] { find_->Replace(); });
    // Once the action is checkable, triggered passes the new checked state; on shows both line
    // ends and blanks, off hides both.
    QAction* controls = add(QStringLiteral("Nicht druckbare Zeichen ein/aus"), [this](bool on) {
        Memo->setEolVisibility(on);
        Memo->setWhitespaceVisibility(on ? QsciScintilla::WsVisible : QsciScintilla::WsInvisible);
    });
    controls->setCheckable(true);
    QAction* wrap = add(QStringLiteral("Word ein/aus"), [this](bool on) {
        Memo->setWrapMode(on ? QsciScintilla::WrapWord : QsciScintilla::WrapNone);
    });
    wrap->setCheckable(true);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("ok"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Abbruch"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 0, 4, 4);
    layout->addWidget(ToolBar);
    layout->addWidget(Memo, 1);
    layout->addWidget(buttons);

    // Centred on the desktop.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

int TLocalizerEditDlg::Execute()
{
    // Runs through ExecModal, so a scripted answer source can answer the dialog in tests.
    return ExecModal(*this);
}

void TLocalizerEditDlg::OpenExecute()
{
    const QString file = AskOpenFileName(this, QStringLiteral("Datei auswählen"), ProgramFolder(),
                                         QStringLiteral("Text files (*.txt);;All files (*)"));
    // An empty name means the file box was cancelled, and nothing changes.
    if (file.isEmpty())
        return;
    QFile f(file);
    // On a read failure the memo and encoding_ stay as they were.
    if (!f.open(QIODevice::ReadOnly)) {
        ShowErrorMessage(QStringLiteral("Die Datei\r%1\rkonnte nicht gelesen werden.").arg(BoxName(file)),
                         BoxName(f.errorString()));
        return;
    }
    const EditorText text = DecodeTextFile(f.readAll());
    // The file's encoding is kept, so a later save writes the text back in that encoding.
    encoding_ = text.encoding;
    Memo->setText(QString::fromUtf8(text.utf8));
}

void TLocalizerEditDlg::SaveExecute()
{
    const QString file = AskSaveFileName(this, QStringLiteral("Dateiname angeben"), ProgramFolder(), {});
    if (file.isEmpty())
        return;
    QByteArray bytes;
    // If the text cannot be encoded in the remembered encoding, it is written as UTF-8 instead.
    if (!EncodeTextFile(Memo->text().toUtf8(), encoding_, bytes))
        EncodeTextFile(Memo->text().toUtf8(), TextEncoding::Utf8, bytes);
    QString error;
    // On failure the memo keeps its text, so the user can save again under another name.
    if (!WriteFileSafely(file, bytes, &error))
        ShowErrorMessage(QStringLiteral("Die Datei\r%1\rkonnte nicht gespeichert werden.").arg(BoxName(file)),
                         BoxName(error));
}
