// The data connection's own ways in: a connect through the system's calls
// (handed to Qt's layer once it is up, unless the connection stays direct),
// and in active mode the listening socket that takes the server's
// connection. The server may connect as soon as it has the port, before the
// transfer command goes out, or after it: a connection that arrives waits
// as a plain descriptor until it is taken or refused, so that it is the
// next transfer's whichever came first.
#include "ftpclient/FtpSocket.h"

#include "ftpclient/SocketCalls.h"

#include <QHostAddress>
#include <QPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The system's form of an address and port; 0 when the address has none.
socklen_t toSockaddr(const QHostAddress& address, int port, sockaddr_storage& out)
{
    std::memset(&out, 0, sizeof out);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        in->sin_port = htons(quint16(port));
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(quint16(port));
        const Q_IPV6ADDR bytes = address.toIPv6Address();
        std::memcpy(&in6->sin6_addr, bytes.c, sizeof bytes.c);
        in6->sin6_scope_id = address.scopeId().toUInt();
        return sizeof(sockaddr_in6);
    }
    return 0;
}

} // namespace

void FtpSocket::connectDirect(const QHostAddress& target, int port)
{
    dropSocket();
    sockaddr_storage remote;
    const socklen_t remoteLen = toSockaddr(target, port, remote);
    if (remoteLen == 0)
        throw SocketException(QStringLiteral("Cannot convert address '%1'").arg(Addr));
    const int fd = ::socket(remote.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw SocketException(QStringLiteral("Cannot create a socket: ") + WSocketErrorDesc(sockerr::fromErrno(errno)));
    if (!LocalAddr.isEmpty() && LocalAddr != QLatin1String("0.0.0.0")) {
        QHostAddress local;
        sockaddr_storage own;
        const socklen_t ownLen = local.setAddress(LocalAddr) ? toSockaddr(local, 0, own) : 0;
        if (ownLen == 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&own), ownLen) != 0) {
            ::close(fd);
            throw SocketException(QStringLiteral("Cannot bind to local address '%1'").arg(LocalAddr));
        }
    }
    ensureDirectWatch();
    closeError_ = 0;
    closeFired_ = false;
    ++session_;
    fd_ = fd;
    readNote_->setSocket(fd);
    writeNote_->setSocket(fd);
    state_ = SocketState::Connecting;
    debugLog(QStringLiteral("Connecting to %1:%2").arg(Addr).arg(port));
    int err = 0;
    while (::connect(fd, reinterpret_cast<sockaddr*>(&remote), remoteLen) != 0) {
        err = errno;
        if (err != EINTR)
            break;
    }
    if (err != 0 && err != EINPROGRESS) {
        // Reported as Qt's layer reports it: after the caller's handler.
        const quint64 session = session_;
        const int code = sockerr::fromErrno(err);
        QTimer::singleShot(0, this, [this, session, code] {
            if (session != session_ || state_ != SocketState::Connecting)
                return;
            debugLog(QStringLiteral("Connect failed: %1").arg(WSocketErrorDesc(code)));
            failConnect(code);
        });
        return;
    }
    // A near server has answered already; the end of the connect is then
    // taken at the next pass without watching the socket for it.
    pollfd ready{fd, POLLOUT, 0};
    if (err == 0 || ::poll(&ready, 1, 0) > 0)
        directTimer_->start();
    else
        writeNote_->setEnabled(true);
}

void FtpSocket::directConnectDone()
{
    directTimer_->stop();
    writeNote_->setEnabled(false);
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
        err = errno;
    if (err != 0) {
        const int code = sockerr::fromErrno(err);
        debugLog(QStringLiteral("Connect failed: %1").arg(WSocketErrorDesc(code)));
        failConnect(code);
        return;
    }
    if (!Direct) {
        handToQt();
        return;
    }
    // The read watch starts with CheckPeerClosed: an upload's connection
    // carries nothing our way but the close.
    state_ = SocketState::Connected;
    reportConnected(0);
}

// The connection the system's calls made goes on in Qt's layer.
void FtpSocket::handToQt()
{
    const int fd = fd_;
    readNote_->setEnabled(false);
    writeNote_->setEnabled(false);
    directTimer_->stop();
    fd_ = -1;
    QTcpSocket* s = CreateTcpSocket();
    if (!s->setSocketDescriptor(fd)) {
        const int code = sockerr::fromQt(s->error());
        ::close(fd);
        delete s;
        debugLog(QStringLiteral("Connect failed: %1").arg(WSocketErrorDesc(code)));
        failConnect(code ? code : sockerr::WSAENOTCONN);
        return;
    }
    socket_ = s;
    attach(s);
    state_ = SocketState::Connected;
    reportConnected(0);
}

bool FtpSocket::ConnectNow()
{
    if (fd_ < 0 || state_ != SocketState::Connecting || !directTimer_->isActive())
        return false;
    directConnectDone();
    return true;
}

int FtpSocket::Listen(const QString& localAddr, quint16 port)
{
    StopListening();
    auto* server = new QTcpServer(this);
    QHostAddress address;
    if (localAddr.isEmpty() || !address.setAddress(localAddr))
        address = QHostAddress(QHostAddress::AnyIPv4);
    if (!server->listen(address, port)) {
        const int error = server->serverError() == QAbstractSocket::AddressInUseError
                              ? sockerr::WSAEADDRINUSE
                              : sockerr::fromQt(server->serverError());
        delete server;
        return error ? error : sockerr::WSAEADDRINUSE;
    }
    // Connections are taken here rather than by the server object, which
    // drops the peer's address: one that the peer reset before it was taken
    // has none left to read, and only the address tells whether it came
    // from the server.
    server->pauseAccepting();
    incomingNote_ = new QSocketNotifier(server->socketDescriptor(), QSocketNotifier::Read, server);
    connect(incomingNote_, &QSocketNotifier::activated, this, [this] { acceptIncoming(); });
    listener_ = server;
    debugLog(QStringLiteral("Listening on %1:%2").arg(address.toString()).arg(server->serverPort()));
    return 0;
}

bool FtpSocket::IsListening() const
{
    return listener_ && listener_->isListening();
}

quint16 FtpSocket::ListenPort() const
{
    return listener_ ? listener_->serverPort() : 0;
}

void FtpSocket::StopListening()
{
    clearPending();
    if (incomingNote_) {
        // Possibly inside its own signal: it goes with the listener.
        incomingNote_->setEnabled(false);
        incomingNote_ = nullptr;
    }
    if (listener_) {
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
}

void FtpSocket::acceptIncoming()
{
    if (!listener_)
        return;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    int fd = -1;
    do
        fd = ::accept4(int(listener_->socketDescriptor()), reinterpret_cast<sockaddr*>(&peer), &length,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd >= 0)
        onIncoming(fd, QHostAddress(reinterpret_cast<const sockaddr*>(&peer)));
}

void FtpSocket::onIncoming(int descriptor, const QHostAddress& peer)
{
    if (pendingFd_ >= 0 || pendingError_ != 0 || state_ != SocketState::Closed) {
        ::close(descriptor);
        return;
    }
    // A connection the peer reset before it was taken has an error pending
    // and no peer left: it carries nothing, and its error is all it brings.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        error = errno;
    if (error == 0 && socketcalls::addressText(descriptor, true).isEmpty())
        error = ECONNRESET;
    if (error != 0) {
        ::close(descriptor);
        pendingError_ = sockerr::fromErrno(error);
        debugLog(QStringLiteral("Connection from %1 arrived ended already: %2").arg(peer.toString(), WSocketErrorDesc(pendingError_)));
    } else {
        pendingFd_ = descriptor;
    }
    pendingPeer_ = peer.toString();
    guarded([&] {
        if (OnSessionAvailable)
            OnSessionAvailable(0);
    });
}

QString FtpSocket::PendingPeerAddr() const
{
    return pendingFd_ >= 0 || pendingError_ != 0 ? pendingPeer_ : QString();
}

int FtpSocket::PendingError() const
{
    // A connection that waits may have been reset since it arrived.
    if (pendingError_ == 0 && pendingFd_ >= 0)
        return socketcalls::connectionFault(pendingFd_);
    return pendingError_;
}

bool FtpSocket::OfferPending()
{
    if (pendingFd_ < 0 && pendingError_ == 0)
        return false;
    guarded([&] {
        if (OnSessionAvailable)
            OnSessionAvailable(0);
    });
    return true;
}

void FtpSocket::clearPending()
{
    pendingError_ = 0;
    pendingPeer_.clear();
    if (pendingFd_ >= 0)
        ::close(pendingFd_);
    pendingFd_ = -1;
}

bool FtpSocket::AcceptPending()
{
    if (pendingFd_ < 0)
        return false;
    QTcpSocket* taken = CreateTcpSocket();
    if (!taken->setSocketDescriptor(pendingFd_)) {
        delete taken;
        clearPending(); // dropped; the listening goes on
        return false;
    }
    pendingFd_ = -1;
    dropSocket();
    socket_ = taken;
    StopListening();
    attach(socket_);
    state_ = SocketState::Connected;
    debugLog(QStringLiteral("Accepted data connection from %1").arg(socket_->peerAddress().toString()));
    // What arrived (or a close) before the connection was taken.
    QPointer<QTcpSocket> s = socket_;
    QTimer::singleShot(0, this, [this, s] {
        if (!s || s != socket_)
            return;
        if (s->bytesAvailable() > 0)
            onReadyRead();
        if (s == socket_ && s->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    return true;
}

void FtpSocket::RejectPending()
{
    if (pendingFd_ >= 0)
        debugLog(QStringLiteral("Refused data connection from %1").arg(pendingPeer_));
    clearPending();
}
