#include "ftpclient/SslFtpClient.h"

#include "ftpclient/FtpSslSocket.h"

TSslFtpClient::TSslFtpClient(QObject* parent) : TFtpClient(parent)
{
    protLevel_ = QStringLiteral("C");
    protLevelSent_.clear();
    renegotiationPending_ = false;
    PBSZSize = 0;

    // The control socket becomes TLS-capable; it keeps the base's bindings.
    auto* control = new FtpSslSocket(this);
    control->OnSessionConnected = controlSocket_->OnSessionConnected;
    control->OnDataAvailable = controlSocket_->OnDataAvailable;
    control->OnSessionClosed = controlSocket_->OnSessionClosed;
    control->OnDnsLookupDone = controlSocket_->OnDnsLookupDone;
    control->OnBgException = controlSocket_->OnBgException;
    control->Logger = controlSocket_->Logger;
    control->OnTlsVerify = [this] { ControlTlsVerify(); };
    control->OnTlsHandshakeDone = [this](int error, const QString& message) { SslHandshakeDone(error, message); };
    delete controlSocket_;
    controlSocket_ = control;

    // So does the data socket; its handlers are bound per transfer.
    auto* data = new FtpSslSocket(this);
    data->Logger = dataSocket_->Logger;
    data->SetReadBufferSize(dataSocket_->ReadBufferSize());
    data->OnTlsVerify = [this] { DataTlsVerify(); };
    data->OnTlsHandshakeDone = [this](int error, const QString& message) { DataHandshakeDone(error, message); };
    delete dataSocket_;
    dataSocket_ = data;
    setDataTls(false);
}

void TSslFtpClient::SetProtLevel(const QString& level)
{
    if (level != QLatin1String("P") && level != QLatin1String("C"))
        throw FtpException(QStringLiteral("Protection level must be 'P' or 'C'."));
    protLevel_ = level;
}

void TSslFtpClient::DoSetSslType(TFtpCliSslType value)
{
    sslType_ = value;
    // A session without TLS opens its control connection as a plain socket.
    ControlTlsSocket()->PlainConnections = value == sslTypeNone;
}

void TSslFtpClient::setDataTls(bool on)
{
    dataTls_ = on;
    // Data connections without TLS are plain sockets.
    DataTlsSocket()->PlainConnections = !on;
}

const TX509Base& TSslFtpClient::ServerCertificate() const
{
    if (serverCert_)
        return *serverCert_;
    static const TX509Base none;
    return none;
}

FtpSslSocket* TSslFtpClient::ControlTlsSocket() const
{
    return static_cast<FtpSslSocket*>(controlSocket_);
}

bool TSslFtpClient::ControlTls() const
{
    return ControlTlsSocket()->TlsOn();
}

void TSslFtpClient::OpenAsync()
{
    protLevelSent_.clear();
    setDataTls(false);
    renegotiationPending_ = false;
    serverCert_.reset();
    TFtpClient::OpenAsync();
}

void TSslFtpClient::PbszAsync()
{
    currentStep_ = ftpFctPbsz;
    ExecAsync(ftpPbszAsync, QStringLiteral("PBSZ ") + QString::number(PBSZSize), nullptr, {200});
}

void TSslFtpClient::ProtAsync()
{
    currentStep_ = ftpFctProt;
    protLevelSent_ = protLevel_;
    ExecAsync(ftpProtAsync, QStringLiteral("PROT ") + protLevelSent_,
              static_cast<THandler>(&TSslFtpClient::ProtDone), {200});
}

void TSslFtpClient::ProtDone()
{
    if (requestResult_ == 0 && statusCode_ == 200)
        setDataTls(protLevelSent_ == QLatin1String("P"));
    TriggerRequestDone(requestResult_, true);
}

void TSslFtpClient::AuthAsync()
{
    // With implicit TLS the connection is secured from its first byte:
    // AUTH counts as done and nothing is sent.
    if (sslType_ == sslTypeImplicit && controlConnected_ && ControlTlsSocket()->Encrypted()) {
        if (!CheckReady())
            return;
        if (!inHighLevel_)
            requestType_ = ftpAuthAsync;
        currentStep_ = ftpFctAuth;
        TriggerDisplay(QStringLiteral("+ Implicit TLS: AUTH not needed"));
        requestResult_ = 0;
        requestDoneFlag_ = false;
        TriggerRequestDone(0, true);
        return;
    }
    currentStep_ = ftpFctAuth;
    ExecAsync(ftpAuthAsync, sslType_ == sslTypeAuthSsl ? QStringLiteral("AUTH SSL") : QStringLiteral("AUTH TLS"),
              static_cast<THandler>(&TSslFtpClient::AuthDone), {234, 334});
}

void TSslFtpClient::AuthDone()
{
    if (requestResult_ != 0 || (statusCode_ != 234 && statusCode_ != 334)) {
        TriggerRequestDone(requestResult_, true);
        return;
    }
    if (ControlTlsSocket()->TlsOn()) {
        // A renegotiation of the running session: the TLS layer (TLS 1.3
        // has none at all) cannot start one.
        throw FtpException(QStringLiteral("! SslStartRenegotiation failed"));
    }
    if (StartControlTls())
        return; // the request completes when the handshake is done
    TriggerRequestDone(requestResult_, true);
}

// The TLS layer cannot end TLS on the control connection and keep the
// connection open: CCC is refused before anything is sent, so that the
// server never expects a plain connection the client cannot give it.
void TSslFtpClient::CccAsync()
{
    if (!CheckReady())
        return;
    if (!inHighLevel_)
        requestType_ = ftpCccAsync;
    currentStep_ = ftpFctCcc;
    lastResponse_ = QStringLiteral("701 CCC nicht möglich: die TLS-Schicht kann TLS auf der Steuerverbindung "
                                   "nicht beenden, ohne die Verbindung zu schließen");
    TriggerDisplay(QStringLiteral("! ") + lastResponse_);
    statusCode_ = 701;
    requestResult_ = 701;
    SetErrorMessage();
    requestDoneFlag_ = false;
    TriggerRequestDone(701, true);
}

void TSslFtpClient::ControlSocketSessionConnected(int error)
{
    TFtpClient::ControlSocketSessionConnected(error);
    if (!controlConnected_ || sslType_ != sslTypeImplicit)
        return;
    if (StartControlTls())
        return; // the greeting arrives over TLS
    continuation_ = nullptr;
    TriggerRequestDone(701);
    closeAsked_ = true;
    controlSocket_->Close();
    StateChange(ftpReady);
}
