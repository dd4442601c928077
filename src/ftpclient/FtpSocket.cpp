#include "ftpclient/FtpSocket.h"

#include "ftpclient/SocketLogger.h"
#include "ftpclient/SocksConnector.h"
#include "platform/SocketErrors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QScopedValueRollback>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <unistd.h>
#include <sys/socket.h>

namespace {

struct ErrorText {
    int code;
    const char* text;
};

constexpr ErrorText errorTexts[] = {
    {0, "Connection closed"},
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Protocol not available"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Address not available"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection on reset"},
    {10053, "Connection aborted"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Cannot send after socket shutdown"},
    {10059, "Too many references"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to host"},
    {10109, "Class type not found"},
    {11001, "Host not found"},
    {11002, "Non-authoritative host not found"},
    {11003, "Non-recoverable error"},
    {11004, "Valid name, no data record of requested type"},
};

int lookupError(QHostInfo::HostInfoError error)
{
    switch (error) {
    case QHostInfo::NoError: return 0;
    case QHostInfo::HostNotFound: return sockerr::WSAHOST_NOT_FOUND;
    default: return sockerr::WSATRY_AGAIN;
    }
}

SocksConnector::Level socksLevel(const QString& level)
{
    if (level.compare(QLatin1String("4A"), Qt::CaseInsensitive) == 0)
        return SocksConnector::Level::Socks4A;
    if (level == QLatin1String("4"))
        return SocksConnector::Level::Socks4;
    return SocksConnector::Level::Socks5;
}

// Closing a socket whose receive queue is not empty makes the kernel send a
// reset, and a reset makes the peer throw away what it has not read yet. A
// TLS server may still send us records (session tickets) while the end of an
// upload is in flight, so the connection is held open by a second descriptor
// until the TLS close has gone out, then only our sending side is shut and we
// read (and drop) what comes until the server closes, or ten seconds passed.
void HoldUntilPeerCloses(QSslSocket* ssl)
{
    const qintptr fd = ssl->socketDescriptor();
    const int held = fd >= 0 ? ::dup(int(fd)) : -1;
    if (held < 0)
        return;
    auto* holder = new QObject;
    auto finish = [holder, held, done = std::make_shared<bool>(false)] {
        if (*done)
            return;
        *done = true;
        ::close(held);
        holder->deleteLater();
    };
    auto* reader = new QSocketNotifier(held, QSocketNotifier::Read, holder);
    reader->setEnabled(false);
    QObject::connect(reader, &QSocketNotifier::activated, holder, [held, finish] {
        char drop[4096];
        for (;;) {
            const ssize_t n = ::recv(held, drop, sizeof drop, MSG_DONTWAIT);
            if (n > 0)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                return;
            finish(); // the peer closed, or the connection failed
            return;
        }
    });
    QObject::connect(ssl, &QAbstractSocket::disconnected, holder, [held, reader] {
        ::shutdown(held, SHUT_WR);
        reader->setEnabled(true);
    });
    QTimer::singleShot(10000, holder, finish);
}

} // namespace

QString WSocketErrorDesc(int code)
{
    QString text = QStringLiteral("Unknown Error");
    bool found = false;
    for (const ErrorText& e : errorTexts)
        if (e.code == code) {
            text = QString::fromLatin1(e.text);
            found = true;
        }
    if (!found && code >= 20000 && code <= 20099) {
        text = SocksConnector::errorText(code);
        if (text.isEmpty())
            text = QStringLiteral("SOCKS error");
    }
    return text + QStringLiteral(" (#") + QString::number(code) + QLatin1Char(')');
}

int WSocketResolvePort(const QString& port)
{
    const QString text = port.trimmed();
    bool ok = false;
    const int number = text.toInt(&ok);
    if (ok)
        return number >= 0 && number <= 65535 ? number : -1;
    if (text.isEmpty())
        return -1;
    if (const servent* s = getservbyname(text.toLatin1().constData(), "tcp"))
        return ntohs(quint16(s->s_port));
    if (text.compare(QLatin1String("ftp"), Qt::CaseInsensitive) == 0)
        return 21;
    return -1;
}

// Hands each incoming connection to its socket, which wraps the descriptor
// in the socket type its factory makes.
class DataListener : public QTcpServer {
public:
    explicit DataListener(FtpSocket* owner) : QTcpServer(owner), owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_->onIncoming(descriptor); }

private:
    FtpSocket* owner_;
};

FtpSocket::FtpSocket(QObject* parent) : QObject(parent) {}

FtpSocket::~FtpSocket()
{
    OnSessionClosed = nullptr;
    OnDataAvailable = nullptr;
    OnDataSent = nullptr;
    OnSessionAvailable = nullptr;
    StopListening();
    dropSocket();
}

QTcpSocket* FtpSocket::CreateTcpSocket()
{
    if (SocketFactory)
        return SocketFactory(this);
    return new QTcpSocket(this);
}

void FtpSocket::debugLog(const QString& msg) const
{
    if (Logger && Logger->CheckLogOptions(TSocketLogger::loWsockInfo))
        Logger->DoLog(TSocketLogger::loWsockInfo, msg);
}

void FtpSocket::guarded(const std::function<void()>& call)
{
    try {
        call();
    } catch (const std::exception& e) {
        bool canClose = true;
        if (OnBgException) {
            try {
                OnBgException(e, canClose);
            } catch (...) {
            }
        }
        if (canClose)
            Abort(sockerr::WSAECONNABORTED);
    } catch (...) {
        Abort(sockerr::WSAECONNABORTED);
    }
}

void FtpSocket::DnsLookup(const QString& hostName)
{
    const quint64 generation = ++lookupGeneration_;
    state_ = SocketState::DnsLookup;
    dnsResult_.clear();
    auto finish = [this, generation](int error, const QString& address) {
        if (generation != lookupGeneration_ || state_ != SocketState::DnsLookup)
            return;
        state_ = SocketState::Closed;
        dnsResult_ = address;
        debugLog(QStringLiteral("DNS lookup done, error %1, address %2").arg(error).arg(address));
        guarded([&] {
            if (OnDnsLookupDone)
                OnDnsLookupDone(error);
        });
    };
    QHostAddress literal;
    if (literal.setAddress(hostName)) {
        QTimer::singleShot(0, this, [finish, literal] { finish(0, literal.toString()); });
        return;
    }
    if (hostName.trimmed().isEmpty()) {
        QTimer::singleShot(0, this, [finish] { finish(sockerr::WSAHOST_NOT_FOUND, QString()); });
        return;
    }
    QHostInfo::lookupHost(hostName, this, [finish](const QHostInfo& info) {
        int error = lookupError(info.error());
        QString address;
        if (!error) {
            // IPv4 first: the data-port commands speak IPv4.
            for (const QHostAddress& a : info.addresses())
                if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                    address = a.toString();
                    break;
                }
            if (address.isEmpty() && !info.addresses().isEmpty())
                address = info.addresses().first().toString();
            if (address.isEmpty())
                error = sockerr::WSANO_DATA;
        }
        finish(error, address);
    });
}

void FtpSocket::Connect()
{
    if (state_ != SocketState::Closed && state_ != SocketState::DnsLookup)
        throw SocketException(QStringLiteral("Connect: socket is already in use"));
    const bool viaSocks = !SocksLevel.isEmpty();
    const int port = WSocketResolvePort(Port);
    if (port < 0)
        throw SocketException(QStringLiteral("Cannot convert port '%1'").arg(Port));
    QHostAddress target;
    if (!target.setAddress(Addr) && !viaSocks)
        throw SocketException(QStringLiteral("Cannot convert address '%1'").arg(Addr));
    int socksPort = 0;
    if (viaSocks) {
        socksPort = WSocketResolvePort(SocksPort);
        if (socksPort < 0)
            throw SocketException(QStringLiteral("Cannot convert SOCKS port '%1'").arg(SocksPort));
        if (SocksServer.trimmed().isEmpty())
            throw SocketException(QStringLiteral("SOCKS server name empty"));
    }
    dropSocket();
    socket_ = CreateTcpSocket();
    if (!LocalAddr.isEmpty() && LocalAddr != QLatin1String("0.0.0.0")) {
        QHostAddress local;
        if (!local.setAddress(LocalAddr) || !socket_->bind(local, 0)) {
            dropSocket();
            throw SocketException(QStringLiteral("Cannot bind to local address '%1'").arg(LocalAddr));
        }
    }
    attach(socket_);
    state_ = SocketState::Connecting;
    if (viaSocks) {
        debugLog(QStringLiteral("Connecting to SOCKS server %1:%2").arg(SocksServer).arg(socksPort));
        socket_->connectToHost(SocksServer, quint16(socksPort));
    } else {
        debugLog(QStringLiteral("Connecting to %1:%2").arg(Addr).arg(port));
        socket_->connectToHost(target, quint16(port));
    }
}

void FtpSocket::attach(QTcpSocket* s)
{
    closeError_ = 0;
    closeFired_ = false;
    ++session_;
    if (readBufferSize_ > 0)
        s->setReadBufferSize(readBufferSize_);
    connect(s, &QTcpSocket::connected, this, [this, s] { if (s == socket_) onConnected(); });
    connect(s, &QTcpSocket::readyRead, this, [this, s] { if (s == socket_) onReadyRead(); });
    connect(s, &QTcpSocket::disconnected, this, [this, s] { if (s == socket_) onDisconnected(); });
    connect(s, &QTcpSocket::errorOccurred, this,
            [this, s](QAbstractSocket::SocketError e) { if (s == socket_) onError(int(e)); });
    connect(s, &QTcpSocket::bytesWritten, this, [this, s](qint64 n) {
        if (s == socket_ && state_ == SocketState::Connected && OnDataSent) {
            QScopedValueRollback reporting(reportingSent_, true);
            guarded([&] { OnDataSent(0, n); });
        }
    });
    if (auto* ssl = qobject_cast<QSslSocket*>(s))
        connect(ssl, &QSslSocket::encryptedBytesWritten, this, [this, s](qint64) {
            if (s == socket_ && state_ == SocketState::Connected && OnDataSent) {
                QScopedValueRollback reporting(reportingSent_, true);
                guarded([&] { OnDataSent(0, 0); });
            }
        });
}

int FtpSocket::Listen(const QString& localAddr, quint16 port)
{
    StopListening();
    auto* server = new DataListener(this);
    server->setMaxPendingConnections(1);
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
    if (pending_) {
        pending_->abort();
        pending_->deleteLater();
        pending_ = nullptr;
    }
    if (listener_) {
        listener_->close();
        listener_->deleteLater();
        listener_ = nullptr;
    }
}

void FtpSocket::onIncoming(qintptr descriptor)
{
    if (pending_ || state_ != SocketState::Closed) {
        ::close(int(descriptor));
        return;
    }
    QTcpSocket* s = CreateTcpSocket();
    if (!s->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete s;
        return;
    }
    pending_ = s;
    guarded([&] {
        if (OnSessionAvailable)
            OnSessionAvailable(0);
    });
}

QString FtpSocket::PendingPeerAddr() const
{
    return pending_ ? pending_->peerAddress().toString() : QString();
}

bool FtpSocket::AcceptPending()
{
    if (!pending_)
        return false;
    dropSocket();
    socket_ = pending_;
    pending_ = nullptr;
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
    if (!pending_)
        return;
    debugLog(QStringLiteral("Refused data connection from %1").arg(pending_->peerAddress().toString()));
    pending_->abort();
    pending_->deleteLater();
    pending_ = nullptr;
}

qint64 FtpSocket::PendingSendBytes() const
{
    if (!socket_)
        return 0;
    qint64 n = socket_->bytesToWrite();
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_)) {
        n += ssl->encryptedBytesToWrite();
        // While the TLS handshake runs nothing has gone out yet: an empty
        // upload must not shut its side down in the middle of it.
        if (ssl->mode() != QSslSocket::UnencryptedMode && !ssl->isEncrypted() && ssl->state() == QAbstractSocket::ConnectedState)
            ++n;
    }
    return n;
}

void FtpSocket::ShutdownSend()
{
    if (!socket_ || state_ != SocketState::Connected)
        return;
    // Over TLS the end of the data is the TLS close, sent after what is pending.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_); ssl && ssl->isEncrypted()) {
        HoldUntilPeerCloses(ssl);
        ssl->disconnectFromHost();
        return;
    }
    socket_->flush();
    const qintptr fd = socket_->socketDescriptor();
    if (fd >= 0)
        ::shutdown(int(fd), SHUT_WR);
}

void FtpSocket::ShutdownBoth()
{
    if (!socket_)
        return;
    const qintptr fd = socket_->socketDescriptor();
    if (fd >= 0)
        ::shutdown(int(fd), SHUT_RDWR);
}

void FtpSocket::SetReadBufferSize(qint64 size)
{
    readBufferSize_ = size;
    if (socket_)
        socket_->setReadBufferSize(size);
}

void FtpSocket::onConnected()
{
    if (state_ != SocketState::Connecting)
        return;
    if (SocksLevel.isEmpty()) {
        state_ = SocketState::Connected;
        guarded([&] {
            if (OnSessionConnected)
                OnSessionConnected(0);
        });
        return;
    }
    state_ = SocketState::SocksHandshake;
    auto* connector = new SocksConnector(this);
    connector_ = connector;
    connect(connector, &SocksConnector::finished, this, [this, connector](int error) {
        connector->deleteLater();
        onSocksFinished(error);
    });
    connector->start(socket_, socksLevel(SocksLevel), Addr, quint16(WSocketResolvePort(Port)), SocksUsercode,
                     SocksPassword, SocksAuthentication == socksAuthenticateUsercode);
}

void FtpSocket::onSocksFinished(int error)
{
    if (state_ != SocketState::SocksHandshake)
        return;
    debugLog(QStringLiteral("SOCKS handshake done, error %1").arg(error));
    if (error) {
        dropSocket();
        state_ = SocketState::Closed;
        closeFired_ = true;
        guarded([&] {
            if (OnSessionConnected)
                OnSessionConnected(error);
        });
        return;
    }
    state_ = SocketState::Connected;
    guarded([&] {
        if (OnSessionConnected)
            OnSessionConnected(0);
    });
    // Bytes that came with the end of the handshake (the server's greeting).
    if (socket_ && state_ == SocketState::Connected && socket_->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { onReadyRead(); });
}

void FtpSocket::onReadyRead()
{
    if (!socket_ || (state_ != SocketState::Connected && state_ != SocketState::Closing) || inDataEvent_)
        return;
    inDataEvent_ = true;
    // Qt signals new data once: keep offering it while the handler takes some.
    while (socket_ && socket_->bytesAvailable() > 0) {
        const qint64 before = socket_->bytesAvailable();
        guarded([&] {
            if (OnDataAvailable)
                OnDataAvailable(0);
        });
        if (!socket_ || socket_->bytesAvailable() >= before)
            break;
    }
    inDataEvent_ = false;
}

void FtpSocket::onError(int qtError)
{
    const auto error = QAbstractSocket::SocketError(qtError);
    if (state_ == SocketState::SocksHandshake)
        return; // the SOCKS handshake reports it
    if (state_ == SocketState::Connecting) {
        const int code = sockerr::fromQt(error);
        debugLog(QStringLiteral("Connect failed: %1").arg(WSocketErrorDesc(code)));
        dropSocket();
        state_ = SocketState::Closed;
        closeFired_ = true;
        guarded([&] {
            if (OnSessionConnected)
                OnSessionConnected(code);
        });
        return;
    }
    if (error != QAbstractSocket::RemoteHostClosedError)
        closeError_ = sockerr::fromQt(error);
    // Qt does not always follow a failure with disconnected().
    QPointer<QTcpSocket> s = socket_;
    QTimer::singleShot(0, this, [this, s] {
        if (s && s == socket_ && s->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
}

void FtpSocket::onDisconnected()
{
    if (closeFired_ || state_ == SocketState::Closed)
        return;
    onReadyRead(); // what arrived before the close is read first
    if (closeFired_)
        return;
    // Reported once the current handler returned, never inside Close().
    closeFired_ = true;
    state_ = SocketState::Closed;
    const int error = closeError_;
    const quint64 session = session_;
    QTimer::singleShot(0, this, [this, error, session] {
        if (session == session_) // not a new connection meanwhile
            fireClosed(error);
    });
}

void FtpSocket::fireClosed(int error)
{
    debugLog(QStringLiteral("Session closed, error %1").arg(error));
    guarded([&] {
        if (OnSessionClosed)
            OnSessionClosed(error);
    });
}

qint64 FtpSocket::Send(const QByteArray& data)
{
    if (!socket_ || state_ != SocketState::Connected)
        return -1;
    const qint64 n = socket_->write(data);
    // A command goes out now, not at the next pass of the event loop.
    socket_->flush();
    return n;
}

qint64 FtpSocket::Send(const char* data, qint64 length)
{
    if (!socket_ || state_ != SocketState::Connected)
        return -1;
    return socket_->write(data, length);
}

void FtpSocket::Flush()
{
    // Inside a progress report Qt reports no further progress: what a flush
    // wrote there would go uncounted. The next pass of the loop writes it.
    if (socket_ && state_ == SocketState::Connected && !reportingSent_)
        socket_->flush();
}

qint64 FtpSocket::Receive(char* buffer, qint64 maxLen)
{
    if (!socket_ || maxLen <= 0)
        return 0;
    const qint64 n = socket_->read(buffer, maxLen);
    return n < 0 ? 0 : n;
}

qint64 FtpSocket::BytesAvailable() const
{
    return socket_ ? socket_->bytesAvailable() : 0;
}

void FtpSocket::Close()
{
    switch (state_) {
    case SocketState::Closed:
    case SocketState::Closing:
        return;
    case SocketState::DnsLookup:
        ++lookupGeneration_;
        state_ = SocketState::Closed;
        return;
    case SocketState::Connecting:
    case SocketState::SocksHandshake:
        Abort();
        return;
    case SocketState::Connected:
        state_ = SocketState::Closing;
        closeError_ = 0;
        socket_->disconnectFromHost();
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
        return;
    }
}

void FtpSocket::Abort(int error)
{
    ++lookupGeneration_;
    const bool wasOpen = socket_ && !closeFired_;
    state_ = SocketState::Closed;
    closeFired_ = true;
    dropSocket();
    if (wasOpen)
        fireClosed(error);
}

void FtpSocket::dropSocket()
{
    if (connector_) {
        connector_->disconnect(this);
        connector_->deleteLater();
        connector_ = nullptr;
    }
    if (!socket_)
        return;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
}

QString FtpSocket::PeerAddr() const
{
    return socket_ ? socket_->peerAddress().toString() : QString();
}

QString FtpSocket::GetXAddr() const
{
    return socket_ ? socket_->localAddress().toString() : QString();
}
