#pragma once
// A socket of the FTP client that can switch TLS on for its open
// connection; our side is always the TLS client. Every handshake stops at
// the certificate check (OnTlsVerify, called from a queued call, never
// inside a socket signal) until AcceptPeer or RefusePeer is called; its end
// is reported once through OnTlsHandshakeDone.

#include "ftpclient/FtpSocket.h"

#include <QSslConfiguration>
#include <QSslSocket>

class FtpSslSocket : public FtpSocket {
    Q_OBJECT
public:
    explicit FtpSslSocket(QObject* parent = nullptr);

    // Starts the client handshake on the open connection, verifying against
    // peerName. Raises SocketException when it cannot start.
    void StartTls(const QSslConfiguration& conf, const QString& peerName);
    // TLS was switched on for the current connection (handshake running or done).
    bool TlsOn() const;
    // The handshake of the current connection succeeded.
    bool Encrypted() const;
    QSslSocket* SslSocket() const;
    // The current connection's TLS configuration (with its session ticket).
    QSslConfiguration SslConfiguration() const;
    QString PeerVerifyName() const { return peerName_; }
    QList<QSslCertificate> PeerCertificateChain() const;

    // The handshake waits at the certificate check until one of these.
    void AcceptPeer();
    void RefusePeer(int error, const QString& message);

    // Connections made while this is set stay plain sockets: TLS cannot be
    // switched on for them, and they spare the TLS layer's work on every
    // connection (the data connections of a session without PROT P).
    bool PlainConnections = false;

    std::function<void()> OnTlsVerify;
    // error 0: success; else the verify result of a refused certificate or
    // 1 for any other failure, with Qt's or the refusal's message.
    std::function<void(int error, const QString& message)> OnTlsHandshakeDone;

protected:
    QTcpSocket* CreateTcpSocket() override;

private:
    void reportDone(QSslSocket* s, int error, const QString& message);

    QString peerName_;
    bool waitingForCheck_ = false;
    bool reported_ = true;
    bool resumeQueued_ = false; // the socket queued a resume of its handshake
};
