#include "dialogs/FennoxerFirstProject.h"

#include "projects/ProjectName.h"
#include "projects/UiServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QString kForbidden = QStringLiteral("\\/:*?\"<>|");
const QString kFolderTitle = QStringLiteral(
    "Bitte wählen Sie den Ordner in dem sich Ihre Homepagedateien bereits befinden oder erstellen einen neuen");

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

} // namespace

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
    for (QChar c : kForbidden) {
        if (name.contains(c))
            return QStringLiteral("Der Name enthält ungültige Zeichen \"") + c +
                   QStringLiteral("\"\nEs gelten die Regeln für Windows Dateinamen");
    }
    return ProjectNameProblem(name);
}

QString NormalizedServerAddress(const QString& typed, QString& message, ServerAddressExtras* extras)
{
    message.clear();
    if (extras)
        *extras = ServerAddressExtras{};
    QString address = typed.trimmed().toLower();
    // The folder keeps the letter case it was typed in.
    QString original = typed.trimmed();
    const qsizetype scheme = address.indexOf(QLatin1String("://"));
    if (scheme >= 0) {
        message += QStringLiteral("Angaben wie http:// und ftp:// werden nur von Web-Browsern benötigt. Diese sind "
                                  "nicht Bestandteil der Server Adresse.\n\n");
        address = address.mid(scheme + 3);
        original = original.mid(scheme + 3);
    }
    address.replace(QLatin1Char('\\'), QLatin1Char('/'));
    original.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const qsizetype slash = address.indexOf(QLatin1Char('/'));
    if (slash >= 0) {
        QString folder = original.mid(slash + 1);
        while (folder.endsWith(QLatin1Char('/')))
            folder.chop(1);
        address = address.left(slash);
        if (!extras) {
            message += QStringLiteral("Die Server Adresse darf keinen Verzeichnisnamen enthalten.\n\n");
        } else if (!folder.isEmpty()) {
            extras->folder = folder;
            message += QStringLiteral("Der Ordner \"") + folder
                       + QStringLiteral("\" wurde als Verzeichnis auf dem Server in das Projekt übernommen.\n\n");
        }
    }
    const qsizetype colon = address.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString portText = address.mid(colon + 1);
        address = address.left(colon);
        bool isNumber = false;
        const int port = portText.toInt(&isNumber);
        const bool valid = isNumber && port >= 1 && port <= 65535 && !portText.startsWith(QLatin1Char('+'));
        if (extras && valid) {
            extras->port = port;
            if (port != 21)
                message += QStringLiteral("Die Portnummer %1 wurde in die Einstellung \"Port\" des Projekts "
                                          "übernommen.\n\n")
                               .arg(port);
        } else if (extras) {
            if (!portText.isEmpty())
                message += QStringLiteral("Die Portangabe \"") + portText
                           + QStringLiteral("\" ist keine Portnummer (1 bis 65535) und wurde entfernt.\n\n");
        } else if (!(valid && port == 21)) {
            message += QStringLiteral("Die Server Adresse darf keine Portangabe enthalten.\nEine vom Standard "
                                      "abweichende Portnummer können Sie im Feld \"Port\" angeben.\n\n");
        }
    }
    return address;
}

void NormalizeServerAddress(QObject* sender, QLineEdit* edit, ServerAddressExtras* extras)
{
    if (!sender || !edit)
        return;
    QString message;
    edit->setText(NormalizedServerAddress(edit->text(), message, extras));
    ShowServerAddressNote(message);
}

void ShowServerAddressNote(const QString& message)
{
    if (message.isEmpty())
        return;
    TaskMessageDlg(message + QStringLiteral("Ihre Eingabe wurde automatisch angepasst."), mkInformation, mbtn::OK, 0,
                   QStringLiteral("Die Server Adresse besteht nur aus dem Domainnamen wie z.B. <b>ftp.example.org</b>\n"
                                  "Nach Eingabe aller Daten können Sie mit der Schaltfläche <b>Verbindungstest</b> den "
                                  "Verbindungsaufbau zum Server überprüfen."));
}

void RestrictToHostCharacters(QLineEdit* edit)
{
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[A-Za-zÄÖÜäöü0-9.\\-:\\\\/]*")), edit));
}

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
    auto* form = new QFormLayout(body);
    Edit2 = new QLineEdit(body);
    form->addRow(QStringLiteral("Projektname:"), Edit2);
    form->addRow(QString(), note(QStringLiteral("Den Projektnamen können Sie jetzt oder später ändern. Es gelten die "
                                                "Regeln für Windows Datei- und Ordnernamen!"),
                                 body));
    Edit1 = new QLineEdit(body);
    Edit1->setReadOnly(true);
    BitBtn1 = new QPushButton(QStringLiteral("..."), body);
    BitBtn1->setFixedWidth(32);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(Edit1, 1);
    folderRow->addWidget(BitBtn1);
    form->addRow(QStringLiteral("Stammordner:"), folderRow);
    form->addRow(QString(),
                 note(QStringLiteral("Der Stammordner ist der Ordner auf Ihrem Computer in dem sich die HTML-Dateien "
                                     "befinden. Bitte wählen Sie hier nicht Ihr komplettes Systemlaufwerk C: ! Starten "
                                     "Sie ggf. Ihren HMTL-Editor um den Ordner zu ermitteln."),
                      body));
    host = new QLineEdit(body);
    RestrictToHostCharacters(host);
    form->addRow(QStringLiteral("Server-Adresse: "), host);
    form->addRow(QString(), note(QStringLiteral("( Domainname ohne ftp:// )"), body));
    userEdit = new QLineEdit(body);
    form->addRow(QStringLiteral("Benutzername:"), userEdit);
    UserPassword = new QLineEdit(body);
    UserPassword->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Passwort:"), UserPassword);
    form->addRow(QString(),
                 note(QStringLiteral("Alle Daten für die Anmeldung am ftp-Server [Server-Adresse, Benutzername u. "
                                     "Passwort] erhielten Sie von Ihrem Webspace- Anbieter, bei dem Sie eine Domain "
                                     "oder Homepage angemietet haben. Es sind die Zugangsdaten für den ftp-Server!"),
                      body));
    outer->addWidget(body);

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
    Button3->setDefault(true);
    setFixedWidth(520);
}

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
    const QString start = QFileInfo(current).isDir() ? current : QString();
    QString folder;
    if (browseFolder)
        folder = browseFolder(kFolderTitle, start);
    else
        folder = QFileDialog::getExistingDirectory(this, QStringLiteral("Homepage Ordner auswählen"), start,
                                                   QFileDialog::ShowDirsOnly);
    folder = folder.trimmed();
    if (folder.isEmpty())
        return;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    Edit1->setText(folder);
    host->setFocus();
}

void TfrmFirstProject::Edit1Exit()
{
    const QString path = Edit1->text().trimmed();
    Edit1->setText(path);
    if (!path.isEmpty() && !QFileInfo(path).isDir()) {
        ShowInfoMessage(QStringLiteral("Der angegebene Ordner \r") + path + QStringLiteral("\rexistiert nicht!"));
        Edit1->clear();
    }
}

void TfrmFirstProject::hostExit()
{
    if (QApplication::focusWidget() == Button2)
        return;
    // Unchanged since the last cleaning: the port and folder taken then stay.
    if (!cleanedHost_.isNull() && host->text() == cleanedHost_)
        return;
    cleanHost();
}

void TfrmFirstProject::cleanHost()
{
    // The note's box takes the focus from the field: that exit finds the
    // field cleaned already.
    QString message;
    host->setText(NormalizedServerAddress(host->text(), message, &AddressExtras));
    cleanedHost_ = host->text();
    ShowServerAddressNote(message);
}

void TfrmFirstProject::Button3Click()
{
    CheckProjektName();
    // "Projekt einrichten" by the Enter key leaves the address field
    // without its exit: the address is cleaned here then.
    if (host->text() != cleanedHost_)
        cleanHost();
    for (QLineEdit* edit : {Edit2, Edit1, host, userEdit, UserPassword}) {
        if (edit->text().trimmed().isEmpty()) {
            ShowInfoMessage(QStringLiteral(
                "Ihre Angaben sind unvollständig!\r\rVervollständigen Sie die Angaben oder wählen Sie Abbrechen"));
            return;
        }
    }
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
