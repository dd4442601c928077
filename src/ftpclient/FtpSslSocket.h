#pragma once
// A socket of the FTP client that can switch TLS on for its open
// connection; our side is always the TLS client. Every handshake stops at
// the certificate check (OnTlsVerify, called from a queued call, never
// inside a socket signal) until AcceptPeer or RefusePeer is called; its end
// is reported once through OnTlsHandshakeDone.
//
// With OwnTls the TLS of a connection is our own (TlsEngine over the plain
// connection) instead of Qt's: it can end while the connection stays open
// (StartTlsShutdown), and it reports the server's request for a client
// certificate. The control connection uses it.

#include "ftpclient/FtpSocket.h"

#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>

#include <memory>

class TlsEngine;

class FtpSslSocket : public FtpSocket {
    Q_OBJECT
public:
    explicit FtpSslSocket(QObject* parent = nullptr);
    ~FtpSslSocket() override;

    // Starts the client handshake on the open connection, verifying against
    // peerName. Raises SocketException when it cannot start.
    void StartTls(const QSslConfiguration& conf, const QString& peerName);
    // TLS was switched on for the current connection (handshake running or done).
    bool TlsOn() const;
    // The handshake of the current connection succeeded.
    bool Encrypted() const;
    QSslSocket* SslSocket() const;
    // The current connection's TLS configuration (with its session ticket;
    // after a TLS shutdown, the session the connection had).
    QSslConfiguration SslConfiguration() const;
    // The connection has a TLS session to resume elsewhere (also after its
    // TLS ended).
    bool HasTlsSession() const;
    // The cipher of the current connection's TLS (empty without).
    QString CipherName() const;
    QString PeerVerifyName() const { return peerName_; }
    QList<QSslCertificate> PeerCertificateChain() const;

    // The handshake waits at the certificate check until one of these.
    void AcceptPeer();
    void RefusePeer(int error, const QString& message);

    // Connections made while this is set stay plain sockets: TLS cannot be
    // switched on for them, and they spare the TLS layer's work on every
    // connection (the data connections of a session without PROT P).
    bool PlainConnections = false;

    // Connections made while this is set run our own TLS (see above).
    bool OwnTls = false;
    // Ends TLS on the connection in both directions and keeps it open; the
    // end is reported through OnTlsShutdownDone (0 or the error). Raises
    // SocketException when the connection runs no TLS of our own.
    void StartTlsShutdown();
    // A shutdown was started and has not ended yet.
    bool TlsShutdownPending() const;
    // The current or last connection ran Qt's TLS, and the peer ended it
    // without its TLS close (close_notify): what came may have been cut
    // short by anyone on the way. False while it is open and after our own
    // close.
    bool TlsCloseMissing() const { return tlsEnded_ && !tlsCloseSeen_; }

    std::function<void()> OnTlsVerify;
    std::function<void(int error)> OnTlsShutdownDone;
    // The server asks for a client certificate (our own TLS only): a
    // certificate given with its private key is sent.
    std::function<void(QSslCertificate& cert, QSslKey& key)> OnTlsCertificateRequest;
    // error 0: success; else the verify result of a refused certificate or
    // 1 for any other failure, with Qt's or the refusal's message.
    std::function<void(int error, const QString& message)> OnTlsHandshakeDone;

protected:
    QTcpSocket* CreateTcpSocket() override;
    bool Layered() const override;
    void LayerIncoming(const QByteArray& raw) override;
    qint64 LayerAvailable() const override;
    qint64 LayerRead(char* buffer, qint64 maxLen) override;
    qint64 LayerWrite(const char* data, qint64 length) override;
    void LayerClosing() override;
    void LayerConnectionClosed(int error) override;

private:
    void reportDone(QObject* s, int error, const QString& message);
    void queueCheck(QObject* s);
    void startOwnTls(const QSslConfiguration& conf, const QString& peerName);
    void retireEngine();

    std::unique_ptr<TlsEngine> engine_;
    QTcpSocket* engineSocket_ = nullptr; // the connection the engine belongs to
    QSslConfiguration ownConf_;

    QString peerName_;
    bool waitingForCheck_ = false;
    bool reported_ = true;
    bool resumeQueued_ = false; // the socket queued a resume of its handshake
    bool handshakeWatch_ = false; // the end is watched only while the handshake runs
    bool tlsEnded_ = false;     // the peer ended the connection's TLS stream
    bool tlsCloseSeen_ = false; // ... with its TLS close
};
