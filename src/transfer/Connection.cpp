// Connection set-up: the settings check, the header, the client's settings,
// the waiting connect command, the close countdown and the disconnect.
#include "transfer/Connection.h"

#include "ftpclient/KnownCertificates.h"
#include "ftpclient/SslContext.h"
#include "ftpclient/SocketLogger.h"

#include "platform/ControlChars.h"
#include "platform/Cp1252.h"
#include "platform/MessagePump.h"
#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/JkmTimer.h"
#include "projects/PasswordScrambler.h"
#include "projects/Project.h"
#include "projects/ProjectSettings.h"
#include "projects/SettingsList.h"
#include "projects/UiServices.h"
#include "transfer/EngineQuestion.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/ServerOperations.h"
#include "transfer/SftpConnection.h"
#include "transfer/SftpClient.h"
#include "transfer/TrustStores.h"

#include <QDate>
#include <QHostAddress>
#include <QSslSocket>

namespace {

// Accepts ASCII letters, digits, '-' and '.', plus the six German umlauts; anything else,
// including '_' and ':', is refused.
bool allowedHostChar(QChar c)
{
    if (c == QLatin1Char('-') || c == QLatin1Char('.'))
        return true;
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
        return true;
    return QStringView(u"ÄÖÜäöü").contains(c);
}

// Re-enables an action on every way out of a command.
class ActionGuard {
public:
    // Disables the action for the lifetime of the guard, and the destructor enables it again, so
    // every return from the command restores it. With null services, both do nothing.
    ActionGuard(MainServices* services, UiAction action) : services_(services), action_(action)
    {
        if (services_)
            services_->SetActionEnabled(action_, false);
    }
    ~ActionGuard()
    {
        if (services_)
            services_->SetActionEnabled(action_, true);
    }
    // Copying is deleted so that no second guard re-enables the action early.
    ActionGuard(const ActionGuard&) = delete;
    ActionGuard& operator=(const ActionGuard&) = delete;

private:
    MainServices* services_;
    UiAction action_;
};

} // namespace

// Certificates first points at this object's own KnownCertificates and stays there until
// SetTrustStores points it at shared stores. Questions go to the BoxQuestions instance until
// SetQuestions replaces it.
Connection::Connection(Project& project, Protocol& protocol, MainServices* services, QObject* parent)
    : QObject(parent), project_(project), protocol_(protocol), services_(services),
      sftp_(std::make_unique<SftpConnection>(protocol)), runCertificates_(std::make_unique<KnownCertificates>()),
      questions_(&BoxQuestions::instance())
{
    Certificates = runCertificates_.get();
    CreateMainClient();
    // Each written block of an SFTP upload counts like the client's progress.
    sftp_->MainClientProgress = [this](qint64 count, qint64 block) {
        bool abort = false;
        MainClientProgress(client_, count, block, abort);
    };
    sftp_->AbortRequested = [this] { return IsAbortRequested(); };
}

Connection::~Connection() = default;

void Connection::SetQuestions(QuestionSink& questions)
{
    // Forwarded to the SFTP side as well, so both protocols ask their questions through the same
    // sink.
    questions_ = &questions;
    sftp_->SetQuestions(questions);
}

void Connection::SetTrustStores(TrustStores& stores)
{
    // After this call, runCertificates_ is still owned but no longer used through Certificates.
    Certificates = &stores.certificates();
    KnownHostsFolder = stores.hostKeys().folder();
}

// ------------------------------------------------------------------ the client

void Connection::CreateMainClient()
{
    // Replaces any earlier client. The socketLoggerCreated connection uses client_ as its context,
    // so Qt drops it when that client is deleted.
    delete client_;
    client_ = new TSslFtpClient(this);
    client_->setObjectName(QStringLiteral("MainClient"));
    client_->Timeout = 15;
    client_->MultiThreaded = false;
    client_->Port = QStringLiteral("21");
    client_->DisplayFileFlag = false;
    client_->SetBinary(true);
    client_->SetShareMode(ftpShareDenyWrite);
    client_->Options = ftpAcceptLF;
    client_->SetConnectionType(ftpDirect);
    client_->SetPassive(true);
    client_->SetSslType(sslTypeNone);
    client_->SslAcceptableHosts.clear();
    client_->SetProtLevel(QStringLiteral("C"));
    client_->PBSZSize = 0;
    // A logger that exists already is set now; one created later arrives through the signal.
    if (protocol_.SocketLogger1())
        client_->SetSocketLogger(protocol_.SocketLogger1());
    connect(&protocol_, &Protocol::socketLoggerCreated, client_,
            [this](TSocketLogger* logger) { client_->SetSocketLogger(logger); });

    using namespace std::placeholders;
    // Every client event is bound to a member handler of this object.
    client_->OnDisplay = std::bind(&Connection::MainClientDisplay, this, _1, _2);
    client_->OnError = std::bind(&Connection::MainClientError, this, _1, _2);
    client_->OnProgress64 = std::bind(&Connection::MainClientProgress, this, _1, _2, _3, _4);
    client_->OnSessionConnected = std::bind(&Connection::MainClientSessionConnected, this, _1, _2);
    client_->OnSessionClosed = std::bind(&Connection::MainClientSessionClosed, this, _1, _2);
    client_->OnRequestDone = std::bind(&Connection::MainClientRequestDone, this, _1, _2, _3);
    client_->OnStateChange = std::bind(&Connection::MainClientStateChange, this, _1);
    client_->OnBgException = std::bind(&Connection::MainClientBgException, this, _1, _2, _3);
    client_->OnWaitResponse = std::bind(&Connection::MainClientWaitResponse, this, _1, _2);
    client_->OnDisplayFile = std::bind(&Connection::MainClientDisplayFile, this, _1, _2);
    client_->OnCommand = std::bind(&Connection::MainClientOnCommand, this, _1, _2, _3);
    client_->OnSslHandshakeDone = std::bind(&Connection::MainClientSslHandshakeDone, this, _1, _2, _3, _4);
    // The TLS layer reports the verify result with the certificate (and
    // `ok` 1 when it passed).
    client_->OnSslVerifyPeer = std::bind(&Connection::MainClientSslVerifyPeer, this, _1, _2, _3);
}

bool Connection::CanCarryName(const QString& name) const
{
    // SFTP and UTF-8 sessions can carry any name; otherwise only names that Windows-1252 can
    // encode are allowed.
    return IsSftp || client_->Utf8() || cp1252::canEncode(name);
}

// ------------------------------------------------------------------ settings check

QString Connection::CheckServerName(const QString& name)
{
    // Returns the complaint text, ending in CRLF, or an empty string when the name is acceptable.
    if (name.isEmpty())
        return QStringLiteral("Server Name fehlt\r\n");
    // IPv6 literals skip the character check, because ':' is not an allowed host character.
    if (IsIpv6Address(name))
        return {};
    // The message quotes the rest of the name from the first bad character, so "ex_ample.de" gives
    // "Unerlaubte Zeichen ab: _ample.de im Server Namen".
    for (qsizetype i = 0; i < name.size(); ++i)
        if (!allowedHostChar(name.at(i)))
            return QStringLiteral("Unerlaubte Zeichen ab: ") + name.mid(i) + QStringLiteral(" im Server Namen\r\n");
    return {};
}

bool Connection::IsIpv6Address(const QString& name)
{
    QHostAddress address;
    // Requiring ':' keeps plain names out of setAddress; the protocol check still refuses IPv4
    // literals.
    return name.contains(QLatin1Char(':')) && address.setAddress(name)
           && address.protocol() == QAbstractSocket::IPv6Protocol;
}

bool Connection::CheckAccountSettings()
{
    // The options are read again from the project on every connect, and IsSftp follows them before
    // anything else uses it.
    options_ = ConnectionOptions::FromSettings(project_.ProjectSettings());
    const ConnectionOptions& o = options_;
    IsSftp = o.isSftp();

    QString complaints = CheckServerName(o.host);
    if (o.user.isEmpty())
        complaints += QStringLiteral("User Name fehlt\r\n");
    if (o.usesProxy() && o.proxyHost.isEmpty())
        complaints += QStringLiteral("Proxy/Socks Adresse wurde nicht angegeben!");
    if (o.usesSocksLogin() && o.socksUser.isEmpty())
        complaints += QStringLiteral("Socks Username wurde nicht angegeben!");
    // Type 6 is the SOCKS5 type with login (see setupConnectionType); only that type needs a SOCKS
    // password.
    if (o.connectionType == 6 && o.socksPassword.isEmpty())
        complaints += QStringLiteral("Socks Passwort wurde nicht angegeben!");
    // All complaints are collected and shown in one message before anything is sent to the server.
    if (!complaints.isEmpty()) {
        ShowInfoMessage(complaints + QStringLiteral("\n\nBitte überprüfen Sie die Einstellungen für den Account!"));
        return false;
    }

    // The password comes from the settings first, then from one typed earlier in the run, and only
    // then from a prompt.
    client_->Password = o.password;
    if (client_->Password.isEmpty())
        client_->Password = typedPassword_;
    if (client_->Password.isEmpty()) {
        // Asked once per run: the engine forgets the typed password at the run's end.
        EngineQuestion q = EngineQuestion::password(QStringLiteral("Geben Sie bitte das Passwort für den Server ein."));
        questions_->ask(q);
        if (q.accepted())
            typedPassword_ = client_->Password = q.input.trimmed();
    }
    // A cancelled prompt or blank input leaves the password empty, and the connect then stops.
    return !client_->Password.isEmpty();
}

// ------------------------------------------------------------------ transfer-mode menu

void Connection::itb11Click()
{
    // The three menu items behave as a radio group that can also be fully off: checking one clears
    // the other two, and clicking the checked one unchecks it.
    itb11Checked = !itb11Checked;
    if (itb11Checked)
        itb12Checked = itb13Checked = false;
}

void Connection::itb12Click()
{
    itb12Checked = !itb12Checked;
    if (itb12Checked)
        itb11Checked = itb13Checked = false;
}

void Connection::itb13Click()
{
    itb13Checked = !itb13Checked;
    if (itb13Checked)
        itb11Checked = itb12Checked = false;
}

QString Connection::TransferModeText() const
{
    if (itb11Checked)
        return QStringLiteral("ASCII");
    if (itb12Checked)
        return QStringLiteral("Binär");
    // With none checked, the mode is reported as "Auto".
    return QStringLiteral("Auto");
}

// ------------------------------------------------------------------ connecting

void Connection::ActionConnectToServerExecute()
{
    ActionGuard guard(services_, UiAction::ConnectToServer);
    if (CancelFolderFollow)
        CancelFolderFollow();
    protocol_.TrimProtokoll();
    protocol_.SetErrorCount(0);
    // A Ready flag left from a connection that has dropped is cleared so that it cannot block a
    // new connect.
    if (!client_->ControlConnected())
        ConnState &= ~connstate::Ready;
    if (ConnState & connstate::Ready)
        return;
    resetSessionLoss();
    // Counts each connect attempt that gets past the ready check, whether or not it succeeds.
    ++SessionNumber;

    StartSessionClock(SessionClock());
    ServerRoot = QStringLiteral("/");
    if (!CheckAccountSettings())
        return;

    // With no dial-up handler, DialupReady is set here; otherwise ActionModemConnect decides it.
    if (ActionModemConnect) {
        ActionModemConnect();
    } else {
        // No dial-up service here: the connection goes out directly.
        DialupReady = true;
        if (project_.Dialup().use)
            protocol_.WriteProtokoll(QStringLiteral("#DFÜ-Verbindung ist auf diesem System nicht verfügbar"));
    }
    if (!DialupReady)
        return;

    // Any earlier SSH session and any FTP control connection are closed before the new one opens.
    DisconnectSsh();
    if (client_->ControlConnected())
        abortAndWait();

    const ConnectionOptions& o = options_;
    usever_ = o.connectionType;
    const int timeout = o.timeoutSeconds;
    const int bandLimit = o.bandLimitKb;
    client_->SetBinary(true);
    client_->HostName = o.host;
    client_->UserName = o.user;
    client_->Port = o.portText;
    client_->Timeout = timeout;
    client_->ListCommand = o.listAll ? QStringLiteral("LIST -a") : QStringLiteral("LIST");

    // The header is written before the code page and TLS settings below; it also calls
    // setupConnectionType, which sets the connection type on the client.
    writeHeader(usever_, client_->Port, timeout, bandLimit);

    // Passwords in use never reach the protocol or the trace.
    protocol_.SetSecrets(QStringList{client_->Password, o.socksPassword});

    // Names go in UTF-8, this system's code page, whether or not the server
    // lists UTF8 (then the login also sends OPTS UTF8 ON). Replies and
    // listing lines that are not valid UTF-8 are read as Windows-1252.
    client_->Options = ftpAcceptLF | ftpWaitUsingSleep | ftpAutoDetectCodePage;
    // Code page 0 together with ftpAutoDetectCodePage gives the UTF-8 and Windows-1252 handling
    // described above.
    client_->SetCodePage(0);
    // Limits below 3 mean no limit. A limit of 50 sets ftpBandWidthControl and BandWidthLimit to
    // 51200.
    if (bandLimit >= 3) {
        client_->Options |= ftpBandWidthControl;
        client_->BandWidthLimit = bandLimit * 1024;
    }

    sslType_ = o.tlsType;
    plainData_ = o.plainData;
    startDir_ = o.dir;
    if (!o.usesTls()) {
        client_->SetSslType(sslTypeNone);
    } else {
        // One TLS context is made on first use and reused for later connects.
        if (!sslContext_)
            sslContext_ = std::make_unique<TSslContext>();
        client_->SetSSLContext(sslContext_.get());
        // tlsType 1 selects explicit AUTH TLS, 2 selects AUTH SSL, and any other TLS value selects
        // implicit TLS.
        client_->SetSslType(sslType_ == 1 ? sslTypeAuthTls : sslType_ == 2 ? sslTypeAuthSsl : sslTypeImplicit);
    }

    pump::processPending();
    // Opens the progress window and sets the busy state; the countdown starts with the client's
    // time-out.
    BeginTransferRun();
    StartProgressCountdown(client_->Timeout);

    // The plain assignment drops every earlier flag, Ready included, for the length of the
    // connect.
    ConnState = connstate::Connecting;
    startDirMissing_ = false;
    startDirReply_.clear();
    ProjectFolderMissing = false;
    // A connect that ends not ready without having said why (and not
    // cancelled) still gets its "!" line: it is a failed connect.
    const int errorsBefore = protocol_.ErrorCount();
    if (IsSftp) {
        // A Connecting flag is already set, so Ready is added to it and Connecting is cleared at
        // the end.
        if (ConnectSftp()) {
            ConnState |= connstate::Ready;
        } else if (sftp_->ScSSHClient.cancelled()) {
            // Said as a cancel already. A login the user gave up in the
            // prompt window ends the run as "Abbrechen" would.
            if (services_ && !IsAbortRequested())
                services_->SetAbortRequested(true);
        } else if (!IsAbortRequested() && protocol_.ErrorCount() == errorsBefore)
            protocol_.WriteProtokoll(
                sftp_->ScSSHClient.loginRefusal().isEmpty()
                    ? QStringLiteral("!Die SFTP-Verbindung zum Server ") + client_->HostName
                          + QStringLiteral(" kam nicht zustande: ") + sftp_->ConnectFailureText()
                    : QStringLiteral("!Die Anmeldung als \"") + EscapeControlChars(client_->UserName)
                          + QStringLiteral("\" am SFTP-Server ") + client_->HostName
                          + QStringLiteral(" ist gescheitert: ") + sftp_->ConnectFailureText() + QStringLiteral(" (")
                          + sftp_->ScSSHClient.loginRefusal() + QLatin1Char(')'));
    } else {
        // The FTP login runs asynchronously; waitForLogin pumps events until the login chain ends
        // or fails.
        startStep(LoginStep::Open);
        client_->OpenAsync();
        if (!waitForLogin() && !IsAbortRequested() && protocol_.ErrorCount() == errorsBefore)
            protocol_.WriteProtokoll(QStringLiteral("! Anmeldung am Server ") + client_->HostName
                                     + QStringLiteral(" nicht abgeschlossen; letzte Antwort: ") + lastReplyText());
    }
    // A missing start folder is handled only after a successful login; if handling fails, Ready is
    // cleared and the session is aborted.
    if ((ConnState & connstate::Ready) && startDirMissing_ && !handleMissingFolder()) {
        ConnState &= ~connstate::Ready;
        ClientAbortAsync();
    }
    // A failed connect keeps the progress window open for 10 seconds so the user can read why.
    connectFailed_ = !(ConnState & connstate::Ready);
    if (connectFailed_)
        closeCountdown(10);
    // Connecting is cleared on every path, leaving only Ready or nothing.
    ConnState &= ~connstate::Connecting;
}

void Connection::writeHeader(int usever, const QString& port, int timeout, int bandLimit)
{
    // Each header line goes into the protocol prefixed with '|'.
    auto w = [this](const QString& text) { protocol_.WriteProtokoll(QLatin1Char('|') + text); };
    const QString socketLayer = QStringLiteral("Qt Network %1, %2")
                                    .arg(QString::fromLatin1(qVersion()), TlsLibraryVersionText());
    int position = 0;
    int count = 0;
    // Without a ProjectPosition callback, the project line shows [0/0].
    if (ProjectPosition)
        std::tie(position, count) = ProjectPosition();

    w(QStringLiteral("Datum           : ") + QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy")));
    // Runs of double spaces in the window caption are collapsed before it is written.
    w(QStringLiteral("Fennoxer Version: ")
      + ReplaceAllRepeated(QStringLiteral("  "), QStringLiteral(" "), WindowCaption).trimmed());
    w(QStringLiteral("Fennoxer Ordner : ") + ProgramFolder());
    w(QStringLiteral("Laufzeit selbst : ") + RunTimeText());
    w(QStringLiteral("Winsock  Version: %1.%2  %3").arg(QT_VERSION_MAJOR).arg(QT_VERSION_MINOR).arg(socketLayer));
    w(QStringLiteral("OS              : ") + GetWindowsVersionText());
    w(QStringLiteral("OS Laufzeit     : ") + UptimeText());
    w(QStringLiteral("OS Speicher     : ") + GetMemoryText());
    w(QStringLiteral("Projekt         : %1[%2/%3]").arg(project_.CurrentProject()).arg(position).arg(count));
    w(QStringLiteral("Stammordner     : ") + project_.LocalRoot());
    w(QStringLiteral("Server Name     : ") + client_->HostName);
    w(QStringLiteral("Startverzeichnis: ") + options_.dir);
    w(QStringLiteral("Port            : ") + port);
    w(QStringLiteral("Timeout         : %1 Sekunden").arg(timeout));
    w(QStringLiteral("Transfermodus   : ") + TransferModeText());
    // Called between the header lines so that its connection-type lines appear after Transfermodus
    // and before Band Limit.
    setupConnectionType();
    w(QStringLiteral("Band Limit      : %1 kb").arg(bandLimit));
    // An empty line ends the header.
    w(QString());
}

void Connection::setupConnectionType()
{
    auto w = [this](const QString& text) { protocol_.WriteProtokoll(QLatin1Char('|') + text); };
    const ConnectionOptions& o = options_;
    const int usever = o.connectionType;
    // The data port range is reset first so that a range from an earlier active connect does not
    // carry over to other types.
    client_->SetDataPortRangeStart(0);
    client_->SetDataPortRangeEnd(0);
    const QString& proxyPort = o.proxyPort;
    auto setSocks = [&](TFtpConnectionType type, bool withLogin) {
        client_->SetConnectionType(type);
        client_->SocksServer = o.proxyHost;
        client_->SocksPort = proxyPort;
        client_->SocksUserCode = withLogin ? o.socksUser : QString();
        client_->SocksPassword = withLogin ? o.socksPassword : QString();
    };

    switch (usever) {
    // Type 0 is active FTP with the project's port range; negative bounds are clamped to 0.
    case 0: {
        const int start = o.portRangeStart;
        const int end = o.portRangeEnd;
        w(QStringLiteral("Verbindungs Typ : Direkt"));
        w(QStringLiteral("Port Range      : %1 - %2").arg(start).arg(end));
        client_->SetConnectionType(ftpDirect);
        client_->SetPassive(false);
        client_->SetDataPortRangeStart(quint32(qMax(0, start)));
        client_->SetDataPortRangeEnd(quint32(qMax(0, end)));
        break;
    }
    // Type 2 uses the proxy host and port instead of SOCKS fields.
    case 2:
        w(QStringLiteral("Verbindungs Typ : Proxy"));
        w(QStringLiteral("Proxy           : ") + o.proxyHost);
        w(QStringLiteral("Proxy Port      : ") + proxyPort);
        client_->SetConnectionType(ftpProxy);
        client_->ProxyServer = o.proxyHost;
        client_->ProxyPort = proxyPort;
        break;
    // Type 3 only writes the header lines and a passive direct setting; the SFTP session itself is
    // made by ConnectSftp.
    case 3:
        w(QStringLiteral("Verbindungs Typ : SSH/SFTP"));
        w(QStringLiteral("Zertifikate-Pfad: ") + KnownHostsFolder);
        client_->SetConnectionType(ftpDirect);
        client_->SetPassive(true);
        break;
    case 4:
        w(QStringLiteral("Verbindungs Typ : SOCKS4"));
        setSocks(ftpSocks4, true);
        break;
    case 5:
        w(QStringLiteral("Verbindungs Typ : SOCKS4A"));
        setSocks(ftpSocks4a, true);
        break;
    case 6:
        w(QStringLiteral("Verbindungs Typ : SOCKS5"));
        setSocks(ftpSocks5, true);
        break;
    case 7:
        w(QStringLiteral("Verbindungs Typ : SOCKS5 Ohne Anmeldung"));
        setSocks(ftpSocks5, false);
        break;
    // Type 1, and any number not listed, is passive direct FTP.
    default:
        w(QStringLiteral("Verbindungs Typ : Direkt Passiv"));
        client_->SetConnectionType(ftpDirect);
        client_->SetPassive(true);
        break;
    }
    // Proxy and SOCKS types use passive data connections: through a proxy
    // the server cannot reach an active data port of ours.
    if (usever == 2 || usever >= 4)
        client_->SetPassive(true);
}

void Connection::BeginTransferRun(const QString& caption)
{
    // Must be paired with EndTransferRun, which closes the window and ends the busy state.
    OpenProgress();
    if (!caption.isEmpty())
        SetProgressCaption(caption);
    // With a bandwidth limit, the progress bar shows it, such as "Bandlimit: " followed by the
    // size text for 51200.
    if (client_->Options & ftpBandWidthControl)
        SetProgressBarFormat(QStringLiteral("Bandlimit: ") + SizeToText(client_->BandWidthLimit));
    if (services_) {
        services_->BeginBusy();
        // The main window stays disabled until EndTransferRun.
        services_->SetMainWindowEnabled(false);
    }
}

void Connection::EndTransferRun()
{
    CloseProgress();
    if (services_) {
        services_->EndBusy();
        services_->SetMainWindowEnabled(true);
    }
}

void Connection::BeginRequestWindow()
{
    OpenProgress();
    // The last command is shown trimmed and with control characters escaped.
    AddProgressRow(QStringLiteral("Warte auf Antwort vom Server"), EscapeControlChars(lastCommand_.trimmed()));
}

void Connection::EndRequestWindow()
{
    // The cancel outlives the window: the command that made the request
    // stops too, and nothing after it is sent until the program is idle again.
    if (ProgressAbortRequested() && services_)
        services_->SetAbortRequested(true);
    CloseProgress();
}

bool Connection::IsAbortRequested() const
{
    // A stop counts whether it came from the services or from the progress window's own button.
    return (services_ && services_->AbortRequested()) || ProgressAbortRequested();
}

// Waits for the login chain. Each step has the project's time-out: a step
// that gets no answer in that time ends the connect.
bool Connection::waitForLogin()
{
    // The time-out is at least 1 second, so a Timeout of 15 allows 15000 ms for each step.
    const qint64 limitMs = qint64(qMax(1, client_->Timeout)) * 1000;
    stepClock_.start();
    // Each round ends early once the login has ended (ready or failed).
    const auto ended = [this] { return (ConnState & connstate::Ready) || !(ConnState & connstate::Connecting); };
    while (!ended()) {
        // Events are handled in 10 ms slices, and each slice ends early when the login ends.
        if (services_)
            services_->WaitWithMessagesUntil(10, ended);
        else
            pump::pause(10, ended);
        if (IsAbortRequested()) {
            // A cancel (the user's, or the program's end): said here, in
            // the protocol of the run it ends, as a cancel. The client's
            // report of the request it aborts, which comes later, adds no
            // line of its own.
            const QString waitingFor = loginStepText();
            // Clearing ConnState ends the loop's condition, and loginEndSaid_ keeps the later
            // report of the aborted request from adding a line.
            ConnState = 0;
            step_ = LoginStep::None;
            loginEndSaid_ = true;
            protocol_.WriteProtokoll(QStringLiteral("+ *** Abbruch gewünscht"));
            protocol_.WriteProtokoll(QStringLiteral("+ Anmeldung am Server ") + client_->HostName
                                     + QStringLiteral(" abgebrochen")
                                     + (waitingFor.isEmpty() ? QString() : QStringLiteral(", es fehlte ") + waitingFor));
            client_->AbortAsync();
            return false;
        }
        // Only a step in progress is timed; while step_ is None the clock is ignored.
        if (step_ != LoginStep::None && stepClock_.elapsed() > limitMs) {
            failLogin(QStringLiteral("! Zeitüberschreitung: keine Antwort vom Server ") + client_->HostName
                          + QStringLiteral(" innerhalb von %1 Sekunden").arg(client_->Timeout),
                      true);
            client_->AbortAsync();
            return false;
        }
    }
    // Reached only when the login has ended; the result is whether it ended ready.
    return ConnState & connstate::Ready;
}

void Connection::closeCountdown(int seconds)
{
    // The countdown counts waits, not clock time: 10 seconds gives 100 waits of 100 ms.
    int remaining = seconds * 1000;
    // Without a progress window, or after a stop, there is nothing to keep open.
    if (!ProgressIsOpen() || IsAbortRequested())
        return;
    // The busy state ends so the user can use the window's button during the countdown.
    if (services_)
        services_->EndBusy();
    SetProgressButton(QStringLiteral("Beenden"));
    // Ends early when the user presses the button or closes the window,
    // stops the run or ends the program.
    while (!IsAbortRequested() && remaining > 0) {
        if (services_)
            services_->WaitWithMessages(100);
        else
            pump::pause(100);
        remaining -= 100;
    }
}

// The client's abort, waiting (handling events) until the control
// connection is down or the time-out passed.
void Connection::abortAndWait()
{
    // step_ is cleared first so that no step time-out fires on the connection being torn down.
    step_ = LoginStep::None;
    client_->AbortAsync();
    // Waits at least 1 second, otherwise for the client's time-out, for the control connection to
    // drop.
    pump::waitFor([this] { return !client_->ControlConnected(); }, qMax(1, client_->Timeout) * 1000);
}

// ------------------------------------------------------------------ ending the session

void Connection::ActionDisConnectExecute()
{
    ClientAbortAsync();
    // The view goes back to mode 0 unless it is in mode 2.
    if (services_ && services_->ViewMode() != 2)
        services_->SetViewMode(0);
}

void Connection::ClientAbortAsync()
{
    // For SFTP, the SSH session is closed; the FTP client is not touched.
    if (IsSftp) {
        DisconnectSsh();
        return;
    }
    step_ = LoginStep::None;
    client_->AbortAsync();
}

bool Connection::ConnectSftp()
{
    // The FTP client's host, port, user and password fields also hold the values for an SFTP
    // connect.
    SftpServerValues server;
    server.host = client_->HostName;
    server.portText = client_->Port;
    server.user = client_->UserName;
    server.password = client_->Password;
    server.dir = startDir_;
    server.timeoutSeconds = client_->Timeout;
    sftp_->SetServer(server);
    sftp_->SetKeyStoreFolder(KnownHostsFolder);
    sftp_->SetUnattended(Unattended);
    sftp_->ServerRoot = ServerRoot;
    const bool ok = sftp_->ConnectSftp();
    // The folders the SFTP side settled on are copied back, whether or not the connect succeeded.
    ServerRoot = sftp_->ServerRoot;
    ServerCurrentDir = sftp_->ServerCurrentDir;
    // A missing start folder is noted only for a successful connect, with the SFTP error text as
    // its reason or a default text when that is empty.
    if (ok && sftp_->StartFolderMissing) {
        startDirMissing_ = true;
        const QString why = sftp_->ScSFTPClient.lastError().message.trimmed();
        startDirReply_ = why.isEmpty() ? QStringLiteral("der Ordner existiert nicht") : why;
    }
    // The refusal flag is taken from the SFTP side on every connect and cleared again by both
    // disconnect calls.
    SshConnectRefused = sftp_->SshConnectRefused;
    return ok;
}

void Connection::DisconnectSftp()
{
    sftp_->DisconnectSftp();
    SshConnectRefused = false;
}

void Connection::DisconnectSsh()
{
    sftp_->DisconnectSsh();
    SshConnectRefused = false;
}

// ------------------------------------------------------------------ the project's folder

namespace {

// "a", "a/b", "a/b/c" of "a/b/c"; "/x", "/x/y" of "/x/y".
QStringList folderSteps(const QString& folder)
{
    // A leading '/' is kept and empty parts are skipped, so "a//b/" gives "a", "a/b", and an empty
    // folder gives no steps.
    QStringList steps;
    QString path = folder.startsWith(QLatin1Char('/')) ? QStringLiteral("/") : QString();
    for (const QString& part : folder.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += part;
        steps << path;
        path += QLatin1Char('/');
    }
    return steps;
}

} // namespace

bool Connection::handleMissingFolder()
{
    // The trailing separator is removed, and an empty folder is named "/".
    QString dir = ServerOperations::WithoutTrailingSeparator(startDir_);
    if (dir.isEmpty())
        dir = QStringLiteral("/");
    switch (OnMissingFolder) {
    case MissingFolder::Fail:
        failFolder(dir, QStringLiteral("auf dem Server kann nicht geöffnet werden"), startDirReply_);
        return false;
    case MissingFolder::StayInStartFolder:
        // For SFTP, the server's absolute path of "." becomes the current folder; for FTP,
        // ServerCurrentDir stays as the login left it.
        if (IsSftp) {
            const QString start = sftp_->ScSFTPClient.absolutePath(QStringLiteral("."));
            if (!start.isEmpty())
                sftp_->ServerCurrentDir = ServerCurrentDir = start;
        }
        // Lets the runs know that they work in the start folder and not in the project's folder.
        ProjectFolderMissing = true;
        protocol_.WriteProtokoll(QStringLiteral("+Der Ordner \"") + dir + QStringLiteral("\" des Projekts fehlt auf dem Server (")
                                 + startDirReply_ + QStringLiteral("); geöffnet ist der Startordner ")
                                 + ServerCurrentDir);
        return true;
    case MissingFolder::Create:
        break;
    }
    AddProgressRow(QStringLiteral("Erstelle Ordner"), dir);
    QString failure;
    // Each protocol has its own way of making the path; both fill failure with the reason on
    // failure.
    const bool made = IsSftp ? makeSftpFolderPath(failure) : makeFtpFolderPath(failure);
    if (!made) {
        failFolder(dir, QStringLiteral("konnte auf dem Server nicht erstellt werden"),
                   failure.isEmpty() ? QStringLiteral("keine Antwort des Servers") : failure);
        return false;
    }
    // Marks the "Erstelle Ordner" row as done.
    SetProgressRowText(0, QStringLiteral("ok"));
    protocol_.WriteProtokoll(QStringLiteral("+Ordner \"") + dir + QStringLiteral("\" auf dem Server erstellt"));
    return true;
}

// The project's folder cannot be opened or made (`what` says which): the
// login fails with the reason, and the runs name the folder as what
// stopped them.
void Connection::failFolder(const QString& dir, const QString& what, const QString& why)
{
    // One text serves both the login failure line and folderFailure_, which the runs use to name
    // what stopped them.
    const QString folder = QStringLiteral("Ordner \"") + dir + QStringLiteral("\" ") + what;
    failLogin(QStringLiteral("! Der ") + folder + QStringLiteral(": ") + why, true);
    folderFailure_ = QStringLiteral("der ") + folder + QStringLiteral(" (") + why + QLatin1Char(')');
}

// Makes each missing step of the project's folder (with the project's folder
// permission, as the runs make sub-folders) and changes into it.
bool Connection::makeFtpFolderPath(QString& failure)
{
    const QString dir = ServerOperations::WithoutTrailingSeparator(startDir_);
    // A folder permission is applied only when it is exactly three characters long.
    const QString attr = project_.FolderAttr();
    QString refused;
    {
        // The steps that exist already answer with an error; only the
        // outcome goes into the protocol.
        ProtokollMuteGuard mute(protocol_);
        // Every step is tried with MKD, including steps that exist; the text of the last refusal
        // is kept as the likely reason if the CWD fails.
        for (const QString& step : folderSteps(dir)) {
            client_->HostFileName = step;
            if (client_->Mkd()) {
                if (attr.size() == 3) {
                    client_->LocalFileName = QStringLiteral("SITE CHMOD ") + attr + QLatin1Char(' ') + step;
                    client_->Quote();
                }
            } else {
                refused = client_->ErrorText();
            }
            // A lost control connection ends the walk at once, since no later command could
            // succeed.
            if (!client_->ControlConnected()) {
                failure = refused.isEmpty() ? QStringLiteral("die Verbindung zum Server besteht nicht mehr") : refused;
                return false;
            }
        }
        client_->HostDirName = dir;
        // The CWD into the full path decides success; a refused MKD on an existing step does not
        // count as a failure by itself.
        if (!client_->Cwd()) {
            failure = refused.isEmpty() ? client_->ErrorText() : refused;
            return false;
        }
        // PWD gives the server's own form of the path when it answers; otherwise ServerCurrentDir
        // keeps its earlier value.
        if (client_->Pwd() && !client_->DirResult().isEmpty())
            ServerCurrentDir = client_->DirResult();
    }
    // ServerRoot always ends in '/', and it is set after the mute ends.
    ServerRoot = ServerCurrentDir.endsWith(QLatin1Char('/')) ? ServerCurrentDir : ServerCurrentDir + QLatin1Char('/');
    return true;
}

bool Connection::makeSftpFolderPath(QString& failure)
{
    SftpClient& sftp = sftp_->ScSFTPClient;
    // The target is the SFTP side's current folder, as set by its connect, not startDir_.
    const QString target = sftp_->ServerCurrentDir;
    const QString attr = project_.FolderAttr();
    bool octal = false;
    // The permission is read as octal; a permission that is not octal is never applied.
    const uint mode = attr.toUInt(&octal, 8);
    for (const QString& step : folderSteps(target)) {
        // Existing steps are skipped, so only missing folders are made and given the permission.
        if (sftp_->SftpFolderExists(step))
            continue;
        if (!sftp.makeDirectory(step)) {
            failure = sftp.lastError().message.trimmed();
            return false;
        }
        if (attr.size() == 3 && octal)
            sftp.setPermissions(step, mode);
    }
    // A final existence check makes sure the target itself can be found before it becomes the
    // current folder.
    if (!sftp_->SftpFolderExists(target)) {
        failure = sftp.lastError().message.trimmed();
        return false;
    }
    ServerCurrentDir = target;
    // Both the connection's root and the SFTP side's root are set to the new folder with a
    // trailing slash.
    ServerRoot = AddTrailingSlash(target);
    sftp_->ServerRoot = ServerRoot;
    return true;
}
