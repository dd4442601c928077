// The FTP login chain and the handlers of the transfer client's events.
#include "transfer/Connection.h"

#include "platform/MessagePump.h"
#include "platform/SystemInfo.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/UiServices.h"
#include "ftpclient/FtpTypes.h"
#include "ftpclient/KnownCertificates.h"
#include "transfer/TrustDecisions.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/ServerOperations.h"

namespace {

QString withSlash(const QString& dir)
{
    return dir.endsWith(QLatin1Char('/')) ? dir : dir + QLatin1Char('/');
}

} // namespace

// What the login was waiting for when it ended: the greeting or the reply
// to one command.
QString Connection::loginStepText() const
{
    switch (step_) {
    case LoginStep::None: return {};
    case LoginStep::Open: return QStringLiteral("die Begrüßung des Servers");
    case LoginStep::Auth: return QStringLiteral("die Antwort auf AUTH");
    case LoginStep::User: return QStringLiteral("die Antwort auf USER");
    case LoginStep::Pass: return QStringLiteral("die Antwort auf PASS");
    case LoginStep::Account: return QStringLiteral("die Antwort auf ACCT");
    case LoginStep::Type: return QStringLiteral("die Antwort auf TYPE");
    case LoginStep::Feat: return QStringLiteral("die Antwort auf FEAT");
    case LoginStep::Utf8: return QStringLiteral("die Antwort auf OPTS UTF8 ON");
    case LoginStep::Cwd: return QStringLiteral("die Antwort auf CWD");
    case LoginStep::Pwd: return QStringLiteral("die Antwort auf PWD");
    case LoginStep::Pbsz: return QStringLiteral("die Antwort auf PBSZ");
    case LoginStep::Prot: return QStringLiteral("die Antwort auf PROT");
    }
    return {};
}

// The last line the server sent; never one of the client's own failure
// texts, whose codes no server sent.
QString Connection::lastReplyText() const
{
    const QString reply = client_->LastServerReply().trimmed();
    return reply.isEmpty() ? QStringLiteral("keine") : reply;
}

// The server's reply that ended a request, or the client's own reason in
// brackets, without the reply code it records for its callers.
QString Connection::replyOrReason() const
{
    const QString text = client_->FailureText();
    if (text.isEmpty() || text == client_->LastServerReply().trimmed())
        return text;
    return QLatin1Char('(') + text + QLatin1Char(')');
}

// ------------------------------------------------------------------ request done

void Connection::startStep(LoginStep step)
{
    if (step == LoginStep::Open)
        loginEndSaid_ = false;
    step_ = step;
    stepClock_.start();
}

// Ends the login: the connect command stops waiting; the reason stands in
// the progress window and, as an error line, in the protocol.
void Connection::failLogin(const QString& text, bool protocolLine)
{
    if (step_ == LoginStep::Utf8)
        client_->OptsText = optsText_;
    step_ = LoginStep::None;
    ConnState &= ~connstate::Connecting;
    QString row = text.startsWith(QLatin1Char('!')) ? text.mid(1).trimmed() : text;
    SetProgressRowText(0, row + QLatin1Char('\r'));
    SetProgressButton(QStringLiteral("Beenden"));
    if (protocolLine)
        protocol_.WriteProtokoll(text);
    loginEndSaid_ = loginEndSaid_ || protocolLine;
}

void Connection::MainClientRequestDone(TCustomFtpCli* /*sender*/, TFtpRequest rqType, quint16 errCode)
{
    if (errCode != 0 && step_ == LoginStep::Cwd && rqType == ftpCwdAsync) {
        // The project's folder cannot be entered. Where the caller makes it
        // or works in the start folder, the login goes on there.
        startDirReply_ = client_->LastResponse().trimmed();
        const bool refused = errCode >= 400 && errCode < 600 && client_->ControlConnected();
        if (refused && OnMissingFolder != MissingFolder::Fail) {
            startDirMissing_ = true;
            SetProgressRowText(0, QStringLiteral("nicht vorhanden"));
            startStep(LoginStep::Pwd);
            client_->PwdAsync();
            return;
        }
        ConnState &= ~connstate::Connecting;
        if (refused)
            failFolder(client_->HostDirName, QStringLiteral("auf dem Server kann nicht geöffnet werden"), startDirReply_);
        else
            failLogin(QStringLiteral("! Der Ordner \"") + client_->HostDirName
                          + QStringLiteral("\" auf dem Server kann nicht geöffnet werden: ") + startDirReply_,
                      true);
        return;
    }
    if (errCode != 0) {
        // TYPE, FEAT, OPTS UTF8, PBSZ and PROT may be refused without ending
        // the login.
        const bool tolerated = (step_ == LoginStep::Type && rqType == ftpTypeSetAsync)
                               || (step_ == LoginStep::Feat && rqType == ftpFeatAsync)
                               || (step_ == LoginStep::Utf8 && rqType == ftpOptsAsync)
                               || (step_ == LoginStep::Pbsz && rqType == ftpPbszAsync)
                               || (step_ == LoginStep::Prot && rqType == ftpProtAsync);
        if (tolerated) {
            continueLogin(rqType, errCode);
            return;
        }
        ConnState &= ~connstate::Connecting;
        const bool loginRequest = rqType == ftpOpenAsync || rqType == ftpUserAsync || rqType == ftpPassAsync
                                  || rqType == ftpAccountAsync;
        // The server answered the login with a refusal: the connection was
        // made, the login was not accepted.
        if (rqType != ftpOpenAsync && loginRequest && errCode >= 400 && errCode < 600
            && client_->LastServerReply().trimmed().startsWith(QString::number(errCode)))
            loginRefusal_ = client_->LastServerReply().trimmed();
        // A login whose end was said (a lost connection, a time-out, a
        // refused certificate, a server that speaks no FTP) gets no second line.
        if ((loginRequest && !loginEndSaid_) || step_ != LoginStep::None)
            failLogin(ErrorCodeText(errCode) + QLatin1Char(' ') + replyOrReason(), true);
        return;
    }
    if (rqType == ftpPwdAsync)
        ServerCurrentDir = client_->DirResult();
    continueLogin(rqType, errCode);
}

// The next step of the login after a request ended. With an error code only
// the steps that may fail without ending the login go on (TYPE, FEAT, OPTS
// UTF8, PBSZ, PROT); every other failure leaves step_ set for failLogin.
void Connection::continueLogin(TFtpRequest rqType, quint16 errCode)
{
    const int code = client_->StatusCode();
    switch (step_) {
    case LoginStep::None:
        return;
    case LoginStep::Open:
        if (rqType != ftpOpenAsync || errCode)
            return;
        // Implicit TLS: the connection is secured already and AUTH counts
        // as done. Explicit TLS: a refused AUTH ends the login, so that no
        // password goes out in the clear.
        if (sslType_ == 1 || sslType_ == 2) {
            startStep(LoginStep::Auth);
            client_->AuthAsync();
            return;
        }
        [[fallthrough]];
    case LoginStep::Auth:
        if (step_ == LoginStep::Auth) {
            if (rqType != ftpAuthAsync || errCode)
                return;
            SetProgressRowText(0, QStringLiteral("ok ") + QString::number(code));
        }
        startStep(LoginStep::User);
        AddProgressRow(QStringLiteral("Sende User Name"), QString());
        client_->UserAsync();
        return;
    case LoginStep::User:
        if (rqType != ftpUserAsync || errCode)
            return;
        if (code == 230) {
            SetProgressRowText(0, QStringLiteral("ok 230"));
            loggedIn();
        } else if (code == 331) {
            SetProgressRowText(0, QStringLiteral("ok 331"));
            startStep(LoginStep::Pass);
            AddProgressRow(QStringLiteral("Sende Passwort"), QString());
            client_->PassAsync();
        } else if (code == 332) {
            SetProgressRowText(0, QStringLiteral("ok 332"));
            startStep(LoginStep::Account);
            AddProgressRow(QStringLiteral("Sende Gruppe"), QString());
            client_->AcctAsync();
        } else {
            SetProgressRowText(0, QString::number(code));
            failLogin(QStringLiteral("! Anmeldung abgebrochen, unerwartete Antwort auf USER: ") + client_->LastResponse(),
                      true);
        }
        return;
    case LoginStep::Pass:
    case LoginStep::Account: {
        const bool pass = step_ == LoginStep::Pass;
        if (rqType != (pass ? ftpPassAsync : ftpAccountAsync) || errCode)
            return;
        SetProgressRowText(0, QStringLiteral("ok"));
        if (code == 230) {
            loggedIn();
        } else if (pass && code == 332) {
            startStep(LoginStep::Account);
            AddProgressRow(QStringLiteral("Sende Gruppe"), QString());
            client_->AcctAsync();
        } else if (!pass && code == 331) {
            startStep(LoginStep::Pass);
            AddProgressRow(QStringLiteral("Sende Passwort"), QString());
            client_->PassAsync();
        } else {
            failLogin(QStringLiteral("! Anmeldung abgebrochen, unerwartete Antwort auf ")
                          + (pass ? QStringLiteral("PASS: ") : QStringLiteral("ACCT: ")) + client_->LastResponse(),
                      true);
        }
        return;
    }
    case LoginStep::Type:
        if (rqType != ftpTypeSetAsync)
            return;
        // FEAT comes before any path goes out: where the server offers
        // UTF-8, folder and file names travel in it.
        startStep(LoginStep::Feat);
        client_->FeatAsync();
        return;
    case LoginStep::Feat:
        if (rqType != ftpFeatAsync)
            return;
        if (errCode == 0 && (client_->Features() & FtpFeat::Utf8)) {
            startStep(LoginStep::Utf8);
            optsText_ = client_->OptsText;
            client_->OptsText = QStringLiteral("UTF8 ON");
            client_->OptsAsync();
            return;
        }
        changeToStartFolder();
        return;
    case LoginStep::Utf8:
        if (rqType != ftpOptsAsync)
            return;
        // The server listed UTF8: names go and come in UTF-8 also when it
        // did not confirm the OPTS (some answer 202 or 502, being always on).
        client_->OptsText = optsText_;
        client_->SetCodePage(65001);
        changeToStartFolder();
        return;
    case LoginStep::Cwd:
        // A start folder that cannot be reached ends the login: the run
        // would otherwise work in another folder than the project's.
        if (rqType != ftpCwdAsync || errCode)
            return;
        SetProgressRowText(0, QStringLiteral("ok"));
        startStep(LoginStep::Pwd);
        client_->PwdAsync();
        return;
    case LoginStep::Pwd:
        if (rqType != ftpPwdAsync || errCode)
            return;
        ServerRoot = withSlash(ServerCurrentDir);
        if (client_->SslType() != sslTypeNone && !plainData_) {
            startStep(LoginStep::Pbsz);
            client_->PbszAsync();
            return;
        }
        loginReady();
        return;
    case LoginStep::Pbsz:
        if (rqType != ftpPbszAsync)
            return;
        if (errCode) {
            loginReady();
            return;
        }
        client_->SetProtLevel(QStringLiteral("P"));
        startStep(LoginStep::Prot);
        client_->ProtAsync();
        return;
    case LoginStep::Prot:
        if (rqType != ftpProtAsync)
            return;
        loginReady();
        return;
    }
}

// Logged in: TYPE A, FEAT (with OPTS UTF8 ON where the server lists UTF8),
// the start folder and (TLS) PBSZ and PROT P follow.
void Connection::loggedIn()
{
    startStep(LoginStep::Type);
    client_->TypeAsciiAsync();
}

void Connection::changeToStartFolder()
{
    if (!startDir_.isEmpty()) {
        startStep(LoginStep::Cwd);
        // As every folder change: one trailing separator goes, "/" stays.
        const QString dir = ServerOperations::WithoutTrailingSeparator(startDir_);
        client_->HostDirName = dir.isEmpty() ? QStringLiteral("/") : dir;
        // Its own row: a folder that cannot be entered shows there.
        AddProgressRow(QStringLiteral("Wechsle in Ordner"), client_->HostDirName);
        client_->CwdAsync();
    } else {
        startStep(LoginStep::Pwd);
        client_->PwdAsync();
    }
}

void Connection::loginReady()
{
    step_ = LoginStep::None;
    ConnState = (ConnState & ~connstate::Connecting) | connstate::Ready;
}

// ------------------------------------------------------------------ state and session

void Connection::MainClientStateChange(TCustomFtpCli* /*sender*/)
{
    const bool viaProxy = client_->ConnectionType() == ftpProxy;
    const QString host = viaProxy ? client_->ProxyServer : client_->HostName;
    switch (client_->State()) {
    case ftpDnsLookup:
        protocol_.WriteProtokoll(QStringLiteral("|Winsock  Domain Name System (DNS lookup) für ") + host);
        AddProgressRow(viaProxy ? QStringLiteral("IP für Proxy Server ") + host : QStringLiteral("Server-Name ") + host,
                       QString());
        break;
    case ftpConnected:
        protocol_.WriteProtokoll(QStringLiteral("+ Mit Server ") + client_->HostName + QStringLiteral(" verbunden"));
        SetProgressRowText(0, QStringLiteral("Mit ") + client_->HostName + QStringLiteral(" verbunden"));
        break;
    case ftpWaitingBanner:
        protocol_.WriteProtokoll(QStringLiteral("+ IP : ") + client_->DnsResult() + QStringLiteral(" (") + host
                                 + QLatin1Char(')'));
        SetProgressRowText(0, host + QStringLiteral(" hat die IP:") + client_->DnsResult());
        AddProgressRow(QStringLiteral("Mit ftp-Server Verbinden"), QString());
        protocol_.WriteProtokoll(QStringLiteral("+ Warte auf Antwort vom Server, Zeitlimit: %1 Sekunden")
                                     .arg(client_->Timeout));
        break;
    default:
        break;
    }
}

void Connection::MainClientSessionConnected(TCustomFtpCli* /*sender*/, quint16 errCode)
{
    if (errCode)
        return;
    ConnState |= connstate::SessionOpen;
    StartSessionClock(SessionClock());
    if (SetSessionTimeText)
        SetSessionTimeText(QStringLiteral("00:00:00"));
    ThroughputReference.bytes = 0;
    ThroughputReference.tick = sysinfo::tickCount64();
    SessionActive = true;
    if (EstTimer) {
        EstTimer->SetEnabled(true);
        EstTimer->Tag = 0;
    }
}

void Connection::MainClientSessionClosed(TCustomFtpCli* /*sender*/, quint16 errCode)
{
    // A session that ends while the login waits for a reply (the server
    // closed it, cleanly or not) is a failed login, never a quiet one.
    const QString waitingFor = loginStepText();
    // Our own abort (a time-out, the end of a run) closes it too.
    if (waitingFor.isEmpty() && (ConnState & connstate::Ready) && client_->State() != ftpAbort)
        noteServerClosed(errCode);
    ConnState = 0;
    step_ = LoginStep::None;
    SessionActive = false;
    if (SetSessionTimeText)
        SetSessionTimeText(QStringLiteral("00:00:00"));
    ServerCurrentDir.clear();
    const QString closeReason = client_->CloseReason();
    if (!waitingFor.isEmpty() && !closeReason.isEmpty()) {
        // The client ended the connection itself (a refused certificate, a
        // failed handshake, a server that speaks no FTP) and said why.
        SetProgressRowText(0, closeReason + QLatin1Char('\r'));
        loginEndSaid_ = true;
    } else if (!waitingFor.isEmpty()) {
        const QString line = QStringLiteral("! Verbindung während der Anmeldung verloren, es fehlt ") + waitingFor
                             + (errCode ? QStringLiteral(" (") + ErrorCodeText(errCode).mid(2).trimmed() + QLatin1Char(')')
                                        : QString())
                             + QStringLiteral("; letzte Antwort: ") + lastReplyText();
        SetProgressRowText(0, line.mid(2) + QLatin1Char('\r'));
        protocol_.WriteProtokoll(line);
        loginEndSaid_ = true;
    } else if (errCode) {
        protocol_.WriteProtokoll(QStringLiteral("! ") + ErrorCodeText(errCode).mid(2) + QLatin1Char(' ')
                                 + replyOrReason());
    }
    TSessionClock& clock = SessionClock();
    if (SessionClockWasRead(clock))
        protocol_.WriteProtokoll(QStringLiteral("+ Verbunden mit Server : ") + SpanToClockText(clock.start.msecsTo(clock.lastReading))
                                 + QStringLiteral(" Total gesendet : ") + SizeToText64(client_->SessionBytesSent())
                                 + QStringLiteral(" Total empfangen : ")
                                 + SizeToText64(client_->SessionBytesReceived()));
    if (services_) {
        services_->EndBusy();
        if (services_->ViewMode() != 2)
            services_->SetViewMode(0);
    }
}

// ------------------------------------------------------------------ lines

void Connection::MainClientOnCommand(TCustomFtpCli* /*sender*/, QString& cmd, bool connected)
{
    noteCommandSent(cmd, connected);
    if (!connected) {
        protocol_.WriteProtokoll(QStringLiteral("! Keine Verbindung zum Server"));
        if (services_)
            services_->SetAbortRequested(true);
        return;
    }
    QString line = QStringLiteral("> ") + cmd;
    if (cmd.startsWith(QLatin1String("RETR")))
        line += QStringLiteral(" [") + client_->LocalFileName + QLatin1Char(']');
    protocol_.WriteProtokoll(line);
}

// The client's lines are one line each; a line break in one comes from a
// name it holds (a local file's, one sent to the server) and is escaped, so
// that an error line's own continuation lines stay the only ones.
void Connection::MainClientDisplay(TCustomFtpCli* /*sender*/, QString& msg)
{
    if (msg.startsWith(QLatin1String("> RETR")))
        protocol_.WriteProtokoll(EscapeControlChars(msg + QStringLiteral(" [") + client_->LocalFileName + QLatin1Char(']')));
    else
        protocol_.WriteProtokoll(EscapeControlChars(msg));
}

void Connection::MainClientError(TCustomFtpCli* /*sender*/, QString& msg)
{
    AddProgressRow(msg, QString());
    protocol_.WriteProtokoll(QStringLiteral("! Fehler ") + EscapeControlChars(msg));
}

void Connection::MainClientBgException(TCustomFtpCli* /*sender*/, const std::exception& e, bool& canClose)
{
    ConnState = 0;
    step_ = LoginStep::None;
    const QString message = QString::fromUtf8(e.what());
    protocol_.WriteProtokoll(QStringLiteral("! Fehler:") + EscapeControlChars(message));
    AddProgressRow(message, QString());
    canClose = true;
}

void Connection::MainClientProgress(TCustomFtpCli* /*sender*/, qint64 /*count*/, qint64 currCount, bool& abort)
{
    abort = IsAbortRequested();
    if (abort)
        protocol_.WriteProtokoll(QStringLiteral("+ *** Abbruch gewünscht"));
    if (currCount > 0)
        emit bytesMoved(currCount);
    if (EstTimer && EstTimer->Total > 0) {
        EstTimer->Current += currCount;
        SetProgressPosition(EstTimer->GetPercent());
    }
}

void Connection::MainClientWaitResponse(TCustomFtpCli* /*sender*/, bool& abort)
{
    if (services_)
        services_->WaitWithMessages(10);
    else
        pump::pause(10);
    abort = IsAbortRequested();
}

// ------------------------------------------------------------------ certificates

void Connection::MainClientSslVerifyPeer(TCustomFtpCli* /*sender*/, qint32& ok, const TX509Base& x509)
{
    const QSslCertificate& cert = x509.Certificate;
    const int verifyResult = x509.VerifyResult;
    const QString& verifyText = x509.VerifyErrMsg;
    const QString issuer = QLatin1Char('"') + x509.IssuerOneLine + QLatin1Char('"');
    if (ok == 1 || verifyResult == 0) {
        protocol_.WriteProtokoll(QStringLiteral("+ Received certificate. Issuer = ") + issuer);
    } else if (verifyResult == 18 || verifyResult == 19) {
        ok = 1;
        protocol_.WriteProtokoll(QStringLiteral("+ Received certificate. Issuer = ") + issuer);
        protocol_.WriteProtokoll(QStringLiteral("+ Serial number = ") + QString::fromLatin1(cert.serialNumber()));
    } else {
        ok = 0;
        protocol_.WriteProtokoll(QStringLiteral("! Can't verify certificate:"));
        protocol_.WriteProtokoll(QStringLiteral("! Issuer  = ") + issuer);
        protocol_.WriteProtokoll(QStringLiteral("! Subject = \"") + x509.SubjectOneLine + QLatin1Char('"'));
        protocol_.WriteProtokoll(QStringLiteral("! Error   = %1 (%2)").arg(verifyResult).arg(verifyText));
        return;
    }
    if (!Certificates)
        return;

    // The accepted certificate is kept per server; a changed one is asked
    // about, an unknown or changed one refused in unattended runs.
    const QString server = KnownCertificates::itemName(client_->HostName, client_->Port);
    if (!DecideCertificate(*Certificates, *questions_, Unattended, server, x509.Sha256Fingerprint, x509.IssuerOneLine,
                           [this](const QString& line) { protocol_.WriteProtokoll(line); }))
        ok = 0;
}
