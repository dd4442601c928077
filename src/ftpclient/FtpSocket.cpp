// The socket under the FTP client: the name look-up, the connect through
// Qt's layer (and a SOCKS server), the traffic and the ends of a
// connection. The data connection's own ways in are in FtpDataSocket.cpp,
// a direct connection's traffic in FtpDirectSocket.cpp.
#include "ftpclient/FtpSocket.h"

#include "ftpclient/SocketCalls.h"
#include "ftpclient/SocketLogger.h"
#include "ftpclient/SocksConnector.h"
#include "platform/SocketErrors.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QHostInfo>
#include <QScopedValueRollback>
#include <QSslSocket>
#include <QTcpSocket>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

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
            // IPv4 first where a name has both kinds of address.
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
    if ((Direct || DirectConnect) && !viaSocks) {
        connectDirect(target, port);
        return;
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

qint64 FtpSocket::PendingSendBytes() const
{
    if (fd_ >= 0)
        return outBuf_.size() - outPos_;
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

bool FtpSocket::ShutdownSend()
{
    if (fd_ >= 0) {
        if (state_ != SocketState::Connected || directFailed_)
            return false;
        directDrain();
        if (!reportingSent_)
            directReport();
        if (fd_ < 0 || directFailed_ || outPos_ < outBuf_.size())
            return false;
        if (!sendShut_) {
            sendShut_ = true;
            ::shutdown(fd_, SHUT_WR);
        }
        return true;
    }
    if (!socket_ || state_ != SocketState::Connected)
        return false;
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0)
        return false;
    // Over TLS the end of the data is the TLS close, sent after what is
    // pending; Qt closes its descriptor then. A second descriptor holds the
    // connection open meanwhile: closing a socket whose receive queue is not
    // empty (the server may still send session tickets) would reset it, and
    // the connection is read to its end through that descriptor.
    if (auto* ssl = qobject_cast<QSslSocket*>(socket_); ssl && ssl->isEncrypted()) {
        heldFd_ = ::dup(int(fd));
        if (heldFd_ < 0)
            return false;
        ssl->disconnectFromHost();
        return true;
    }
    socket_->flush();
    if (socket_->bytesToWrite() > 0)
        return false;
    const int own = ::dup(int(fd));
    if (own < 0)
        return false;
    readToEnd(own);
    return true;
}

// Qt reports a reset as an orderly close; the end of an upload's connection
// is therefore read through a descriptor of our own, as on a direct
// connection: our sending side shuts down, what arrives is dropped, and the
// close is reported with the error the connection ended with.
void FtpSocket::readToEnd(int fd)
{
    releaseQtSocket();
    ensureDirectWatch();
    ++session_;
    closeFired_ = false;
    fd_ = fd;
    readNote_->setSocket(fd);
    writeNote_->setSocket(fd);
    state_ = SocketState::Closing;
    sendShut_ = true;
    ::shutdown(fd, SHUT_WR);
    readNote_->setEnabled(true);
}

void FtpSocket::WatchEnd()
{
    if (!socket_ || fd_ >= 0)
        return;
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0)
        return;
    if (endFd_ >= 0)
        ::close(endFd_);
    endFd_ = ::dup(int(fd));
}

void FtpSocket::StopWatchingEnd()
{
    if (endFd_ < 0)
        return;
    ::close(endFd_);
    endFd_ = -1;
}

// Read when Qt reports the peer's close, before anything of ours goes out
// on the connection: a connection the peer ended in order waits for our
// close (CLOSE_WAIT); one that was reset is gone (CLOSE). The descriptor
// goes at once, so that our close follows as it would without it (a TLS
// server waits for it before its final reply).
void FtpSocket::checkEnd()
{
    if (endFd_ < 0)
        return;
    const int fd = endFd_;
    endFd_ = -1;
    // A failure known already stands.
    if (closeError_ == 0) {
        closeError_ = socketcalls::connectionFault(fd);
        if (closeError_ != 0)
            debugLog(QStringLiteral("The connection ended with a failure, not in order: %1").arg(WSocketErrorDesc(closeError_)));
    }
    ::close(fd);
}

int FtpSocket::ConnectionFault() const
{
    int fd = endFd_ >= 0 ? endFd_ : fd_;
    if (fd < 0 && socket_)
        fd = int(socket_->socketDescriptor());
    return fd < 0 ? 0 : socketcalls::connectionFault(fd);
}

void FtpSocket::ShutdownBoth()
{
    if (fd_ >= 0) {
        ::shutdown(fd_, SHUT_RDWR);
        return;
    }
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
        reportConnected(0);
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
        failConnect(error);
        return;
    }
    state_ = SocketState::Connected;
    reportConnected(0);
    // Bytes that came with the end of the handshake (the server's greeting).
    if (socket_ && state_ == SocketState::Connected && socket_->bytesAvailable() > 0)
        QTimer::singleShot(0, this, [this] { onReadyRead(); });
}

void FtpSocket::onReadyRead()
{
    if (!hasConnection() || (state_ != SocketState::Connected && state_ != SocketState::Closing) || inDataEvent_)
        return;
    inDataEvent_ = true;
    // Qt signals new data once: keep offering it while the handler takes some.
    while (hasConnection()) {
        if (Layered() && socket_ && socket_->bytesAvailable() > 0) {
            const QByteArray raw = socket_->readAll();
            guarded([&] { LayerIncoming(raw); });
            if (!hasConnection())
                break;
        }
        if (BytesAvailable() <= 0)
            break;
        const qint64 before = BytesAvailable();
        guarded([&] {
            if (OnDataAvailable)
                OnDataAvailable(0);
        });
        if (!hasConnection() || BytesAvailable() >= before)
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
        failConnect(code);
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        checkEnd();
    // While our TLS close goes out, any failure (a reset among them, which
    // Qt reports as the peer's close) means it did not end in order.
    if (error != QAbstractSocket::RemoteHostClosedError || (heldFd_ >= 0 && closeError_ == 0))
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
    if (heldFd_ >= 0) {
        // Our TLS close went out: the connection is read to its end.
        const int held = heldFd_;
        heldFd_ = -1;
        readToEnd(held);
        return;
    }
    checkEnd();
    if (Layered()) {
        const quint64 session = session_;
        guarded([&] { LayerConnectionClosed(closeError_); });
        if (closeFired_ || session != session_)
            return;
    }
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

void FtpSocket::reportConnected(int error)
{
    guarded([&] {
        if (OnSessionConnected)
            OnSessionConnected(error);
    });
}

// A connect that failed (or a SOCKS handshake) ends the connection as
// closed, without a close report: the connect's report carries the error.
void FtpSocket::failConnect(int error)
{
    dropSocket();
    state_ = SocketState::Closed;
    closeFired_ = true;
    reportConnected(error);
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
    if (fd_ >= 0) {
        const qint64 n = Send(data.constData(), data.size());
        Flush();
        return n;
    }
    if (!socket_ || state_ != SocketState::Connected)
        return -1;
    if (Layered())
        return LayerWrite(data.constData(), data.size());
    // A command goes out now, not at the next pass of the event loop. On a
    // plain connection with nothing waiting in the socket's buffer it goes
    // straight to the system, which spares Qt's write watch (two changes of
    // the loop's watch list per command); what the system does not take,
    // and every TLS connection, goes through the socket's buffer.
    qint64 taken = 0;
    const qintptr fd = socket_->socketDescriptor();
    if (fd >= 0 && socket_->bytesToWrite() == 0 && !qobject_cast<QSslSocket*>(socket_)) {
        int err = 0; // a failure is reported by the socket's own write below
        taken = socketcalls::sendNow(int(fd), data.constData(), data.size(), err);
        if (taken == data.size())
            return taken;
    }
    const qint64 n = socket_->write(data.constData() + taken, data.size() - taken);
    socket_->flush();
    return n < 0 ? n : taken + n;
}

qint64 FtpSocket::Send(const char* data, qint64 length)
{
    if (fd_ >= 0) {
        if (state_ != SocketState::Connected || directFailed_ || sendShut_)
            return -1;
        qint64 taken = 0;
        if (outPos_ >= outBuf_.size()) {
            int err = 0;
            taken = socketcalls::sendNow(fd_, data, length, err);
            unreported_ += taken;
            if (err) {
                directFail(err);
                return length; // the close reports it
            }
        }
        if (taken < length) {
            if (outPos_ > 0 && outPos_ >= outBuf_.size() / 2) {
                outBuf_.remove(0, outPos_);
                outPos_ = 0;
            }
            outBuf_.append(data + taken, length - taken);
            writeNote_->setEnabled(true);
        }
        if (unreported_ > 0)
            queueDirectReport();
        return length;
    }
    if (!socket_ || state_ != SocketState::Connected)
        return -1;
    if (Layered())
        return LayerWrite(data, length);
    return socket_->write(data, length);
}

qint64 FtpSocket::WriteRaw(const QByteArray& raw)
{
    if (!socket_ || (state_ != SocketState::Connected && state_ != SocketState::Closing))
        return -1;
    const qint64 n = socket_->write(raw);
    if (!reportingSent_)
        socket_->flush();
    return n;
}

void FtpSocket::OfferData()
{
    QPointer<QTcpSocket> s = socket_;
    QTimer::singleShot(0, this, [this, s] {
        if (s && s == socket_)
            onReadyRead();
    });
}

void FtpSocket::Flush()
{
    if (fd_ >= 0) {
        if (state_ == SocketState::Connected && !reportingSent_) {
            directDrain();
            directReport();
        }
        return;
    }
    // Inside a progress report Qt reports no further progress: what a flush
    // wrote there would go uncounted. The next pass of the loop writes it.
    if (socket_ && state_ == SocketState::Connected && !reportingSent_)
        socket_->flush();
}

qint64 FtpSocket::Receive(char* buffer, qint64 maxLen)
{
    if (fd_ >= 0 && maxLen > 0) {
        ssize_t n;
        do
            n = ::recv(fd_, buffer, size_t(maxLen), MSG_DONTWAIT);
        while (n < 0 && errno == EINTR);
        return n < 0 ? 0 : n;
    }
    if (!socket_ || maxLen <= 0)
        return 0;
    if (Layered())
        return LayerRead(buffer, maxLen);
    const qint64 n = socket_->read(buffer, maxLen);
    return n < 0 ? 0 : n;
}

qint64 FtpSocket::BytesAvailable() const
{
    if (fd_ >= 0) {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 ? n : 0;
    }
    if (socket_ && Layered())
        return LayerAvailable();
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
        if (fd_ >= 0) {
            // What was handed over goes out as far as the network takes it
            // now; the close is reported after the caller's handler.
            directDrain();
            closeFired_ = true;
            state_ = SocketState::Closed;
            dropSocket();
            QTimer::singleShot(0, this, [this, session = session_] {
                if (session == session_)
                    fireClosed(0);
            });
            return;
        }
        if (Layered())
            LayerClosing();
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
    const bool wasOpen = hasConnection() && !closeFired_;
    state_ = SocketState::Closed;
    closeFired_ = true;
    dropSocket();
    if (wasOpen)
        fireClosed(error);
}

void FtpSocket::dropSocket()
{
    if (fd_ >= 0) {
        readNote_->setEnabled(false);
        writeNote_->setEnabled(false);
        directTimer_->stop();
        ::close(fd_);
        fd_ = -1;
        outBuf_.clear();
        outPos_ = 0;
        unreported_ = 0;
        sendShut_ = false;
        directFailed_ = false;
    }
    if (heldFd_ >= 0) {
        ::close(heldFd_);
        heldFd_ = -1;
    }
    if (endFd_ >= 0) {
        ::close(endFd_);
        endFd_ = -1;
    }
    if (connector_) {
        connector_->disconnect(this);
        connector_->deleteLater();
        connector_ = nullptr;
    }
    releaseQtSocket();
}

void FtpSocket::releaseQtSocket()
{
    if (!socket_)
        return;
    QTcpSocket* s = socket_;
    socket_ = nullptr;
    s->disconnect(this);
    // Calls the socket queued for itself (a TLS handshake's resume) must not
    // run once it is aborted: they would work on its freed TLS session.
    QCoreApplication::removePostedEvents(s, QEvent::MetaCall);
    s->abort();
    s->deleteLater();
}

QString FtpSocket::PeerAddr() const
{
    if (fd_ >= 0)
        return socketcalls::addressText(fd_, true);
    return socket_ ? socket_->peerAddress().toString() : QString();
}

QString FtpSocket::GetXAddr() const
{
    if (fd_ >= 0)
        return socketcalls::addressText(fd_, false);
    return socket_ ? socket_->localAddress().toString() : QString();
}
