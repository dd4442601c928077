// The project check and the connection test of the project manager: the
// presence checks on the settings as they stand in the controls, and a real
// connection over FTP, FTPS or SFTP with every step in the log panel.

#include "dialogs/FennoxerAccounts.h"

#include "ftpclient/KnownCertificates.h"
#include "ftpclient/SslContext.h"
#include "ftpclient/SslFtpClient.h"
#include "projects/BoxText.h"
#include "projects/ConnectionOptions.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/ProjectSettings.h"
#include "projects/UiServices.h"
#include "transfer/Connection.h"
#include "transfer/EngineQuestion.h"
#include "transfer/SftpClient.h"
#include "transfer/SshClient.h"
#include "transfer/SshKeys.h"
#include "transfer/TrustDecisions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <stdexcept>

namespace {

// Accepts the characters a host name may hold in this check: ASCII letters, digits, hyphen, dot
// and the six German umlauts. Any other character, a blank or a colon included, makes
// CheckProblems report the rest of the address from that character on.
bool allowedHostChar(QChar c)
{
    static const QString umlauts = QStringLiteral("ÄÖÜäöü");
    return c == QLatin1Char('-') || c == QLatin1Char('.') || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
           umlauts.contains(c);
}

// Restores the cursor however the test ends.
struct CursorGuard {
    // Qt stacks override cursors, so nested guards each push one wait cursor and pop only their
    // own. This happens when runSftpTest calls ReadSftpFolder.
    CursorGuard() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorGuard() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// Builds the log page of the panels stack that a connection test switches to. It holds a
// fixed-font list, lv1, which bVerbTestClick and BitBtn1Click clear, and BitBtn1, which leads back
// to the settings page through BitBtn1Click. The list takes all spare height (stretch 1) and
// allows no selection.
void TAccountmanager::buildTestPanel()
{
    acHeaderPanel2 = new QWidget(panels);
    auto* layout = new QVBoxLayout(acHeaderPanel2);
    lv1 = new QListWidget(acHeaderPanel2);
    lv1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    lv1->setSelectionMode(QAbstractItemView::NoSelection);
    auto* caption = new QLabel(QStringLiteral("Protokoll - Verbinden, Anmelden, Syst"), acHeaderPanel2);
    layout->addWidget(caption);
    layout->addWidget(lv1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    BitBtn1 = new QPushButton(QStringLiteral("Verbindungstest beenden"), acHeaderPanel2);
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    bottom->addWidget(BitBtn1);
    layout->addLayout(bottom);
}

// Reads the settings straight from the controls, unsaved, and adds one line per missing or
// malformed value after the mode's introduction. count is set to the number of lines, and callers
// decide on count, not on the text. In test mode the homepage folder is not checked and type 2
// needs no proxy password. Lines end in a carriage return.
QString TAccountmanager::CheckProblems(bool connectionTest, int& count) const
{
    count = 0;
    QString text = connectionTest
                       ? QStringLiteral("Verbindungstest nicht möglich wegen falscher oder fehlender Angaben!\r\r")
                       : QStringLiteral("Es wird nur geprüft, ob die notwendigen Angaben vorhanden sind! Die "
                                        "Gültigkeit von Adressen, Namen oder Passworten kann nur durch einen "
                                        "Verbindungstest geprüft werden.\r\r");
    // Appending and counting happen in one place, so count always equals the number of problem
    // lines added.
    auto problem = [&](const QString& line) {
        text += line + QLatin1Char('\r');
        ++count;
    };
    if (!connectionTest) {
        const QString root = JamPathLabel1->text().trimmed();
        if (root.isEmpty())
            problem(QStringLiteral("Homepage Ordner wurde nicht angegeben!"));
        else if (!QFileInfo(root).isDir())
            problem(QStringLiteral("Homepage Ordner ") + root + QStringLiteral(" ist nicht vorhanden!"));
    }
    // An address that Connection::IsIpv6Address accepts skips the character test. Otherwise only
    // the first bad character is reported, with everything after it; for example, "ftp.host:21"
    // yields "unerlaubte Zeichen ab: :21".
    const QString address = edhost->text().trimmed();
    if (address.isEmpty()) {
        problem(QStringLiteral("Server Adresse : fehlt"));
    } else if (!Connection::IsIpv6Address(address)) {
        for (qsizetype i = 0; i < address.size(); ++i) {
            if (!allowedHostChar(address.at(i))) {
                problem(QStringLiteral("Server Adresse : unerlaubte Zeichen ab: ") + address.mid(i));
                break;
            }
        }
    }
    // The user name is trimmed but the password is not, so a password of blanks counts as present
    // while a user name of blanks does not.
    if (userEdit->text().trimmed().isEmpty())
        problem(QStringLiteral("Server Username fehlt"));
    if (UserPassword->text().isEmpty())
        problem(QStringLiteral("Server Passwort fehlt"));
    // cbDirekt index: 2 is logged as a proxy, 4 to 7 are the SOCKS variants named in runFtpTest,
    // and 3 goes to runSftpTest. Each of the proxy and SOCKS types needs a proxy address.
    const int type = cbDirekt->currentIndex();
    if ((type == 2 || (type >= 4 && type <= 7)) && edProxy->text().trimmed().isEmpty())
        problem(QStringLiteral("Proxy/Socks Adresse fehlt"));
    switch (type) {
    case 0:
        // toInt gives 0 for empty or non-numeric text, so a start of 5000 with an empty end is
        // reported as an end below the start.
        if (acPortEnd->text().toInt() < acPortstart->text().toInt())
            problem(QStringLiteral("Port Range : Endwert kleiner als Startwert!"));
        break;
    case 2:
        if (!connectionTest && edProxyPw->text().isEmpty())
            problem(QStringLiteral("Proxy Passwort fehlt"));
        break;
    case 4:
    case 5:
        if (edProxyUN->text().trimmed().isEmpty())
            problem(QStringLiteral("Socks Username fehlt"));
        break;
    // Type 6 is the only type that needs a SOCKS password. Types 4 and 5 need only the user name,
    // and type 7 needs neither.
    case 6:
        if (edProxyUN->text().trimmed().isEmpty())
            problem(QStringLiteral("Socks Username fehlt"));
        if (edProxyPw->text().isEmpty())
            problem(QStringLiteral("Socks Passwort fehlt"));
        break;
    default:
        break;
    }
    return text;
}

// Settings check from the menu: it always shows the result. The folder is checked here as well,
// and the text ends in a count line; two problems, for example, end in "2 Fehler gefunden".
void TAccountmanager::PruefenExecute()
{
    int count = 0;
    QString text = CheckProblems(false, count);
    if (count == 0)
        text += QStringLiteral("Keine Fehler gefunden");
    else
        text += QString::number(count) + QStringLiteral(" Fehler gefunden");
    MsgDialog(text, mkInformation, mbtn::OK);
}

// Starts the connection test only when CheckProblems in test mode finds nothing; otherwise it
// shows the list and stays on the settings page. On the log page the menu bar stays disabled until
// BitBtn1Click. BitBtn1 is disabled only for the time of this call.
void TAccountmanager::bVerbTestClick()
{
    int count = 0;
    const QString text = CheckProblems(true, count);
    if (count > 0) {
        MsgDialog(text, mkInformation, mbtn::OK);
        return;
    }
    panels->setCurrentWidget(acHeaderPanel2);
    lv1->clear();
    // The commands belong to the settings panel; while the test runs it
    // cannot be ended either.
    menuBar->setEnabled(false);
    BitBtn1->setEnabled(false);
    // Its destructor re-enables BitBtn1 on every way out of this method, whether it returns
    // normally or through an exception from either test.
    struct Restore {
        TAccountmanager* m;
        ~Restore() { m->BitBtn1->setEnabled(true); }
    } restore{this};
    if (!cbUseDUN->isChecked() && modemConnect)
        modemConnect();
    // Index 3 alone goes over SSH. Every other type, including the proxy and SOCKS ones, is tested
    // with the FTP client.
    if (cbDirekt->currentIndex() == 3)
        runSftpTest();
    else
        runFtpTest();
}

// Leaves the log page: it clears the log and re-enables the menu bar that bVerbTestClick disabled.
void TAccountmanager::BitBtn1Click()
{
    lv1->clear();
    menuBar->setEnabled(true);
    panels->setCurrentWidget(acHeaderPanel1);
}

// Turns a failure into a help hint and shows it only when ErrorCodeHint returns one. For codes 500
// and 704 the number comes from the "(#...)" part of the message instead; for example, "...
// (#10061)" gives 10061. A missing or unreadable number becomes 0.
void TAccountmanager::DisplayClientHelp(int code, const QString& message)
{
    int number = code;
    // 704 is this client's code of a failed name look-up; its message
    // carries the socket error like a 500 does.
    if (code == 500 || code == 704) {
        number = 0;
        const qsizetype at = message.indexOf(QLatin1String("(#"));
        if (at >= 0) {
            // At most 20 characters after "(#" are taken and cut at the first ')'. Without a ')',
            // the whole tail must be digits for toInt to succeed.
            QString digits = message.mid(at + 2, 20);
            const qsizetype close = digits.indexOf(QLatin1Char(')'));
            if (close >= 0)
                digits = digits.left(close);
            bool ok = false;
            number = digits.toInt(&ok);
            if (!ok)
                number = 0;
        }
    }
    // Here the socket layer reports an unknown server name as 11001; the
    // hint is the one for an unknown server name.
    if (number == 11001)
        number = 11004;
    const QString hint = ErrorCodeHint(number);
    if (!hint.isEmpty())
        MsgDialog(hint, mkInformation, mbtn::OK);
}

// Builds the options from the controls through the same ComposeProjectSettings and FromSettings
// path that stored settings take, then puts back the raw field texts as passwords. The SOCKS
// password is taken only when usesSocksLogin is true.
ConnectionOptions TAccountmanager::TestOptions() const
{
    ConnectionOptions o = ConnectionOptions::FromSettings(ComposeProjectSettings(ValuesFromControls()));
    // Passwords go out as typed (a text the stored form cannot hold too).
    o.password = UserPassword->text();
    if (o.usesSocksLogin())
        o.socksPassword = edProxyPw->text();
    return o;
}

// Runs one System request on a new client configured from TestOptions and logs every display and
// error line. Success needs both a true return and an end code of 0 from the request-done event.
// The TLS context lives only in this call, so every handler is cleared and the context detached
// before the client goes to deleteLater. The handlers capture this method's locals, such as
// requestError.
void TAccountmanager::runFtpTest()
{
    const ConnectionOptions o = TestOptions();
    auto client = std::make_unique<TSslFtpClient>(this);
    client->setObjectName(QStringLiteral("AccountsClient"));
    client->Timeout = o.timeoutSeconds;
    client->MultiThreaded = false;
    client->Port = o.portText;
    client->DisplayFileFlag = false;
    // The client starts as a plain binary, direct, unencrypted connection with no bandwidth limit.
    // The switch and the TLS block below change only what the chosen type needs.
    client->SetBinary(true);
    client->SetShareMode(ftpShareExclusive);
    client->Options = TFtpOptions(ftpAcceptLF | ftpWaitUsingSleep);
    client->SetConnectionType(ftpDirect);
    client->BandWidthLimit = 0;
    client->BandwidthSampling = 0;
    client->SetSslType(sslTypeNone);
    client->SetProtLevel(QStringLiteral("C"));
    client->PBSZSize = 0;
    client->HostName = o.host;
    client->UserName = o.user;
    client->Password = o.password;
    client->OnDisplay = [this](TCustomFtpCli*, QString& msg) { ToLog(msg); };
    client->OnError = [this](TCustomFtpCli*, QString& msg) { ToLog(msg); };
    // Host and port are copied now, so the verify handler names the certificate after the server
    // this client connects to.
    const QString host = client->HostName, port = client->Port;
    client->OnSslVerifyPeer = [this, host, port](TCustomFtpCli*, qint32& ok, const TX509Base& cert) {
        testCertificate(ok, cert, host, port);
    };
    client->OnBgException = [this](TCustomFtpCli*, const std::exception& e, bool& canClose) {
        ToLog(QString::fromUtf8(e.what()));
        canClose = true;
    };

    const QString proxy = o.proxyHost;
    const QString proxyPort = o.proxyPort;
    switch (o.connectionType) {
    // Type 0 is the only active-mode connection. The SOCKS cases do not call SetPassive.
    case 0:
        client->SetPassive(false);
        ToLog(QStringLiteral("Verbindungs Typ : Direkt"));
        break;
    case 2:
        client->SetConnectionType(ftpProxy);
        client->SetPassive(true);
        client->ProxyServer = proxy;
        client->ProxyPort = proxyPort;
        ToLog(QStringLiteral("|Verbindungs Typ : Proxy"));
        ToLog(QStringLiteral("Proxy           : ") + proxy);
        ToLog(QStringLiteral("Proxy Port      : ") + proxyPort);
        break;
    case 4:
    case 5:
    case 6:
    case 7: {
        // Types 4 to 7 index both tables in the same order. Type 6, for example, selects ftpSocks5
        // and logs "SOCKS5".
        static const TFtpConnectionType types[] = {ftpSocks4, ftpSocks4a, ftpSocks5, ftpSocks5na};
        static const char* names[] = {"SOCKS4", "SOCKS4A", "SOCKS5", "SOCKS5 Ohne Anmeldung"};
        const int i = o.connectionType - 4;
        client->SetConnectionType(types[i]);
        client->SocksServer = proxy;
        client->SocksPort = proxyPort;
        if (o.usesSocksLogin()) {
            client->SocksPassword = o.socksPassword;
            client->SocksUserCode = o.socksUser;
        }
        ToLog(QStringLiteral("Verbindungs Typ : ") + QString::fromLatin1(names[i]));
        break;
    }
    default:
        client->SetPassive(true);
        ToLog(QStringLiteral("Verbindungs Typ : Direkt Passiv"));
        break;
    }
    static const TFtpCliSslType tlsTypes[] = {sslTypeNone, sslTypeAuthTls, sslTypeAuthSsl, sslTypeImplicit};
    // tlsType is used only when usesTls is true and then indexes tlsTypes, so it must lie between
    // 0 and 3. Otherwise 0 keeps sslTypeNone and no context is made.
    const int tls = o.usesTls() ? o.tlsType : 0;
    // The TLS context of this test: verification depth 9, the cipher rule
    // of the program, no session kept beyond this connection; the verify
    // event below decides on the certificate.
    std::unique_ptr<TSslContext> sslContext;
    if (tls > 0) {
        sslContext = std::make_unique<TSslContext>();
        sslContext->VerifyDepth = 9;
        sslContext->VerifyPeerMode = QStringLiteral("peer");
        sslContext->CipherList = QStringLiteral("ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH");
        sslContext->VersionMethod = QStringLiteral("SSLv23 client");
        sslContext->SessionCache = false;
        sslContext->SessionTimeOut = 0;
        sslContext->SessionCacheSize = 20480;
        client->SetSSLContext(sslContext.get());
    }
    client->SetSslType(tlsTypes[tls]);

    ToLog(QStringLiteral(" "));
    // The request's end code as the request-done event gives it: a failed
    // login followed by a successful QUIT still ends the request with an
    // error there.
    int requestError = -1;
    // requestError is captured by reference. The handler is cleared below, before this local goes
    // out of scope.
    client->OnRequestDone = [&requestError](TCustomFtpCli*, TFtpRequest, quint16 error) { requestError = error; };
    try {
        const bool ok = client->System();
        if (ok && requestError == 0) {
            ToLog(QStringLiteral("Prüfung erfolgreich"));
        } else {
            // The server's reply, or the client's own reason without the
            // code it records for its callers: no server sent that one.
            ToLog(QStringLiteral("Fehler ") + client->FailureText());
            DisplayClientHelp(client->StatusCode(), client->LastResponse());
        }
    } catch (const std::exception& e) {
        ToLog(QStringLiteral("Fehler ") + QString::fromUtf8(e.what()));
    }
    // Abort closes whatever is still open. An exception from it is ignored because the result is
    // already logged.
    try {
        client->Abort();
    } catch (const std::exception&) {
    }
    client->OnRequestDone = nullptr;
    client->OnDisplay = nullptr;
    client->OnError = nullptr;
    client->OnBgException = nullptr;
    client->OnSslVerifyPeer = nullptr;
    client->SetSSLContext(nullptr);
    // Ownership leaves the unique_ptr. Qt deletes the client once control returns to the event
    // loop, not inside this call.
    client.release()->deleteLater();
}

// The server's certificate is checked as a run checks it, before the
// password goes out: verification runs (a self-signed certificate is
// accepted), a certificate seen first is kept in the program's store, and
// one other than the one accepted before for this server is asked about.
void TAccountmanager::testCertificate(qint32& ok, const TX509Base& cert, const QString& host, const QString& port)
{
    const QString issuer = QLatin1Char('"') + cert.IssuerOneLine + QLatin1Char('"');
    // ok already at 1 means the TLS layer accepted the certificate. Otherwise only verify results
    // 0, 18 and 19 go on; any other result rejects it and logs issuer, subject and error.
    if (ok != 1 && cert.VerifyResult != 0 && cert.VerifyResult != 18 && cert.VerifyResult != 19) {
        ok = 0;
        ToLog(QStringLiteral("! Can't verify certificate:"));
        ToLog(QStringLiteral("! Issuer  = ") + issuer);
        ToLog(QStringLiteral("! Subject = \"") + cert.SubjectOneLine + QLatin1Char('"'));
        ToLog(QStringLiteral("! Error   = %1 (%2)").arg(cert.VerifyResult).arg(cert.VerifyErrMsg));
        return;
    }
    ok = 1;
    ToLog(QStringLiteral("+ Received certificate. Issuer = ") + issuer);
    ToLog(QStringLiteral("+ Fingerprint = ") + cert.Sha256Fingerprint);
    // Without a certificate store, a certificate that passed verification is accepted after
    // logging only. It is neither stored nor compared with an earlier one.
    if (!certificates)
        return;
    // As a run decides: stored on first use, a changed one asked about.
    if (!DecideCertificate(*certificates, *questions, false, KnownCertificates::itemName(host, port),
                           cert.Sha256Fingerprint, cert.IssuerOneLine, [this](const QString& line) { ToLog(line); }))
        ok = 0;
}

// Disconnects SFTP before SSH, each only if it exists. Both clients stay alive for the next test.
void TAccountmanager::DisconnectSshTest()
{
    if (ScSFTPClient)
        ScSFTPClient->disconnect();
    if (sshTestClient)
        sshTestClient->disconnect();
}

// Resolves the path on the server and reads the whole directory. Any failure throws the client's
// last error, so the bool result is only ever true. The directory handle is closed before a read
// error is thrown.
bool TAccountmanager::ReadSftpFolder(const QString& path)
{
    CursorGuard cursor;
    const QString absolute = ScSFTPClient->absolutePath(path.trimmed());
    if (absolute.isEmpty())
        throw std::runtime_error(ScSFTPClient->lastError().message.toStdString());
    SftpDirHandle dir = ScSFTPClient->openDirectory(absolute);
    if (!dir)
        throw std::runtime_error(ScSFTPClient->lastError().message.toStdString());
    bool ok = true;
    // Reading stops at the end or at the first failed read, and closeDirectory runs in both cases.
    while (ok && !ScSFTPClient->endOfDirectory(dir))
        ok = ScSFTPClient->readDirectory(dir);
    ScSFTPClient->closeDirectory(dir);
    if (!ok)
        throw std::runtime_error(ScSFTPClient->lastError().message.toStdString());
    return true;
}

// Creates the SSH and SFTP clients on the first test and reuses them later; handlers and
// credentials are set anew on each run. The test connects, starts SFTP and lists the start folder
// "." Any failure is collected in error and shown in a message box only after both clients are
// disconnected.
void TAccountmanager::runSftpTest()
{
    CursorGuard cursor;
    if (!sshTestClient) {
        sshTestClient = std::make_unique<SshClient>();
        ScSFTPClient = std::make_unique<SftpClient>(*sshTestClient);
    }
    SshClient& ssh = *sshTestClient;
    ssh.onAfterConnect = [this] { ToLog(QStringLiteral("SSH after connect")); };
    ssh.onAfterDisconnect = [this] { ToLog(QStringLiteral("SSH after disconnect")); };
    ssh.onBanner = [this](const QString& banner) {
        for (const QString& line : EscapedLines(banner))
            ToLog(QStringLiteral("SSH Server-Banner: ") + line);
    };
    ssh.onAuthenticationPrompt = [this](const QString&, const QString&, const QList<SshPrompt>&, QStringList&) {
        ToLog(QStringLiteral("SSH Authorisierungs-Anfrage"));
        return false;
    };
    ScSFTPClient->onListEntry = [this](const QString& name, const QString&) {
        // The "." entry is left out of the log.
        if (name != QLatin1String("."))
            ToLog(name);
    };
    ToLog(QStringLiteral("Verbindungs Typ : SFTP"));
    const ConnectionOptions o = TestOptions();
    ssh.host = o.host;
    ssh.port = o.port();
    ssh.user = o.user;
    ssh.password = o.password;
    ssh.keyStore = hostKeyStore;
    // An unknown or changed host key is asked about before the password
    // goes out, as in a run, and kept in the program's store when accepted,
    // so that the runs (the scheduler's too) know it.
    ssh.onServerKeyValidate = [this](const ServerKeyCheck& check) {
        ToLog(QStringLiteral("SSH Server Schlüssel gültig? "));
        if (hostKeyStore) {
            const bool ok = DecideHostKey(*hostKeyStore, *questions, false, check.itemName, check,
                                          [this](const QString& line) { ToLog(line); });
            ToLog(ok ? QStringLiteral("SSH Server Schlüssel angenommen") : QStringLiteral("SSH Server Schlüssel abgelehnt"));
            return ok;
        }
        // Without a host key store, the answer counts for this test only and nothing is saved.
        const QString what = check.state == HostKeyState::Changed
                                 ? QStringLiteral("<b>Der Schlüssel des Servers hat sich geändert!</b>\r")
                                 : QStringLiteral("Der Server ist noch nicht bekannt.\r");
        const QString question = what + QStringLiteral("Server: ") + BoxName(check.itemName)
                                 + QStringLiteral("\rSchlüssel: ") + check.key.typeName() + QStringLiteral(" ")
                                 + QString::number(check.bits) + QStringLiteral(" Bit\rMD5: ") + check.fingerprint
                                 + QStringLiteral("\r\rDem Server für diesen Test vertrauen?");
        const bool ok = TaskMessageDlg(question, mkWarning, mbtn::YesNo, 0, QString()) == mres::Yes;
        ToLog(ok ? QStringLiteral("SSH Server Schlüssel für diesen Test angenommen")
                 : QStringLiteral("SSH Server Schlüssel abgelehnt"));
        return ok;
    };
    QString error;
    try {
        ToLog(QStringLiteral("SSH - Verbindungsaufbau..."));
        ToLog(QStringLiteral("SSH - Speicherort für Server-Zertifikate: "));
        ToLog(hostKeyStore ? hostKeyStore->folder() : QString());
        if (!ssh.connect())
            throw std::runtime_error(ssh.lastError().message.toStdString());
        ToLog(QStringLiteral("SSH - Verbindung aufbaut, Lese Stamm-Ordner..."));
        ScSFTPClient->timeoutSeconds = 2;
        try {
            if (!ScSFTPClient->initialize())
                throw std::runtime_error(ScSFTPClient->lastError().message.toStdString());
            ReadSftpFolder(QStringLiteral("."));
        } catch (const std::exception&) {
            if (!ScSFTPClient->isOpen() && !ScSFTPClient->initialize())
                throw std::runtime_error(ScSFTPClient->lastError().message.toStdString());
            ReadSftpFolder(QStringLiteral("."));
        }
        ToLog(QStringLiteral("SSH - Prüfung erfolgreich"));
    } catch (const std::exception& e) {
        error = QString::fromStdString(e.what());
    }
    // This is logged whenever the channel is closed at the end, also after a failed SSH connect.
    if (!ScSFTPClient->isOpen())
        ToLog(QStringLiteral("SFTP Verbindungsfehler"));
    DisconnectSshTest();
    if (!error.isEmpty())
        ShowErrorMessage(BoxName(error));
}
