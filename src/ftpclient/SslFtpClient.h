#pragma once
// The FTP client with FTPS (explicit and implicit TLS, protected data connections).

#include "ftpclient/FtpClient.h"

#include <QByteArray>
#include <QSslCertificate>
#include <QStringList>

class TSslFtpClient;
using TSslVerifyPeerEvent = std::function<void(TCustomFtpCli* sender, qint32& ok, const QSslCertificate& cert)>;
using TSslHandshakeDoneEvent =
    std::function<void(TCustomFtpCli* sender, quint16 errCode, const QSslCertificate& peerCert, bool& disconnect)>;
using TSslCliGetSession = std::function<void(TCustomFtpCli* sender, QByteArray& session, bool& freeSession)>;
using TSslCliNewSession =
    std::function<void(TCustomFtpCli* sender, const QByteArray& session, bool wasReused, bool& incRefCount)>;
using TSslCliCertRequest = std::function<void(TCustomFtpCli* sender, QSslCertificate& cert)>;

class TSslFtpClient : public TFtpClient {
    Q_OBJECT
public:
    explicit TSslFtpClient(QObject* parent = nullptr);

    QString ProtLevel() const { return protLevel_; }
    // Only "P" or "C"; anything else raises FtpException and keeps the old value.
    void SetProtLevel(const QString& level);
    qint32 PBSZSize = 0;
    QStringList SslAcceptableHosts;

    // The protection level of the last PROT command (empty after OpenAsync) and
    // whether the data connections are to use TLS.
    QString ProtLevelSent() const { return protLevelSent_; }
    bool DataTls() const { return dataTls_; }

    TSslVerifyPeerEvent OnSslVerifyPeer;
    TSslCliGetSession OnSslCliGetSession;
    TSslCliNewSession OnSslCliNewSession;
    TSslHandshakeDoneEvent OnSslHandshakeDone;
    TSslCliCertRequest OnSslCliCertRequest;

    void OpenAsync() override;
    void AuthAsync() override;
    void PbszAsync() override;
    void ProtAsync() override;
    void CccAsync() override;

protected:
    void DoSetSslType(TFtpCliSslType value) override;
    void ControlSocketSessionConnected(int error) override;
    void ProtDone();
    void TlsNotAvailable(TFtpRequest request, TFtpFct step, const QString& what);

private:
    QString protLevel_ = QStringLiteral("C");
    QString protLevelSent_;
    bool dataTls_ = false;
};
