#pragma once
// The FTP client with FTPS (explicit and implicit TLS, protected data connections).

#include "ftpclient/FtpClient.h"
#include "ftpclient/KnownCertificates.h"
#include "ftpclient/SslContext.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>

#include <memory>
#include <QStringList>

class FtpSslSocket;
class TSslFtpClient;
using TSslVerifyPeerEvent = std::function<void(TCustomFtpCli* sender, qint32& ok, const TX509Base& cert)>;
using TSslHandshakeDoneEvent =
    std::function<void(TCustomFtpCli* sender, quint16 errCode, const TX509Base& peerCert, bool& disconnect)>;
using TSslCliGetSession = std::function<void(TCustomFtpCli* sender, QByteArray& session, bool& freeSession)>;
using TSslCliNewSession =
    std::function<void(TCustomFtpCli* sender, const QByteArray& session, bool wasReused, bool& incRefCount)>;
// The server asks for a client certificate. A certificate given together
// with its private key is sent (also on the data connections); with none
// the client answers without one.
using TSslCliCertRequest = std::function<void(TCustomFtpCli* sender, QSslCertificate& cert, QSslKey& key)>;

// A server certificate that the store of known certificates does not hold
// for the server, or that differs from the stored one.
struct TSslCertificateCheck {
    QString ItemName; // "host:port"
    TX509Base Cert;
    CertificateState State = CertificateState::New;
    QString StoredFingerprint; // empty for a new server
};
// Asked for a changed certificate; Accept true takes the new one (the
// client then stores it). Without a handler a changed certificate is refused.
using TSslCertificateCheckEvent =
    std::function<void(TCustomFtpCli* sender, const TSslCertificateCheck& check, bool& accept)>;

// The text of a failed TLS handshake (control or data connection), without
// the reply code the client records for its callers.
QString HandshakeFailureText(int error, const QString& message);

class TSslFtpClient : public TFtpClient {
    Q_OBJECT
public:
    explicit TSslFtpClient(QObject* parent = nullptr);

    QString ProtLevel() const { return protLevel_; }
    // Only "P" or "C"; anything else raises FtpException and keeps the old value.
    void SetProtLevel(const QString& level);
    qint32 PBSZSize = 0;

    // The TLS settings (not owned; null: the defaults of TSslContext).
    TSslContext* SSLContext() const { return sslContext_; }
    void SetSSLContext(TSslContext* context) { sslContext_ = context; }
    // Host names the certificate may be issued for besides HostName.
    QStringList SslAcceptableHosts;

    // Known server certificates (not owned; null: fingerprints are not kept
    // or compared). A server's first certificate is stored; a changed one
    // goes to OnSslCertificateCheck.
    KnownCertificates* SslCertificateStore = nullptr;
    // An unattended connection (the scheduler) asks nothing: it refuses a
    // changed certificate and the certificate of a server it does not know.
    bool SslUnattended = false;

    // The protection level of the last PROT command (empty after OpenAsync) and
    // whether the data connections are to use TLS.
    QString ProtLevelSent() const { return protLevelSent_; }
    bool DataTls() const { return dataTls_; }
    // The certificate the control connection accepted (null before).
    // The certificate of the control connection's TLS (null without TLS).
    const TX509Base& ServerCertificate() const;
    // The control connection runs TLS.
    bool ControlTls() const;

    TSslVerifyPeerEvent OnSslVerifyPeer;
    TSslCliGetSession OnSslCliGetSession;
    TSslCliNewSession OnSslCliNewSession;
    TSslHandshakeDoneEvent OnSslHandshakeDone;
    TSslCliCertRequest OnSslCliCertRequest;
    TSslCertificateCheckEvent OnSslCertificateCheck;

    void OpenAsync() override;
    void AuthAsync() override;
    void PbszAsync() override;
    void ProtAsync() override;
    void CccAsync() override;
    void AbortAsync() override;

protected:
    void DoSetSslType(TFtpCliSslType value) override;
    void ControlSocketSessionConnected(int error) override;
    void ProtDone();
    void AuthDone();
    void CccDone();
    // The end of the TLS shutdown after CCC: 0, or the error that ended it.
    void ControlSocketSslShutdownCompleted(int error);

    // TLS on the control connection.
    FtpSslSocket* ControlTlsSocket() const;
    bool StartControlTls(); // false: 701 reported
    void ControlTlsVerify();
    void SslHandshakeDone(int error, const QString& message);
    // The verify event and the fingerprint check for a certificate of this
    // server; false refuses it (with the reason in *reason).
    bool CheckPeer(const TX509Base& cert, QString* reason);
    bool CheckFingerprint(const TX509Base& cert, QString* reason);
    // TLS on the data connections (our side the TLS client, resuming the
    // control connection's session).
    FtpSslSocket* DataTlsSocket() const;
    void DataConnectionUp() override;
    QString DataEndFault() const override;
    bool PlainDataConnections() const override { return !dataTls_; }
    void DataTlsVerify();
    void DataHandshakeDone(int error, const QString& message);
    void TriggerSslVerifyPeer(qint32& ok, const TX509Base& cert);
    void TriggerSslCliGetSession(QByteArray& session, bool& freeSession);
    void TriggerSslCliNewSession(const QByteArray& session, bool wasReused, bool& incRefCount);
    void TriggerSslCliCertRequest(QSslCertificate& cert, QSslKey& key);

private:
    void setDataTls(bool on);

    QString protLevel_ = QStringLiteral("C");
    QString protLevelSent_;
    bool dataTls_ = false;
    bool renegotiationPending_ = false;
    // The handshake ends because this client refused the certificate (not
    // because TLS failed).
    bool peerRefused_ = false;
    TSslContext* sslContext_ = nullptr;
    // Made only for a TLS session: an empty certificate already loads the
    // TLS layer, which a plain session never needs.
    std::unique_ptr<TX509Base> serverCert_;
    std::unique_ptr<TX509Base> pendingCert_;
    bool sslShutdownPending_ = false;
    // The client certificate the request handler gave on this connection.
    QSslCertificate clientCert_;
    QSslKey clientKey_;
};
