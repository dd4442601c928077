// The layout of the project manager's settings pages: the controls with
// their captions, the characters and lengths they take, and the handlers
// bound to them.

#include "dialogs/FennoxerAccounts.h"

#include "dialogs/FennoxerFirstProject.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Creates a line edit for whole numbers. Its validator and maximum length both cap the text at
// `digits` characters of 0 to 9, and the empty text passes too. Only characters and their count
// are checked, not the range. With 5 digits, "99999" is accepted, so any upper bound such as 65535
// has to be enforced elsewhere, as the *Exit methods of the pages file do.
QLineEdit* numberEdit(QWidget* parent, int digits)
{
    auto* edit = new QLineEdit(parent);
    // QRegularExpressionValidator requires the whole text to match, so "[0-9]{0,5}" refuses "8a"
    // and "123456". The validator is parented to the edit, so it is deleted together with it.
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(digits)), edit));
    edit->setMaxLength(digits);
    edit->setMaximumWidth(80);
    return edit;
}

// The pattern must match the whole text, and unlike numberEdit no maximum length is set. The "*"
// patterns used on the server page therefore accept the empty text and text of any length.
QLineEdit* charEdit(QWidget* parent, const QString& pattern)
{
    auto* edit = new QLineEdit(parent);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(pattern), edit));
    return edit;
}

// A shorthand for the many option boxes below. Every box starts unchecked, and applyValues sets
// its state when a project is loaded.
QCheckBox* box(const QString& text, QWidget* parent)
{
    return new QCheckBox(text, parent);
}

} // namespace

void TAccountmanager::buildPageFennoxer()
{
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    // This group is a local variable, while the label and button it holds are members. ReadConfig,
    // SpeedButton1Click and Assistant read and write the folder through JamPathLabel1.
    auto* root = new QGroupBox(QStringLiteral(" Stammordner  [ Ordner mit den HTML-Dateien auf Ihrem Computer ]"), page);
    auto* rl = new QHBoxLayout(root);
    JamPathLabel1 = new QLabel(root);
    JamPathLabel1->setFrameShape(QFrame::StyledPanel);
    // Plain text keeps a folder path that contains "<" or "&" from being read as rich text. Mouse
    // selection lets the user copy the path even though the label cannot be edited.
    JamPathLabel1->setTextFormat(Qt::PlainText);
    JamPathLabel1->setTextInteractionFlags(Qt::TextSelectableByMouse);
    SpeedButton1 = new QPushButton(QStringLiteral("&Ändern ..."), root);
    // The stretch factor 1 gives the label all spare width, so the button keeps its natural size
    // at the right.
    rl->addWidget(JamPathLabel1, 1);
    rl->addWidget(SpeedButton1);
    layout->addWidget(root);

    auto* options = new QGroupBox(QStringLiteral(" Fennoxer Optionen "), page);
    auto* ol = new QVBoxLayout(options);
    cbPruefen = box(QStringLiteral(" Nach dem Laden des Projekts neue und geänderte Dateien suchen"), options);
    cbAutodelLost = box(QStringLiteral(" Lokal gelöschte Dateien auch vom Server löschen"), options);
    cbHostSize = box(QStringLiteral(" Nach dem Senden einer Datei die Dateigrösse beim Server abfragen"), options);
    cbNoTemp = box(QStringLiteral(" Keine temporären Dateien verwenden"), options);
    cbDeleteBefore =
        box(QStringLiteral(" Datei vor dem Upload vom Server löschen, erzwingt Aktualisierung des Datums"), options);
    // The order of this list is the top-to-bottom order of the boxes in the group.
    for (QCheckBox* b : {cbPruefen, cbAutodelLost, cbHostSize, cbNoTemp, cbDeleteBefore})
        ol->addWidget(b);
    layout->addWidget(options);

    auto* ascii =
        new QGroupBox(QStringLiteral("Im Transfermode Auto Dateien mit diesen Erweiterung im Modus ASCII übertragen"), page);
    auto* al = new QHBoxLayout(ascii);
    edAsciiTrans = new QLineEdit(ascii);
    al->addWidget(edAsciiTrans);
    layout->addWidget(ascii);
    // The stretch takes the page's leftover height, so the groups stay packed at the top instead
    // of spreading out.
    layout->addStretch(1);
    PageControl1->addTab(page, QStringLiteral(" Fennoxer "));

    // The lambdas drop the signal's argument and call the handlers with none. toggled fires for
    // both directions and also for setChecked from code. That is why applyValues blocks cbNoTemp's
    // signals before it sets the stored state, so loading shows no warning.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { SpeedButton1Click(); });
    connect(cbNoTemp, &QCheckBox::toggled, this, [this] { cbNoTempClick(); });
}

void TAccountmanager::buildPageServer()
{
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    auto* server = new QGroupBox(QStringLiteral(" Server "), page);
    auto* sl = new QGridLayout(server);
    edhost = new QLineEdit(server);
    RestrictToHostCharacters(edhost);
    userEdit = new QLineEdit(server);
    UserPassword = new QLineEdit(server);
    UserPassword->setEchoMode(QLineEdit::Password);
    // The remote folder takes letters, digits, ".", "_", "/" and "-"; a space or any other
    // character is refused as it is typed.
    ftpdir = charEdit(server, QStringLiteral("[A-Za-z0-9._/\\-]*"));
    bVerbTest = new QPushButton(QStringLiteral("Verbindungstest"), server);
    sl->addWidget(new QLabel(QStringLiteral("Adresse"), server), 0, 0);
    sl->addWidget(edhost, 0, 1);
    sl->addWidget(new QLabel(QStringLiteral("Username"), server), 2, 0);
    sl->addWidget(userEdit, 2, 1);
    sl->addWidget(new QLabel(QStringLiteral("Passwort"), server), 3, 0);
    sl->addWidget(UserPassword, 3, 1);
    sl->addWidget(new QLabel(QStringLiteral("Verzeichnis"), server), 4, 0);
    sl->addWidget(ftpdir, 4, 1);
    // Below the last field, so that it moves none when it appears.
    lblHostNote = MakeAddressNote(server);
    // The note spans one row and two columns, under both the address fields and the test button's
    // column. This keeps the rows above from shifting when the note's text changes.
    sl->addWidget(lblHostNote, 5, 1, 1, 2);
    // The button sits in column 2 of the address row, beside edhost.
    sl->addWidget(bVerbTest, 0, 2);
    layout->addWidget(server);

    auto* protocol = new QGroupBox(QStringLiteral(" ftp-Protokoll "), page);
    auto* pl = new QGridLayout(protocol);
    cbDirekt = new QComboBox(protocol);
    // The item order is the meaning of each index. cbDirektChange tests index 0 (Direkt), 2
    // (Proxy), 3 (SFTP) and 4 to 7 (Socks), and applyValues/ValuesFromControls store the index as
    // usever. Reordering these items would change how every stored project is read.
    cbDirekt->addItems({QStringLiteral("Direkt"), QStringLiteral("Direkt passiv"), QStringLiteral("Proxy"),
                        QStringLiteral("SFTP (SSH)"), QStringLiteral("Socks 4"), QStringLiteral("Socks 4a"),
                        QStringLiteral("Socks 5"), QStringLiteral("Socks 5 ohne Useranmeldung")});
    cbSSL = new QComboBox(protocol);
    // As with cbDirekt, the index itself is stored, here as SSLType, so the order is part of the
    // stored format.
    cbSSL->addItems({QStringLiteral("Kein SSL verwenden"), QStringLiteral("AUTH TLS"), QStringLiteral("AUTH SSL"),
                     QStringLiteral("IMPLIZIT")});
    lblSSL = new QLabel(QStringLiteral("FTP über SSL"), protocol);
    // Five digits fit port 65535, but the validator also lets 99999 through. The timeout gets four
    // digits, and edTimeOutExit keeps it between 10 and 120.
    PortEdit = numberEdit(protocol, 5);
    edTimeOut = numberEdit(protocol, 4);
    cbLISTA = box(QStringLiteral(" 'LIST -a' statt 'LIST' verwenden (wg. .htaccess etc)"), protocol);
    cbNoop = box(QStringLiteral(" Verbindung halten im ftp-client"), protocol);
    pl->addWidget(new QLabel(QStringLiteral("Verbindungs Typ"), protocol), 0, 0);
    pl->addWidget(cbDirekt, 0, 1);
    pl->addWidget(lblSSL, 1, 0);
    pl->addWidget(cbSSL, 1, 1);
    pl->addWidget(new QLabel(QStringLiteral("Port"), protocol), 0, 2);
    pl->addWidget(PortEdit, 0, 3);
    pl->addWidget(new QLabel(QStringLiteral("Zeitlimit"), protocol), 1, 2);
    pl->addWidget(edTimeOut, 1, 3);
    pl->addWidget(cbLISTA, 2, 0, 1, 4);
    pl->addWidget(cbNoop, 3, 0, 1, 4);
    layout->addWidget(protocol);

    // gbProxy is kept as a member because cbDirektChange enables the whole group only for the
    // proxy and Socks connection types.
    gbProxy = new QGroupBox(QStringLiteral(" Proxy u. Socks "), page);
    auto* xl = new QGridLayout(gbProxy);
    // The proxy address takes letters, digits, "." and "-" only, so neither a port nor a scheme
    // can be typed into it.
    edProxy = charEdit(gbProxy, QStringLiteral("[A-Za-z0-9.\\-]*"));
    edProxyPort = numberEdit(gbProxy, 5);
    edProxyUN = new QLineEdit(gbProxy);
    edProxyPw = new QLineEdit(gbProxy);
    edProxyPw->setEchoMode(QLineEdit::Password);
    lblProxyUN = new QLabel(QStringLiteral("Username"), gbProxy);
    lblProxyPw = new QLabel(QStringLiteral("Passwort"), gbProxy);
    Button3 = new QPushButton(QStringLiteral("Explorer "), gbProxy);
    xl->addWidget(new QLabel(QStringLiteral("Proxy Adresse"), gbProxy), 0, 0);
    xl->addWidget(edProxy, 0, 1);
    xl->addWidget(new QLabel(QStringLiteral("Port"), gbProxy), 0, 2);
    xl->addWidget(edProxyPort, 0, 3);
    xl->addWidget(lblProxyUN, 1, 0);
    xl->addWidget(edProxyUN, 1, 1);
    xl->addWidget(lblProxyPw, 1, 2);
    xl->addWidget(edProxyPw, 1, 3);
    xl->addWidget(Button3, 0, 4);
    layout->addWidget(gbProxy);
    layout->addStretch(1);
    PageControl1->addTab(page, QStringLiteral(" Server und ftp "));

    // currentIndexChanged also fires when code calls setCurrentIndex with a different index.
    // applyValues and applyAddressExtras rely on this to run cbDirektChange, and applyValues calls
    // it directly when the index stays the same.
    connect(cbDirekt, &QComboBox::currentIndexChanged, this, [this] { cbDirektChange(); });
    connect(bVerbTest, &QPushButton::clicked, this, [this] { bVerbTestClick(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    // installEventFilter(this) routes these edits' events through TAccountmanager::eventFilter
    // before the edits receive them.
    for (QWidget* w : {static_cast<QWidget*>(edhost), static_cast<QWidget*>(PortEdit),
                       static_cast<QWidget*>(edTimeOut), static_cast<QWidget*>(edProxyPort)})
        w->installEventFilter(this);
}

void TAccountmanager::buildPageModem()
{
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    // A checked box means no modem is used. applyValues and ValuesFromControls invert it against
    // the stored usedun flag.
    cbUseDUN = box(QStringLiteral(" Kein Modem sondern LAN oder sonstige Verbindung nutzen (Router etc.)"), page);
    layout->addWidget(cbUseDUN);
    // The untitled group holds all dial-up controls so that one setEnabled call switches them
    // together, from cbUseDUNClick and fillDialupList.
    gbModem = new QGroupBox(page);
    auto* ml = new QGridLayout(gbModem);
    connlist = new QComboBox(gbModem);
    connUser = new QLineEdit(gbModem);
    connPw = new QLineEdit(gbModem);
    connPw->setEchoMode(QLineEdit::Password);
    // Two digits limit the pause before dialling to 0 to 99, with empty read as 0.
    acWarte = numberEdit(gbModem, 2);
    cbAutoDisconnect = box(QStringLiteral("Modem-Verbindung trennen, wenn das Programm beendet wird"), gbModem);
    ml->addWidget(new QLabel(QStringLiteral("DFÜ Verbindung"), gbModem), 0, 0);
    ml->addWidget(connlist, 0, 1);
    ml->addWidget(new QLabel(QStringLiteral("Username"), gbModem), 1, 0);
    ml->addWidget(connUser, 1, 1);
    ml->addWidget(new QLabel(QStringLiteral("Kennwort"), gbModem), 2, 0);
    ml->addWidget(connPw, 2, 1);
    ml->addWidget(new QLabel(QStringLiteral("Pause vor Anwahl"), gbModem), 3, 0);
    ml->addWidget(acWarte, 3, 1);
    ml->addWidget(cbAutoDisconnect, 4, 0, 1, 2);
    layout->addWidget(gbModem);
    layout->addStretch(1);
    PageControl1->addTab(page, QStringLiteral(" LAN und Modem "));

    connect(cbUseDUN, &QCheckBox::toggled, this, [this] { cbUseDUNClick(); });
    // Each change of the selected dial-up entry refills connUser and connPw from that entry,
    // through connlistClick.
    connect(connlist, &QComboBox::currentIndexChanged, this, [this] { connlistClick(); });
    acWarte->installEventFilter(this);
}

void TAccountmanager::buildPageExpert()
{
    auto* page = new QWidget(PageControl1);
    auto* layout = new QVBoxLayout(page);
    auto* folder = new QGroupBox(QStringLiteral(" Attribute für neu erstellte Ordner "), page);
    auto* fl = new QHBoxLayout(folder);
    cbFattr = box(QStringLiteral("Attribute neu erstellter Ordner ändern nach:"), folder);
    // The attribute field is read-only, so its text changes only through code: btnAttrClick,
    // acFattrExit or applyValues. The digit validator still limits what setText can put in it.
    acFattr = numberEdit(folder, 3);
    acFattr->setReadOnly(true);
    btnAttr = new QPushButton(QStringLiteral("Ändern ..."), folder);
    fl->addWidget(cbFattr);
    fl->addWidget(acFattr);
    fl->addWidget(btnAttr);
    fl->addStretch(1);
    layout->addWidget(folder);

    auto* files =
        new QGroupBox(QStringLiteral("Attribute für Dateien mit den markierten Erweiterungen nach dem Upload ändern"), page);
    auto* il = new QHBoxLayout(files);
    // Column 0 holds the extensions with the row's check box (added by SetPermissionRows), and
    // column 1 holds the attribute digits. PermissionRows reads both back in this order.
    ListView1 = new QTreeWidget(files);
    ListView1->setColumnCount(2);
    ListView1->setHeaderLabels({QStringLiteral("Datei Erweiterungen"), QStringLiteral("Attribute")});
    ListView1->setRootIsDecorated(false);
    // Extended selection lets btnLVDeleteClick and btnlvAttributClick act on several rows at once.
    ListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // No trigger opens an editor. Rows are edited only through editItem, called from
    // btnLVEditClick and btnLVinsertClick.
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setContextMenuPolicy(Qt::PreventContextMenu);
    ListView1->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ListView1->setMinimumHeight(110);
    il->addWidget(ListView1, 1);
    // The button column is created without a parent. addLayout below places it inside il, which
    // then owns it.
    auto* bl = new QVBoxLayout;
    btnLVEdit = new QPushButton(QStringLiteral("Eintrag editieren"), files);
    btnLVDelete = new QPushButton(QStringLiteral("Eintrag löschen"), files);
    btnLVinsert = new QPushButton(QStringLiteral("Eintrag einfügen"), files);
    btnlvAttribut = new QPushButton(QStringLiteral("Attribute ändern"), files);
    for (QPushButton* b : {btnLVEdit, btnLVDelete, btnLVinsert, btnlvAttribut})
        bl->addWidget(b);
    bl->addStretch(1);
    il->addLayout(bl);
    layout->addWidget(files);

    auto* ports = new QGroupBox(
        QStringLiteral(" Der Portbereich kann nur geändert werden beim Verbindungstyp DIREKT "), page);
    auto* pl = new QHBoxLayout(ports);
    lblPortstart = new QLabel(QStringLiteral("Port Bereich Start"), ports);
    // Six digits allow values above 65535. acPortstartExit and acPortEndExit reset such a value to
    // 0.
    acPortstart = numberEdit(ports, 6);
    lblPortEnd = new QLabel(QStringLiteral("Port Bereich Ende"), ports);
    acPortEnd = numberEdit(ports, 6);
    pl->addWidget(lblPortstart);
    pl->addWidget(acPortstart);
    pl->addWidget(lblPortEnd);
    pl->addWidget(acPortEnd);
    pl->addStretch(1);
    layout->addWidget(ports);

    auto* band = new QGroupBox(page);
    auto* dl = new QHBoxLayout(band);
    // applyValues shows a stored band limit of 1 or 2 as 3; this field accepts up to six digits.
    acBandLimit = numberEdit(band, 6);
    cbPlainData = box(QStringLiteral("Datenkanal unverschlüsselt"), band);
    dl->addWidget(new QLabel(QStringLiteral("Band Limit in KB"), band));
    dl->addWidget(acBandLimit);
    dl->addWidget(cbPlainData);
    dl->addStretch(1);
    layout->addWidget(band);
    layout->addStretch(1);
    PageControl1->addTab(page, QStringLiteral("Experten Einstellungen"));

    connect(btnAttr, &QPushButton::clicked, this, [this] { btnAttrClick(); });
    connect(btnLVEdit, &QPushButton::clicked, this, [this] { btnLVEditClick(); });
    connect(btnLVDelete, &QPushButton::clicked, this, [this] { btnLVDeleteClick(); });
    connect(btnLVinsert, &QPushButton::clicked, this, [this] { btnLVinsertClick(); });
    connect(btnlvAttribut, &QPushButton::clicked, this, [this] { btnlvAttributClick(); });
    // acFattr is filtered although it is read-only, so its events also reach eventFilter, for
    // example for acFattrExit's normalisation.
    for (QWidget* w : {static_cast<QWidget*>(acPortstart), static_cast<QWidget*>(acPortEnd),
                       static_cast<QWidget*>(acFattr)})
        w->installEventFilter(this);
}

// Refills the dial-up list from dialupEntries and selects the first entry, or disables the group
// when there is no dial-up object or no entry.
void TAccountmanager::fillDialupList()
{
    // The blocker stops currentIndexChanged during clear, addItems and setCurrentIndex, so
    // connlistClick does not run for every intermediate index. The direct call below still runs,
    // because only signals are blocked.
    const QSignalBlocker block(connlist);
    connlist->clear();
    if (hasDialupObject && !dialupEntries.isEmpty()) {
        connlist->addItems(dialupEntries);
        connlist->setCurrentIndex(0);
        // The call is made directly because the signal is blocked. It loads the user name and
        // password of entry 0 into the fields.
        connlistClick();
        gbModem->setEnabled(true);
    } else {
        // With no dial-up entries the group stays disabled. cbUseDUNClick also refuses to uncheck
        // cbUseDUN in this state.
        gbModem->setEnabled(false);
    }
}

