// TLS on the control connection: starting it, the certificate check with
// the verify event and the known fingerprints, and the end of the handshake.
#include "ftpclient/SslFtpClient.h"

#include "ftpclient/FtpSslSocket.h"
#include "ftpclient/SocketLogger.h"

#include <openssl/x509_vfy.h>

namespace {

// Used by StartControlTls and ControlTlsVerify whenever the client has no context of its own
// (sslContext_ null).
const TSslContext defaultContext;

} // namespace

// With no message the text carries the error number instead, so error 1 with an empty message
// reads "SSL-Handshake fehlgeschlagen (Fehler 1)"; SslHandshakeDone uses it for any failure that
// is not a refused certificate.
QString HandshakeFailureText(int error, const QString& message)
{
    return message.isEmpty() ? QStringLiteral("SSL-Handshake fehlgeschlagen (Fehler %1)").arg(error)
                             : QStringLiteral("SSL-Handshake fehlgeschlagen: ") + message;
}

// True means the handshake was only started; its end comes later through the socket's events. Any
// exception, the check below or StartTls's SocketException, becomes status 701 with the message
// shown, and false is returned.
bool TSslFtpClient::StartControlTls()
{
    FtpSslSocket* s = ControlTlsSocket();
    try {
        // Anything the server sent after its AUTH reply came unprotected
        // and must never pass as part of the secured session.
        if (reader_.Length() > 0 || s->BytesAvailable() > 0)
            throw FtpException(QStringLiteral("unexpected data after the AUTH reply"));
        const TSslContext& context = sslContext_ ? *sslContext_ : defaultContext;
        // A refusal left over from an earlier handshake would otherwise turn this handshake's
        // failure text into a refusal text in SslHandshakeDone.
        peerRefused_ = false;
        s->StartTls(context.ControlConfiguration(), HostName);
        return true;
    } catch (const std::exception& e) {
        // FtpException and SocketException carry a QString message of their own; any other
        // exception gives its what() text in the local 8-bit encoding.
        const auto* ftp = dynamic_cast<const FtpException*>(&e);
        const auto* sock = dynamic_cast<const SocketException*>(&e);
        const QString message = ftp ? ftp->Message() : sock ? sock->Message() : QString::fromLocal8Bit(e.what());
        TriggerDisplay(QStringLiteral("! Init SSL failed ") + message);
        statusCode_ = 701;
        requestResult_ = 701;
        lastResponse_ = QStringLiteral("701 ") + message;
        SetErrorMessage();
        continuation_ = nullptr;
        return false;
    }
}

// The chain is verified against HostName; on a host name or IP mismatch each name in
// SslAcceptableHosts is tried in turn, and the first one that does not mismatch replaces the
// result, even if some other verify error remains.
void TSslFtpClient::ControlTlsVerify()
{
    FtpSslSocket* s = ControlTlsSocket();
    const TSslContext& context = sslContext_ ? *sslContext_ : defaultContext;
    TX509Base cert = TX509Base::FromChain(s->PeerCertificateChain(), HostName, context.VerifyDepth);
    if (cert.VerifyResult == X509_V_ERR_HOSTNAME_MISMATCH || cert.VerifyResult == X509_V_ERR_IP_ADDRESS_MISMATCH) {
        for (const QString& host : SslAcceptableHosts) {
            const TX509Base other = TX509Base::FromChain(cert.Chain, host, context.VerifyDepth);
            if (other.VerifyResult != X509_V_ERR_HOSTNAME_MISMATCH
                && other.VerifyResult != X509_V_ERR_IP_ADDRESS_MISMATCH) {
                cert = other;
                break;
            }
        }
    }
    // Kept so that SslHandshakeDone can hand this certificate on once the handshake has ended.
    pendingCert_ = std::make_unique<TX509Base>(cert);
    QString reason;
    bool accepted = false;
    // An exception from a handler counts as a refusal, with its text as the reason.
    try {
        accepted = CheckPeer(cert, &reason);
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    // Read by SslHandshakeDone to show the refusal itself rather than a bare handshake failure.
    peerRefused_ = !accepted;
    if (accepted)
        s->AcceptPeer();
    else
        s->RefusePeer(cert.VerifyResult ? cert.VerifyResult : X509_V_ERR_CERT_REJECTED, reason);
}

bool TSslFtpClient::CheckPeer(const TX509Base& cert, QString* reason)
{
    // The verify handler may change ok either way: it can accept an unverified chain or refuse a
    // verified one.
    qint32 ok = cert.VerifyResult == X509_V_OK ? 1 : 0;
    TriggerSslVerifyPeer(ok, cert);
    // The handler may have asked the user: that time is no time-out.
    if (Timeout > 0)
        restartDeadline();
    if (!ok) {
        // A verify handler has said why it refused; without one the check's
        // own result is the reason.
        *reason = OnSslVerifyPeer ? QStringLiteral("Das Zertifikat des Servers wurde nicht angenommen")
                                  : QStringLiteral("Das Zertifikat des Servers ist nicht überprüfbar: %1 (%2)")
                                        .arg(cert.VerifyResult)
                                        .arg(cert.VerifyErrMsg);
        return false;
    }
    return CheckFingerprint(cert, reason);
}

// Without a store every certificate passes. A known, unchanged fingerprint passes without being
// stored again; a new one, or a changed one that was accepted, is stored.
bool TSslFtpClient::CheckFingerprint(const TX509Base& cert, QString* reason)
{
    if (!SslCertificateStore)
        return true;
    TSslCertificateCheck check;
    check.ItemName = KnownCertificates::itemName(HostName, Port);
    check.Cert = cert;
    check.StoredFingerprint = SslCertificateStore->find(check.ItemName);
    check.State = SslCertificateStore->check(check.ItemName, cert.Sha256Fingerprint);
    if (check.State == CertificateState::Ok)
        return true;
    // With nobody to ask, any state other than Ok is refused; a changed certificate's reason also
    // names the fingerprint that was known before.
    if (SslUnattended) {
        *reason = check.State == CertificateState::New
                      ? QStringLiteral("Unbekanntes Zertifikat von %1 abgelehnt (unbeaufsichtigte Verbindung), "
                                       "SHA-256-Fingerabdruck %2")
                            .arg(check.ItemName, cert.Sha256Fingerprint)
                      : QStringLiteral("Geändertes Zertifikat von %1 abgelehnt (unbeaufsichtigte Verbindung): "
                                       "SHA-256-Fingerabdruck %2, bekannt war %3")
                            .arg(check.ItemName, cert.Sha256Fingerprint, check.StoredFingerprint);
        return false;
    }
    if (check.State == CertificateState::Changed) {
        TriggerDisplay(QStringLiteral("! Das Zertifikat von %1 hat sich geändert: SHA-256-Fingerabdruck %2, bekannt war %3")
                           .arg(check.ItemName, cert.Sha256Fingerprint, check.StoredFingerprint));
        // The certificate stays refused unless the check handler sets accept.
        bool accept = false;
        if (OnSslCertificateCheck) {
            OnSslCertificateCheck(this, check, accept);
            // The time the question took does not count toward the time-out.
            if (Timeout > 0)
                restartDeadline();
        }
        if (!accept) {
            *reason = QStringLiteral("Geändertes Zertifikat von %1 abgelehnt").arg(check.ItemName);
            return false;
        }
    }
    // A failed store is only shown; the certificate is still accepted.
    if (!SslCertificateStore->store(check.ItemName, cert.Sha256Fingerprint))
        TriggerDisplay(QStringLiteral("! Zertifikat nicht gespeichert: ") + SslCertificateStore->lastError());
    else
        TriggerDisplay(QStringLiteral("+ Zertifikat von %1 gespeichert, SHA-256-Fingerabdruck %2")
                           .arg(check.ItemName, cert.Sha256Fingerprint));
    return true;
}

void TSslFtpClient::SslHandshakeDone(int error, const QString& message)
{
    FtpSslSocket* s = ControlTlsSocket();
    // pendingCert_ is null when the handshake failed before any certificate check, for example a
    // connection closed during the handshake; the handlers then get an empty TX509Base.
    const TX509Base cert = pendingCert_ ? *pendingCert_ : TX509Base();
    if (error) {
        // 535 is this client's own code for its callers; the server sent no
        // such reply, so the line shown says what happened instead.
        lastResponse_ = QStringLiteral("535 SSL handshake failed. Error #") + QString::number(error);
        const QString refusal = message.isEmpty() ? QStringLiteral("Das Zertifikat des Servers wurde nicht angenommen")
                                                  : message;
        // A refused certificate with an empty message shows "Das Zertifikat des Servers wurde
        // nicht angenommen; die Verbindung wird beendet"; any other failure uses
        // HandshakeFailureText.
        const QString shown = peerRefused_ ? refusal + QStringLiteral("; die Verbindung wird beendet")
                                           : HandshakeFailureText(error, message);
        TriggerDisplay(QStringLiteral("! ") + shown);
        closeReason_ = shown;
        ownReason_ = shown;
        statusCode_ = 535;
        requestResult_ = 535;
        SetErrorMessage();
    } else {
        serverCert_ = std::make_unique<TX509Base>(cert);
        TriggerDisplay(QStringLiteral("+ SSL-Handshake erfolgreich"));
    }
    bool disconnect = false;
    if (OnSslHandshakeDone) {
        try {
            // The handler can set disconnect to reject a handshake that succeeded; an exception
            // from it does the same.
            OnSslHandshakeDone(this, quint16(error), cert, disconnect);
        } catch (const std::exception& e) {
            TriggerDisplay(QStringLiteral("! ") + QString::fromLocal8Bit(e.what()));
            disconnect = true;
        }
    }
    // A success that the handler rejected is turned into failure 535 here, so the failure path
    // below closes it like any other failure.
    if (!error && disconnect) {
        lastResponse_ = QStringLiteral("535 SSL handshake failed. Error #0");
        statusCode_ = 535;
        requestResult_ = 535;
        SetErrorMessage();
        error = 535;
    }
    if (error) {
        // Nothing usable is left of the connection: it closes, and the
        // close ends the running request with 535.
        closeAsked_ = true;
        continuation_ = nullptr;
        s->Abort(0);
        return;
    }
    if (!error) {
        // The value the handler gives back in incRef is not used afterwards.
        bool incRef = false;
        TriggerSslCliNewSession(s->SslConfiguration().sessionTicket(), false, incRef);
    }
    // A pending renegotiation ends its request here with the current result, and no other request
    // is ended.
    if (renegotiationPending_) {
        renegotiationPending_ = false;
        TriggerRequestDone(requestResult_, true);
        return;
    }
    // After explicit TLS this ends the AUTH request that waits for the handshake; an abort or a
    // lost control connection also ends the request. Otherwise (implicit TLS) no request is ended
    // here.
    if ((sslType_ != sslTypeImplicit && state_ == ftpWaitingResponse && currentStep_ == ftpFctAuth)
        || state_ == ftpAbort || !controlConnected_)
        TriggerRequestDone(requestResult_, true);
}

// The handler may change ok; CheckPeer reads it afterwards.
void TSslFtpClient::TriggerSslVerifyPeer(qint32& ok, const TX509Base& cert)
{
    if (OnSslVerifyPeer)
        OnSslVerifyPeer(this, ok, cert);
}

void TSslFtpClient::TriggerSslCliGetSession(QByteArray& session, bool& freeSession)
{
    if (OnSslCliGetSession)
        OnSslCliGetSession(this, session, freeSession);
}

void TSslFtpClient::TriggerSslCliNewSession(const QByteArray& session, bool wasReused, bool& incRefCount)
{
    if (OnSslCliNewSession)
        OnSslCliNewSession(this, session, wasReused, incRefCount);
}

// The handler fills cert and key; they are stored even when left empty, so the data connections
// then send no certificate either.
void TSslFtpClient::TriggerSslCliCertRequest(QSslCertificate& cert, QSslKey& key)
{
    TriggerDisplay(QStringLiteral("+ Der Server fragt nach einem Client-Zertifikat"));
    if (OnSslCliCertRequest)
        OnSslCliCertRequest(this, cert, key);
    // Kept for the data connections, whose TLS layer asks nothing.
    clientCert_ = cert;
    clientKey_ = key;
    if (cert.isNull() || key.isNull())
        TriggerDisplay(QStringLiteral("+ Kein Client-Zertifikat gesendet"));
    else
        TriggerDisplay(QStringLiteral("+ Client-Zertifikat gesendet: ") + cert.subjectDisplayName());
}
