/*
 * Builds the new-project dialog and the helpers it shares with other address and name fields:
 * choosing a free project name, testing a name's characters and showing the note on a server
 * address. The caller fills ExistingNames and may set browseFolder and showHelp before showing the
 * dialog. An event filter runs a check on the name, folder and address fields when each loses
 * focus; the address is cleaned by ReadServerAddress and its problem and extras are kept in
 * AddressProblem and AddressExtras. Button3Click repeats these steps and accepts only when all
 * five fields are filled, the address was not refused and every stored value fits the Windows-1252
 * code page.
 */
#include "dialogs/FennoxerFirstProject.h"

#include "platform/Cp1252.h"
#include "projects/BoxText.h"
#include "projects/ProjectName.h"
#include "projects/UiServices.h"
#include "uikit/ScreenFit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// The Windows file-name characters, tested in this order by ProjectNameCharProblem.
const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
const QString kFolderTitle = QStringLiteral(
    "Bitte wählen Sie den Ordner in dem sich Ihre Homepagedateien bereits befinden oder erstellen einen neuen");

// A wrapped hint in grey at 90 percent of the normal font size.
QLabel* note(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont f = label->font();
    f.setPointSizeF(f.pointSizeF() * 0.9);
    label->setFont(f);
    label->setStyleSheet(QStringLiteral("color: #404040"));
    return label;
}

// Captions and their fields, one row each, in a grid: it gives a wrapped
// note the height it needs at the width it gets, and no more.
class FieldRows {
public:
    explicit FieldRows(QWidget* parent) : parent_(parent), grid_(new QGridLayout(parent))
    {
        // Column 1 takes all spare width, so the fields grow and the captions keep their size.
        grid_->setColumnStretch(1, 1);
    }
    void addRow(const QString& caption, QWidget* field)
    {
        addCaption(caption);
        grid_->addWidget(field, row_++, 1);
    }
    void addRow(const QString& caption, QLayout* field)
    {
        addCaption(caption);
        grid_->addLayout(field, row_++, 1);
    }

private:
    void addCaption(const QString& caption)
    {
        // Without a caption column 0 stays empty, so a note sits right below the field above it.
        if (!caption.isEmpty())
            grid_->addWidget(new QLabel(caption, parent_), row_, 0);
    }
    QWidget* parent_;
    QGridLayout* grid_;
    int row_ = 0;
};

} // namespace

// Counts up from 1 until a name is free; with a finite list the loop ends. Example: names
// "Projekt1" and "projekt2" give "Projekt3", since the comparison ignores case.
QString FirstFreeProjectName(const QStringList& names)
{
    for (int n = 1;; ++n) {
        const QString name = QStringLiteral("Projekt%1").arg(n);
        if (!names.contains(name, Qt::CaseInsensitive))
            return name;
    }
}

QString ProjectNameCharProblem(const QString& name)
{
    // The characters are tried in kForbidden's order, not their order in the name: "a|b:c" is
    // reported for ":" because ":" comes before "|".
    for (QChar c : kForbidden) {
        if (name.contains(c))
            return QStringLiteral("Der Name enthält ungültige Zeichen \"") + c +
                   QStringLiteral("\"\nEs gelten die Regeln für Windows Dateinamen");
    }
    return ProjectNameProblem(name);
}

QLabel* MakeAddressNote(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QStringLiteral("AddressNote"));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    // Its place (three lines) is kept from the start: the note appears when
    // the address field is left, while the pointer may be on its way to the
    // next field, and moves nothing.
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setMinimumHeight(3 * label->fontMetrics().lineSpacing());
    QSizePolicy kept = label->sizePolicy();
    // Without retaining its size, the hidden note would give up its place and the rows would move
    // when it appears.
    kept.setRetainSizeWhenHidden(true);
    label->setSizePolicy(kept);
    label->hide();
    return label;
}

void ShowAddressNote(QLabel* note, const ServerAddress& address)
{
    if (!note)
        return;
    // A refusal wins over the notes and is shown in red, notes in blue; when both are empty the
    // note is hidden, keeping its place.
    const bool refused = !address.problem.isEmpty();
    const QString text = refused ? address.problem : address.notes;
    note->setText(text);
    note->setStyleSheet(refused ? QStringLiteral("color: #b00000") : QStringLiteral("color: #00529b"));
    note->setVisible(!text.isEmpty());
}

void RestrictToHostCharacters(QLineEdit* edit)
{
    // Only control characters are kept out. A key that the field dropped
    // without a word ("@" in "user@host", "_") would turn the address into
    // another host; the cleaning names what does not belong there instead.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^\\x00-\\x1f\\x7f]*")), edit));
}

// A white header, the field grid and the button row are stacked; the filter on the name, folder
// and address fields drives their checks, and the fixed width of 600 lets the wrapped notes set
// the height.
TfrmFirstProject::TfrmFirstProject(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmFirstProject"));
    setWindowTitle(QStringLiteral("ftp-fennoxer  Projekt einrichten"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 8);

    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette pal = header->palette();
    pal.setColor(QPalette::Window, Qt::white);
    header->setPalette(pal);
    auto* hl = new QVBoxLayout(header);
    auto* title = new QLabel(QStringLiteral("Projekt einrichten"), header);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSizeF(tf.pointSizeF() * 1.2);
    title->setFont(tf);
    hl->addWidget(title);
    hl->addWidget(new QLabel(QStringLiteral("Um ein Projekt einzurichten benötigen Sie nur vier Angaben."), header));
    outer->addWidget(header);

    auto* body = new QWidget(this);
    FieldRows form(body);
    Edit2 = new QLineEdit(body);
    form.addRow(QStringLiteral("Projektname:"), Edit2);
    form.addRow(QString(), note(QStringLiteral("Den Projektnamen können Sie jetzt oder später ändern. Es gelten die "
                                                "Regeln für Windows Datei- und Ordnernamen!"),
                                 body));
    Edit1 = new QLineEdit(body);
    // The folder field takes no typing; a key or a click opens the folder choice instead, see
    // eventFilter.
    Edit1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("..."), body);
    BitBtn1->setFixedWidth(32);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Edit1, 1);
    folderRow->addWidget(BitBtn1);
    form.addRow(QStringLiteral("Stammordner:"), folderRow);
    form.addRow(QString(),
                 note(QStringLiteral("Der Stammordner ist der Ordner auf Ihrem Computer in dem sich die HTML-Dateien "
                                     "befinden. Bitte wählen Sie hier nicht Ihr komplettes Systemlaufwerk C: ! Starten "
                                     "Sie ggf. Ihren HMTL-Editor um den Ordner zu ermitteln."),
                      body));
    host = new QLineEdit(body);
    RestrictToHostCharacters(host);
    form.addRow(QStringLiteral("Server-Adresse: "), host);
    form.addRow(QString(), note(QStringLiteral("( Domainname ohne ftp:// )"), body));
    userEdit = new QLineEdit(body);
    form.addRow(QStringLiteral("Benutzername:"), userEdit);
    UserPassword = new QLineEdit(body);
    UserPassword->setEchoMode(QLineEdit::Password);
    form.addRow(QStringLiteral("Passwort:"), UserPassword);
    // The note on the address stands below the last field: no field moves
    // when it appears.
    hostNote = MakeAddressNote(body);
    form.addRow(QString(), hostNote);
    form.addRow(QString(),
                 note(QStringLiteral("Alle Daten für die Anmeldung am ftp-Server [Server-Adresse, Benutzername u. "
                                     "Passwort] erhielten Sie von Ihrem Webspace- Anbieter, bei dem Sie eine Domain "
                                     "oder Homepage angemietet haben. Es sind die Zugangsdaten für den ftp-Server!"),
                      body));
    outer->addWidget(body);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button3 = new QPushButton(QStringLiteral("Projekt einrichten"), this);
    Button2 = new QPushButton(QStringLiteral("&Abbrechen"), this);
    buttons->addWidget(Button3);
    buttons->addWidget(Button2);
    buttons->setContentsMargins(8, 0, 8, 0);
    outer->addLayout(buttons);

    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { Edit1Click(); });
    for (QWidget* w : {static_cast<QWidget*>(Edit2), static_cast<QWidget*>(Edit1), static_cast<QWidget*>(host)})
        w->installEventFilter(this);
    // As the default button, Enter anywhere in the dialog runs Button3Click.
    Button3->setDefault(true);
    setFixedWidth(600);
}

// The trimmed name is written back into the field. An empty name fails without a box, which
// Button3Click supplies; a duplicate or an invalid name clears the field after its box, so
// Button3Click, which ignores the result, then stops at the empty field.
bool TfrmFirstProject::CheckProjektName()
{
    const QString name = Edit2->text().trimmed();
    Edit2->setText(name);
    if (name.isEmpty())
        return false;
    if (ExistingNames.contains(name, Qt::CaseInsensitive)) {
        ShowInfoMessage(QStringLiteral("Ein Projekt unter diesem Namen existiert bereits!"));
        Edit2->clear();
        return false;
    }
    if (const QString problem = ProjectNameCharProblem(name); !problem.isEmpty()) {
        ShowInfoMessage(problem);
        Edit2->clear();
        return false;
    }
    return true;
}

void TfrmFirstProject::Edit1Click()
{
    const QString current = Edit1->text().trimmed();
    Edit1->setText(current);
    // The browse dialog starts in the typed folder only when it exists.
    const QString start = QFileInfo(current).isDir() ? current : QString();
    QString folder;
    if (browseFolder)
        folder = browseFolder(kFolderTitle, start);
    else
        folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Homepage Ordner auswählen"), start,
                                                   QFileDialog::ShowDirsOnly);
    folder = folder.trimmed();
    // Cancelling the choice keeps the previous folder.
    if (folder.isEmpty())
        return;
    // A chosen folder always ends with "/", e.g. "C:/web" becomes "C:/web/".
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    Edit1->setText(folder);
    host->setFocus();
}

void TfrmFirstProject::Edit1Exit()
{
    const QString path = Edit1->text().trimmed();
    Edit1->setText(path);
    // An empty folder is left for the completeness test; a folder that does not exist is cleared
    // after the box.
    if (!path.isEmpty() && !QFileInfo(path).isDir()) {
        ShowInfoMessage(QStringLiteral("Der angegebene Ordner \r") + BoxName(path)
                        + QStringLiteral("\rexistiert nicht!"));
        Edit1->clear();
    }
}

void TfrmFirstProject::hostExit()
{
    // Leaving towards Abbrechen skips the cleaning, so the dialog can close without a note or box
    // first.
    if (QApplication::focusWidget() == Button2)
        return;
    // Unchanged since the last cleaning: the port and folder taken then stay.
    if (!cleanedHost_.isNull() && host->text() == cleanedHost_)
        return;
    cleanHost();
}

void TfrmFirstProject::cleanHost()
{
    // The note shows below the fields: the keys typed next go on into the
    // next field.
    const ServerAddress address = ReadServerAddress(host->text());
    AddressProblem = address.problem;
    AddressExtras = address.extras;
    // A refused address stays as typed so it can be corrected; an accepted one is replaced by its
    // host part and its extras are kept.
    if (address.problem.isEmpty())
        host->setText(address.host);
    // cleanedHost_ starts null, so the first exit always cleans; from then on it holds the text as
    // the cleaning left it.
    cleanedHost_ = host->text();
    ShowAddressNote(hostNote, address);
    // A note longer than its kept place makes the window taller, as far as
    // the screen has room.
    if (isVisible())
        FitWindowToScreen(*this);
}

bool TfrmFirstProject::storable()
{
    // Folder, address, user name and password are tested in this order; the first one that does
    // not fit gets the focus. The project name's code page is already tested by
    // ProjectNameCharProblem.
    const struct {
        QLineEdit* edit;
        const char* what;
    } fields[] = {{Edit1, "Der Stammordner"}, {host, "Die Server Adresse"}, {userEdit, "Der Benutzername"},
                  {UserPassword, "Das Passwort"}};
    for (const auto& f : fields) {
        if (!cp1252::canEncode(f.edit->text())) {
            ShowInfoMessage(QLatin1String(f.what)
                            + QStringLiteral(" enthält Zeichen, die in den Einstellungen nicht gespeichert werden "
                                             "können.\r\rBitte ändern Sie die Angabe."));
            f.edit->setFocus();
            return false;
        }
    }
    return true;
}

void TfrmFirstProject::Button3Click()
{
    // The steps run in this order: the name check, the address cleaning, completeness, the address
    // refusal and the code page; any failure keeps the dialog open.
    CheckProjektName();
    // "Projekt einrichten" by the Enter key leaves the address field
    // without its exit: the address is cleaned here then.
    if (host->text() != cleanedHost_)
        cleanHost();
    // A field of spaces only counts as empty; the first one found ends the test with one box for
    // all.
    for (QLineEdit* edit : {Edit2, Edit1, host, userEdit, UserPassword}) {
        if (edit->text().trimmed().isEmpty()) {
            ShowInfoMessage(QStringLiteral(
                "Ihre Angaben sind unvollständig!\r\rVervollständigen Sie die Angaben oder wählen Sie Abbrechen"));
            return;
        }
    }
    if (!AddressProblem.isEmpty()) {
        ShowInfoMessage(AddressProblem);
        host->setFocus();
        return;
    }
    if (!storable())
        return;
    accept();
}

void TfrmFirstProject::FormHelp()
{
    if (showHelp)
        showHelp(QStringLiteral("Einrichten"));
    else
        ShowInfoMessage(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"));
}

bool TfrmFirstProject::event(QEvent* event)
{
    // F1 reaching the dialog opens the help topic and is consumed.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        FormHelp();
        return true;
    }
    return QDialog::event(event);
}

bool TfrmFirstProject::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Edit1) {
        if (event->type() == QEvent::KeyPress) {
            // Tab and Backtab pass through so the focus can leave the folder field; any other key
            // or a mouse press opens the folder choice and is swallowed.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Tab ||
                static_cast<QKeyEvent*>(event)->key() == Qt::Key_Backtab)
                return false;
            Edit1Click();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            Edit1Click();
            return true;
        }
    }
    // Each focus loss runs its field's check, and the event still goes on to the normal handling
    // below.
    if (event->type() == QEvent::FocusOut) {
        if (watched == Edit2)
            CheckProjektName();
        else if (watched == Edit1)
            Edit1Exit();
        else if (watched == host)
            hostExit();
    }
    return QDialog::eventFilter(watched, event);
}
