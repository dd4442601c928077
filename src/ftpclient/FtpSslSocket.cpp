#include "ftpclient/FtpSslSocket.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

FtpSslSocket::FtpSslSocket(QObject* parent) : FtpSocket(parent) {}

QTcpSocket* FtpSslSocket::CreateTcpSocket()
{
    if (PlainConnections)
        return FtpSocket::CreateTcpSocket();
    auto* s = new QSslSocket(this);
    waitingForCheck_ = false;
    reported_ = true;
    resumeQueued_ = false;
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
        waitingForCheck_ = true;
        QPointer<QSslSocket> guard = s;
        QTimer::singleShot(0, this, [this, guard] {
            if (!guard || guard != SslSocket() || !waitingForCheck_)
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
            QPointer<QSslSocket> guard = s;
            QTimer::singleShot(0, this, [guard] {
                if (guard && guard->state() != QAbstractSocket::UnconnectedState)
                    guard->disconnectFromHost();
            });
        }
    });
    return s;
}

QSslSocket* FtpSslSocket::SslSocket() const
{
    return qobject_cast<QSslSocket*>(TcpSocket());
}

bool FtpSslSocket::TlsOn() const
{
    const QSslSocket* s = SslSocket();
    return s && s->mode() != QSslSocket::UnencryptedMode;
}

bool FtpSslSocket::Encrypted() const
{
    const QSslSocket* s = SslSocket();
    return s && s->isEncrypted();
}

QSslConfiguration FtpSslSocket::SslConfiguration() const
{
    const QSslSocket* s = SslSocket();
    return s ? s->sslConfiguration() : QSslConfiguration();
}

QList<QSslCertificate> FtpSslSocket::PeerCertificateChain() const
{
    const QSslSocket* s = SslSocket();
    return s ? s->peerCertificateChain() : QList<QSslCertificate>();
}

void FtpSslSocket::StartTls(const QSslConfiguration& conf, const QString& peerName)
{
    QSslSocket* s = SslSocket();
    if (!IsConnected())
        throw SocketException(QStringLiteral("TLS: socket not connected"));
    if (!s)
        throw SocketException(QStringLiteral("TLS: the connection was opened without TLS"));
    if (s->mode() != QSslSocket::UnencryptedMode)
        throw SocketException(QStringLiteral("TLS already started on this connection"));
    if (!QSslSocket::supportsSsl())
        throw SocketException(QStringLiteral("TLS library not available: ") + QSslSocket::sslLibraryVersionString());
    peerName_ = peerName;
    s->setSslConfiguration(conf);
    s->setPeerVerifyName(peerName);
    s->setPauseMode(QAbstractSocket::PauseOnSslErrors);
    reported_ = false;
    waitingForCheck_ = false;
    s->startClientEncryption();
}

void FtpSslSocket::AcceptPeer()
{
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
    QSslSocket* s = SslSocket();
    if (!s || !waitingForCheck_)
        return;
    waitingForCheck_ = false;
    reportDone(s, error ? error : 1, message);
}

void FtpSslSocket::reportDone(QSslSocket* s, int error, const QString& message)
{
    if (s != SslSocket() || reported_)
        return;
    reported_ = true;
    waitingForCheck_ = false;
    if (OnTlsHandshakeDone)
        OnTlsHandshakeDone(error, message);
    // A failed handshake leaves nothing usable: the owner closes the
    // connection in its handler; when it did not, it goes now.
    if (error && SslSocket() == s)
        Abort(error);
}
