// TLS on the data connections: after an accepted PROT P every data
// connection, passive or active, starts a client handshake as soon as it is
// up, resuming the control connection's session (servers such as vsftpd
// demand it). The command goes out at once; the server starts its side of
// the handshake only after it.
#include "ftpclient/SslFtpClient.h"

#include "ftpclient/FtpSslSocket.h"
#include "ftpclient/SocketLogger.h"
#include "platform/SocketErrors.h"

#include <QCryptographicHash>

#include <openssl/x509_vfy.h>

namespace {

const TSslContext defaultDataContext;

} // namespace

FtpSslSocket* TSslFtpClient::DataTlsSocket() const
{
    return static_cast<FtpSslSocket*>(dataSocket_);
}

void TSslFtpClient::DataConnectionUp()
{
    TFtpClient::DataConnectionUp();
    if (!dataTls_)
        return;
    FtpSslSocket* d = DataTlsSocket();
    try {
        FtpSslSocket* c = ControlTlsSocket();
        QSslConfiguration conf;
        if (c->HasTlsSession()) {
            // The control connection's configuration carries its session
            // (also after CCC ended TLS there).
            conf = c->SslConfiguration();
        } else {
            const TSslContext& context = sslContext_ ? *sslContext_ : defaultDataContext;
            conf = context.ControlConfiguration();
        }
        QByteArray session = conf.sessionTicket();
        bool freeSession = false;
        TriggerSslCliGetSession(session, freeSession);
        conf.setSessionTicket(session);
        if (!clientCert_.isNull() && !clientKey_.isNull()) {
            conf.setLocalCertificate(clientCert_);
            conf.setPrivateKey(clientKey_);
        }
        conf.setCaCertificates({});
        conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
        d->StartTls(conf, HostName);
    } catch (const std::exception& e) {
        const auto* sock = dynamic_cast<const SocketException*>(&e);
        const auto* ftp = dynamic_cast<const FtpException*>(&e);
        TriggerDisplay(QStringLiteral("! Init SSL failed ")
                       + (sock ? sock->Message() : ftp ? ftp->Message() : QString::fromLocal8Bit(e.what())));
        d->Abort(sockerr::WSAECONNABORTED);
    }
}

// Over TLS the end of the data is the server's TLS close; a connection that
// ends without it may have been cut by anyone on the way (a truncation), so
// what came is not taken as complete.
QString TSslFtpClient::DataEndFault() const
{
    if (dataTls_ && DataTlsSocket()->TlsCloseMissing())
        return QStringLiteral("Datenverbindung ohne TLS-Abschluss (close_notify) beendet, die Daten sind unvollständig");
    return QString();
}

void TSslFtpClient::DataTlsVerify()
{
    FtpSslSocket* d = DataTlsSocket();
    // The data connection must show the certificate that the control
    // connection's check (verify event, known fingerprints) accepted; a
    // resumed session brings that certificate without its chain.
    const QSslCertificate peer = d->SslSocket() ? d->SslSocket()->peerCertificate() : QSslCertificate();
    const QString fingerprint =
        peer.isNull() ? QString() : QString::fromLatin1(peer.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
    if (serverCert_ && !serverCert_->IsNull() && fingerprint == serverCert_->Sha256Fingerprint) {
        d->AcceptPeer();
        return;
    }
    d->RefusePeer(X509_V_ERR_CERT_REJECTED,
                  QStringLiteral("data connection shows another certificate than the control connection"));
}

void TSslFtpClient::DataHandshakeDone(int error, const QString& message)
{
    FtpSslSocket* d = DataTlsSocket();
    // A handshake that the connection's own failure cut short (the server
    // reset it) says so, with the socket's error.
    const int fault = error ? d->ConnectionFault() : 0;
    if (error && fault) {
        // Cut short by the server: a refusal of the command may follow.
        DataFailureLine(QStringLiteral("! Datenverbindung: ") + HandshakeFailureText(error, message) + QStringLiteral(" - ")
                        + WSocketErrorDesc(fault));
    } else if (error) {
        TriggerDisplay(QStringLiteral("! Datenverbindung: ") + HandshakeFailureText(error, message));
    } else {
        TriggerDisplay(QStringLiteral("+ SSL-Handshake erfolgreich"));
        DebugLog(TSocketLogger::loProtSpecInfo,
                 QStringLiteral("Data connection TLS: %1, session %2")
                     .arg(d->SslSocket() ? d->SslSocket()->sessionCipher().name() : QString(),
                          d->SslSocket() && d->SslSocket()->isEncrypted() ? QStringLiteral("up")
                                                                          : QStringLiteral("-")));
    }
    bool disconnect = false;
    if (OnSslHandshakeDone) {
        try {
            OnSslHandshakeDone(this, quint16(error), ServerCertificate(), disconnect);
        } catch (const std::exception& e) {
            TriggerDisplay(QStringLiteral("! ") + QString::fromLocal8Bit(e.what()));
            disconnect = true;
        }
    }
    // A data connection without its TLS carries nothing: it closes, and the
    // transfer fails with the close.
    if (error || disconnect)
        d->Abort(fault ? fault : sockerr::WSAECONNABORTED);
}
