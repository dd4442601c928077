#include "ftpclient/FtpSslSocket.h"

#include "ftpclient/TlsEngine.h"
#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSslCipher>
#include <QTimer>

FtpSslSocket::FtpSslSocket(QObject* parent) : FtpSocket(parent) {}

FtpSslSocket::~FtpSslSocket() = default;

// The engine of an earlier connection may still be on the stack (a
// handler of its own closed the connection): it goes at the next pass.
void FtpSslSocket::retireEngine()
{
    if (!engine_)
        return;
    TlsEngine* old = engine_.release();
    old->OnOutput = nullptr;
    old->OnHandshakeDone = nullptr;
    old->OnFailure = nullptr;
    old->OnCertificateRequest = nullptr;
    old->OnShutdownDone = nullptr;
    engineSocket_ = nullptr;
    QTimer::singleShot(0, [old] { delete old; });
}

QTcpSocket* FtpSslSocket::CreateTcpSocket()
{
    retireEngine();
    waitingForCheck_ = false;
    reported_ = true;
    resumeQueued_ = false;
    tlsEnded_ = false;
    tlsCloseSeen_ = false;
    if (PlainConnections || OwnTls)
        return FtpSocket::CreateTcpSocket();
    auto* s = new QSslSocket(this);
    // Connected before the base class connects its own handlers, so that a
    // failed handshake is reported before the base reports the close.
    connect(s, &QSslSocket::encrypted, this, [this, s] { reportDone(s, 0, QString()); });
    // Once closed, the socket's TLS session is gone; a resume it queued
    // after the certificate check and has not run yet (the handshake can
    // end before it does) would work on that freed session.
    connect(s, &QAbstractSocket::disconnected, this, [this, s] {
        if (resumeQueued_ && s == SslSocket())
            QCoreApplication::removePostedEvents(s, QEvent::MetaCall);
    });
    connect(s, &QSslSocket::sslErrors, this, [this, s](const QList<QSslError>&) {
        if (s != SslSocket() || reported_)
            return;
        queueCheck(s);
    });
    connect(s, &QAbstractSocket::errorOccurred, this, [this, s](QAbstractSocket::SocketError e) {
        if (s != SslSocket())
            return;
        if (!reported_) {
            reportDone(s, 1, s->errorString());
            return;
        }
        // At the end of a TLS download Qt reports the close as an error and
        // never leaves the connected state: close our side, after which the
        // base class reads what is buffered and reports the close.
        if (e == QAbstractSocket::RemoteHostClosedError && s->isEncrypted()) {
            // The peer's TLS close and a bare end of the connection (a
            // close or a reset below TLS) come as the same error; only
            // Qt's text for it tells them apart.
            if (!tlsEnded_) {
                tlsEnded_ = true;
                tlsCloseSeen_ = s->errorString() == QSslSocket::tr("The TLS/SSL connection has been closed");
            }
            QPointer<QSslSocket> guard = s;
            QTimer::singleShot(0, this, [guard] {
                if (guard && guard->state() != QAbstractSocket::UnconnectedState)
                    guard->disconnectFromHost();
            });
        }
    });
    return s;
}

// The handshake stops at the certificate check, which runs from a queued
// call, never inside a socket signal.
void FtpSslSocket::queueCheck(QObject* s)
{
    waitingForCheck_ = true;
    QPointer<QObject> guard = s;
    QTimer::singleShot(0, this, [this, guard] {
        if (!guard || guard != TcpSocket() || !waitingForCheck_)
            return;
        if (OnTlsVerify) {
            try {
                OnTlsVerify();
                return;
            } catch (const std::exception& e) {
                RefusePeer(1, QString::fromLocal8Bit(e.what()));
                return;
            }
        }
        RefusePeer(1, QStringLiteral("certificate not checked"));
    });
}

QSslSocket* FtpSslSocket::SslSocket() const
{
    return qobject_cast<QSslSocket*>(TcpSocket());
}

bool FtpSslSocket::Layered() const
{
    return engine_ && engineSocket_ && engineSocket_ == TcpSocket();
}

bool FtpSslSocket::TlsOn() const
{
    if (Layered()) {
        const TlsEngine::Phase phase = engine_->State();
        return phase == TlsEngine::Phase::Handshake || phase == TlsEngine::Phase::Established
               || phase == TlsEngine::Phase::ShuttingDown;
    }
    const QSslSocket* s = SslSocket();
    return s && s->mode() != QSslSocket::UnencryptedMode;
}

bool FtpSslSocket::Encrypted() const
{
    if (Layered())
        return engine_->State() == TlsEngine::Phase::Established && reported_ && !waitingForCheck_;
    const QSslSocket* s = SslSocket();
    return s && s->isEncrypted();
}

QSslConfiguration FtpSslSocket::SslConfiguration() const
{
    if (Layered()) {
        QSslConfiguration conf = ownConf_;
        conf.setSessionTicket(engine_->Session());
        return conf;
    }
    const QSslSocket* s = SslSocket();
    return s ? s->sslConfiguration() : QSslConfiguration();
}

bool FtpSslSocket::HasTlsSession() const
{
    if (Layered())
        return !engine_->Session().isEmpty();
    return TlsOn();
}

QString FtpSslSocket::CipherName() const
{
    if (Layered())
        return engine_->CipherName();
    const QSslSocket* s = SslSocket();
    return s && s->isEncrypted() ? s->sessionCipher().name() : QString();
}

QList<QSslCertificate> FtpSslSocket::PeerCertificateChain() const
{
    if (Layered())
        return engine_->PeerChain();
    const QSslSocket* s = SslSocket();
    return s ? s->peerCertificateChain() : QList<QSslCertificate>();
}

void FtpSslSocket::startOwnTls(const QSslConfiguration& conf, const QString& peerName)
{
    if (engine_)
        throw SocketException(QStringLiteral("TLS already started on this connection"));
    TlsEngine::Settings settings;
    settings.PeerName = peerName;
    for (const QSslCipher& cipher : conf.ciphers())
        settings.Ciphers << cipher.name();
    settings.Tls12OrLater = conf.protocol() != QSsl::AnyProtocol;
    settings.LocalCertificate = conf.localCertificate();
    settings.PrivateKey = conf.privateKey();
    peerName_ = peerName;
    ownConf_ = conf;
    engine_ = std::make_unique<TlsEngine>();
    engineSocket_ = TcpSocket();
    TlsEngine* engine = engine_.get();
    QTcpSocket* s = engineSocket_;
    engine->OnOutput = [this](const QByteArray& raw) { WriteRaw(raw); };
    engine->OnHandshakeDone = [this, s] {
        if (!reported_)
            queueCheck(s);
    };
    engine->OnFailure = [this, s](const QString& message) {
        if (!reported_) {
            reportDone(s, 1, message);
            return;
        }
        // A broken record after the handshake leaves nothing usable.
        QTimer::singleShot(0, this, [this, s] {
            if (s == TcpSocket())
                Abort(sockerr::WSAECONNABORTED);
        });
    };
    engine->OnCertificateRequest = [this](QSslCertificate& cert, QSslKey& key) {
        if (OnTlsCertificateRequest)
            OnTlsCertificateRequest(cert, key);
    };
    engine->OnShutdownDone = [this](int error) {
        if (OnTlsShutdownDone)
            OnTlsShutdownDone(error);
    };
    reported_ = false;
    waitingForCheck_ = false;
    QString error;
    if (!engine->Start(settings, &error)) {
        reported_ = true;
        engine_.reset();
        engineSocket_ = nullptr;
        throw SocketException(error);
    }
}

void FtpSslSocket::StartTlsShutdown()
{
    if (!Layered() || engine_->State() != TlsEngine::Phase::Established)
        throw SocketException(QStringLiteral("TLS: no session to shut down"));
    engine_->StartShutdown();
}

bool FtpSslSocket::TlsShutdownPending() const
{
    return Layered() && engine_->State() == TlsEngine::Phase::ShuttingDown;
}

void FtpSslSocket::LayerIncoming(const QByteArray& raw)
{
    engine_->Feed(raw);
}

qint64 FtpSslSocket::LayerAvailable() const
{
    // Nothing of the session is read before its certificate is accepted.
    if (!reported_ || waitingForCheck_)
        return 0;
    return engine_->Available();
}

qint64 FtpSslSocket::LayerRead(char* buffer, qint64 maxLen)
{
    if (!reported_ || waitingForCheck_)
        return 0;
    return engine_->Read(buffer, maxLen);
}

qint64 FtpSslSocket::LayerWrite(const char* data, qint64 length)
{
    if (!reported_ || waitingForCheck_)
        return -1;
    return engine_->Write(data, length) ? length : -1;
}

void FtpSslSocket::LayerClosing()
{
    engine_->CloseNotify();
}

void FtpSslSocket::LayerConnectionClosed(int error)
{
    if (!reported_) {
        // Closed during the handshake or its certificate check.
        waitingForCheck_ = false;
        Q_UNUSED(error);
        reportDone(TcpSocket(), 1, QStringLiteral("connection closed during the TLS handshake"));
        return;
    }
    engine_->ConnectionClosed(error);
}

void FtpSslSocket::StartTls(const QSslConfiguration& conf, const QString& peerName)
{
    QSslSocket* s = SslSocket();
    if (!IsConnected())
        throw SocketException(QStringLiteral("TLS: socket not connected"));
    if (OwnTls) {
        startOwnTls(conf, peerName);
        return;
    }
    if (!s)
        throw SocketException(QStringLiteral("TLS: the connection was opened without TLS"));
    if (s->mode() != QSslSocket::UnencryptedMode)
        throw SocketException(QStringLiteral("TLS already started on this connection"));
    if (!QSslSocket::supportsSsl())
        throw SocketException(QStringLiteral("TLS library not available: ") + QSslSocket::sslLibraryVersionString());
    peerName_ = peerName;
    // While the handshake runs the connection's end is watched, so that a
    // handshake that a reset cut short can say so (ConnectionFault); Qt's
    // layer reads a reset as the peer's close. A download watches its end
    // anyway.
    handshakeWatch_ = !WatchingEnd();
    WatchEnd();
    s->setSslConfiguration(conf);
    s->setPeerVerifyName(peerName);
    s->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    reported_ = false;
    waitingForCheck_ = false;
    s->startClientEncryption();
}

void FtpSslSocket::AcceptPeer()
{
    if (Layered()) {
        if (!waitingForCheck_)
            return;
        waitingForCheck_ = false;
        reportDone(TcpSocket(), 0, QString());
        // What came with the end of the handshake is read now.
        if (Layered() && engine_->Available() > 0)
            OfferData();
        return;
    }
    QSslSocket* s = SslSocket();
    if (!s || !waitingForCheck_)
        return;
    waitingForCheck_ = false;
    s->ignoreSslErrors();
    // Qt resumes the handshake in a call queued for the socket.
    resumeQueued_ = true;
    s->resume();
}

void FtpSslSocket::RefusePeer(int error, const QString& message)
{
    QTcpSocket* s = Layered() ? TcpSocket() : SslSocket();
    if (!s || !waitingForCheck_)
        return;
    waitingForCheck_ = false;
    reportDone(s, error ? error : 1, message);
}

void FtpSslSocket::reportDone(QObject* s, int error, const QString& message)
{
    if (!s || s != TcpSocket() || reported_)
        return;
    reported_ = true;
    waitingForCheck_ = false;
    if (!error && handshakeWatch_)
        StopWatchingEnd();
    handshakeWatch_ = false;
    if (OnTlsHandshakeDone)
        OnTlsHandshakeDone(error, message);
    // A failed handshake leaves nothing usable: the owner closes the
    // connection in its handler; when it did not, it goes now.
    if (error && TcpSocket() == s)
        Abort(error);
}
