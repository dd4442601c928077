#include "ftpclient/SslFtpClient.h"

#include "ftpclient/FtpSslSocket.h"
#include "platform/SocketErrors.h"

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
    // The control connection's TLS is our own, so that CCC can end it and
    // keep the connection.
    control->OwnTls = true;
    control->OnTlsCertificateRequest = [this](QSslCertificate& cert, QSslKey& key) {
        TriggerSslCliCertRequest(cert, key);
    };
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
    peerRefused_ = false;
    sslShutdownPending_ = false;
    serverCert_.reset();
    pendingCert_.reset();
    clientCert_ = QSslCertificate();
    clientKey_ = QSslKey();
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

void TSslFtpClient::CccAsync()
{
    currentStep_ = ftpFctCcc;
    ExecAsync(ftpCccAsync, QStringLiteral("CCC"), static_cast<THandler>(&TSslFtpClient::CccDone), {200});
}

// The server agreed to go on in the clear: both sides end TLS on the
// control connection, which stays open; the request completes when the
// server's TLS close has arrived.
void TSslFtpClient::CccDone()
{
    if (requestResult_ != 0 || statusCode_ != 200) {
        TriggerRequestDone(requestResult_, true);
        return;
    }
    FtpSslSocket* s = ControlTlsSocket();
    TriggerDisplay(QStringLiteral("! SSL shutdown control channel started"));
    sslShutdownPending_ = true;
    s->OnTlsShutdownDone = [this](int error) { ControlSocketSslShutdownCompleted(error); };
    if (!s->TlsOn()) {
        // A connection without TLS is in the clear already.
        ControlSocketSslShutdownCompleted(0);
        return;
    }
    try {
        s->StartTlsShutdown();
    } catch (const SocketException&) {
        ControlSocketSslShutdownCompleted(sockerr::WSAECONNABORTED);
    }
}

void TSslFtpClient::ControlSocketSslShutdownCompleted(int error)
{
    if (!sslShutdownPending_)
        return;
    sslShutdownPending_ = false;
    TriggerDisplay(QStringLiteral("! Control channel SSL shutdown complete"));
    ControlTlsSocket()->OnTlsShutdownDone = nullptr;
    if (error > 0) {
        statusCode_ = error;
        requestResult_ = error;
        lastResponse_ = QString::number(error) + QStringLiteral(" Bidirectional SSL shutdown failed");
        continuation_ = nullptr;
        SetErrorMessage();
    }
    TriggerRequestDone(requestResult_, true);
}

void TSslFtpClient::AbortAsync()
{
    if (sslShutdownPending_)
        ControlSocketSslShutdownCompleted(426);
    TFtpClient::AbortAsync();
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
