#pragma once
// A TLS client session of our own over bytes the caller carries: OpenSSL
// over a pair of memory buffers. The control connection runs its TLS
// through it, because FTP can end TLS there and keep talking in the clear
// on the same connection (CCC), which Qt's TLS socket cannot do.
//
// The caller hands in what arrives from the connection (Feed) and sends
// what OnOutput gives it. After the handshake the peer's certificate chain
// is there to be checked; the engine itself verifies nothing. After a
// two-way shutdown (StartShutdown) the engine passes bytes through
// unchanged, the bytes that followed the peer's TLS close first.

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QStringList>

#include <functional>

struct ssl_st;
struct ssl_ctx_st;
struct ssl_session_st;
struct bio_st;
struct x509_st;
struct evp_pkey_st;

class TlsEngine {
public:
    enum class Phase { Idle, Handshake, Established, ShuttingDown, Ended, Failed };

    struct Settings {
        QString PeerName;          // sent as the server name unless it is an address
        QStringList Ciphers;       // OpenSSL names; TLS 1.3 suites ("TLS_...") among them
        bool Tls12OrLater = true;  // else TLS 1.0 and later
        QSslCertificate LocalCertificate; // sent when the server asks and both are set
        QSslKey PrivateKey;
    };

    TlsEngine();
    ~TlsEngine();
    TlsEngine(const TlsEngine&) = delete;
    TlsEngine& operator=(const TlsEngine&) = delete;

    // Bytes to go onto the connection.
    std::function<void(const QByteArray& raw)> OnOutput;
    // The handshake ended well; the chain is there.
    std::function<void()> OnHandshakeDone;
    // The handshake or a record failed; nothing of the session is usable.
    std::function<void(const QString& message)> OnFailure;
    // The server asks for a client certificate: the handler may give one
    // with its private key (both set: sent; else the client sends none).
    std::function<void(QSslCertificate& cert, QSslKey& key)> OnCertificateRequest;
    // The two-way shutdown ended: 0, or the error that ended it.
    std::function<void(int error)> OnShutdownDone;

    // Starts the client handshake; false with the reason in *error.
    bool Start(const Settings& settings, QString* error);
    // Bytes that came from the connection.
    void Feed(const QByteArray& raw);
    // Plain bytes for the user.
    qint64 Available() const { return plain_.size() - plainPos_; }
    qint64 Read(char* buffer, qint64 maxLen);
    // Plain bytes of the user; false when the session cannot take them.
    bool Write(const char* data, qint64 length);
    // Sends our TLS close and waits for the peer's; the connection then
    // carries plain bytes. False when there is no session to end.
    bool StartShutdown();
    // Sends our TLS close before the connection closes (no waiting).
    void CloseNotify();
    // The connection ended: a shutdown still waiting fails.
    void ConnectionClosed(int error);

    Phase State() const { return phase_; }
    QList<QSslCertificate> PeerChain() const;
    // The session to resume on other connections (OpenSSL's DER form, as
    // Qt keeps it in a configuration's session ticket); the newest ticket
    // the server sent.
    QByteArray Session() const { return session_; }
    QString CipherName() const;

private:
    static int newSession(ssl_st* ssl, ssl_session_st* session);
    static int clientCertificate(ssl_st* ssl, x509_st** x509, evp_pkey_st** pkey);
    void pump();
    void flushOutput();
    void fail(const QString& message);
    void finishShutdown(int error);
    static QString lastError(const QString& fallback);

    ssl_ctx_st* ctx_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bio_st* in_ = nullptr;  // what arrived, owned by ssl_
    bio_st* out_ = nullptr; // what goes out, owned by ssl_
    Phase phase_ = Phase::Idle;
    bool peerClosed_ = false; // the peer's TLS close arrived
    bool pumping_ = false;
    QByteArray plain_;
    qsizetype plainPos_ = 0;
    QByteArray held_; // bytes after the peer's TLS close, before our shutdown
    QByteArray session_;
    Settings settings_;
};
