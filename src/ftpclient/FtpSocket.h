#pragma once
// The socket under the FTP client: one TCP connection with an asynchronous
// name look-up, connect, send and receive, and the connected, data-available,
// closed and look-up-done events, each carrying a Windows socket error number.
// Optionally the connection runs through a SOCKS 4, 4A or 5 server.
// Exceptions raised by an event handler never leave the socket: they go to
// OnBgException and then abort the connection.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>

class QHostAddress;
class QSocketNotifier;
class QTcpServer;
class QTimer;
class QTcpSocket;
class SocksConnector;
class TSocketLogger;

// Raised when a connect cannot be started (bad port, bad local address).
class SocketException : public std::runtime_error {
public:
    explicit SocketException(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }
    QString ClassName() const { return QStringLiteral("SocketException"); }

private:
    QString message_;
};

// English description of a socket error followed by " (#", the code and ")".
QString WSocketErrorDesc(int code);
// The port number of a number text or a service name; -1 when unknown.
int WSocketResolvePort(const QString& port);

enum TSocksAuthentication { socksNoAuthentication, socksAuthenticateUsercode };

class FtpSocket : public QObject {
    Q_OBJECT
public:
    enum class SocketState { Closed, DnsLookup, Connecting, SocksHandshake, Connected, Closing };

    explicit FtpSocket(QObject* parent = nullptr);
    ~FtpSocket() override;

    // Connection settings.
    QString Addr;
    QString Port;
    QString LocalAddr = QStringLiteral("0.0.0.0");
    QString Proto = QStringLiteral("tcp");
    // SOCKS: level "4", "4A" or "5"; empty for a direct connection.
    QString SocksLevel;
    QString SocksServer;
    QString SocksPort;
    QString SocksUsercode;
    QString SocksPassword;
    TSocksAuthentication SocksAuthentication = socksNoAuthentication;
    TSocketLogger* Logger = nullptr;
    // A direct connection (set before Connect; plain TCP without SOCKS) is
    // written through the system's socket calls: a block goes to the
    // network in the call that hands it over, and the connect and the
    // close are seen without Qt's socket layer (no buffer, no notifier set
    // up per connection). Used for the data connections of passive uploads,
    // where many small files make that layer's cost count.
    bool Direct = false;
    // The connect alone runs through the system's calls, as a direct
    // connection's does (set before Connect; plain TCP without SOCKS), and
    // Qt's layer takes the connection once it is up: a connect that fails
    // reports the system's own error. (Qt's layer reads a connection that
    // the peer reset before it looked as refused.) Direct implies it.
    bool DirectConnect = false;

    // Events; each gets the socket error (0 = success).
    std::function<void(int err)> OnDnsLookupDone;
    std::function<void(int err)> OnSessionConnected;
    std::function<void(int err)> OnDataAvailable;
    std::function<void(int err)> OnSessionClosed;
    // Bytes of an earlier Send left for the network (count); also called with 0
    // when only encrypted bytes were written.
    std::function<void(int err, qint64 written)> OnDataSent;
    // A connection arrived at the listening socket (see Listen).
    std::function<void(int err)> OnSessionAvailable;
    // An exception escaped one of the handlers above; CanClose false keeps the connection.
    std::function<void(const std::exception& e, bool& canClose)> OnBgException;

    // Starts looking up a name (an address text is taken as it is); ends in OnDnsLookupDone.
    void DnsLookup(const QString& hostName);
    QString DnsResult() const { return dnsResult_; }

    // Connects to Addr:Port (through the SOCKS server when SocksLevel is set);
    // ends in OnSessionConnected. Raises SocketException when it cannot start.
    void Connect();
    // Sends bytes at once (a command); returns the count taken (-1 when not
    // connected).
    qint64 Send(const QByteArray& data);
    // Sends a copy of the bytes (the caller may reuse its buffer at once);
    // they go out at the next pass of the event loop, or at Flush.
    qint64 Send(const char* data, qint64 length);
    // Writes what the connection takes of the bytes handed over now; the
    // progress (OnDataSent) is reported during the call.
    void Flush();
    // Reads at most maxLen bytes; 0 when nothing is there.
    qint64 Receive(char* buffer, qint64 maxLen);
    qint64 BytesAvailable() const;
    // Graceful close; OnSessionClosed follows (with 0) when the socket was open.
    void Close();
    // Closes at once, dropping unsent data; OnSessionClosed runs during the call
    // when the socket was open.
    void Abort(int error = 0);

    // Listening for one incoming connection (active data connections) on
    // the local address and port (0: any free port). Returns 0 or the socket
    // error (10048 when the port is in use).
    int Listen(const QString& localAddr, quint16 port);
    bool IsListening() const;
    quint16 ListenPort() const;
    void StopListening();
    // A connection that arrives is held until it is taken or refused;
    // further ones are closed meanwhile. OnSessionAvailable reports it.
    // The peer of the connection that arrived, before it is taken.
    QString PendingPeerAddr() const;
    // The error of the connection that arrived: not 0 when the peer reset
    // it (or it broke), when it came or since; such a connection carries
    // nothing and cannot be taken, only rejected.
    int PendingError() const;
    // Takes the arrived connection as this socket's connection and stops
    // listening; false when none is waiting.
    bool AcceptPending();
    // Drops the arrived connection and keeps listening.
    void RejectPending();
    // Reports a connection that arrived and is still held (one that came
    // before its taker was there) once more through OnSessionAvailable,
    // during the call; false when none is held.
    bool OfferPending();

    // Bytes handed to Send that the network has not taken yet (TLS included).
    qint64 PendingSendBytes() const;
    // Ends our sending direction once everything pending went out (over
    // TLS with the TLS close); the peer sees the end of the data. The
    // connection is then read to its end, and the close is reported with
    // the error it ended with: a reset is one. False when the connection
    // is no longer there to end in order (closed, failed, data left).
    bool ShutdownSend();
    // Ends both directions at once; the close follows.
    void ShutdownBoth();
    // A download's connection (through Qt's layer): from now on its end is
    // checked. Qt reads a reset as the peer's orderly close, so a second
    // descriptor holds the connection until the peer's end is reported, and
    // the system's own state of the connection read through it then tells
    // the two apart: a reset connection is reported closed with 10054 (an
    // error still pending on it, with its own number).
    void WatchEnd();
    // Whether the end is watched; and the watch dropped without looking
    // (a watch kept only while a TLS handshake runs).
    bool WatchingEnd() const { return endFd_ >= 0; }
    void StopWatchingEnd();
    // The failure the system holds for the connection while our side has
    // not ended it: an error still pending on it, or 10054 when it was
    // reset; 0 while it is open or after the peer's end in order. Tells what
    // a failure of Qt's layer above it (a TLS handshake cut short) came from.
    int ConnectionFault() const;
    // A direct connection whose connect has ended already is reported now
    // (OnSessionConnected runs during the call); false when it is still
    // under way or the connection is not direct.
    bool ConnectNow();
    // A direct connection is not watched for the peer's close until this is
    // called: a close already there is reported now (OnSessionClosed runs
    // during the call, and the answer is true); otherwise the connection is
    // watched from now on. A connection through Qt's layer reports its close
    // by itself (false).
    bool CheckPeerClosed();
    // Bounds what the socket reads ahead of the handler (0: no bound).
    void SetReadBufferSize(qint64 size);
    qint64 ReadBufferSize() const { return readBufferSize_; }

    // Makes the socket of each new connection when set (a TLS-capable
    // client hands out its own socket type for the data connections).
    std::function<QTcpSocket*(QObject* parent)> SocketFactory;

    SocketState State() const { return state_; }
    bool IsClosed() const { return state_ == SocketState::Closed; }
    bool IsConnected() const { return state_ == SocketState::Connected; }
    // The address of the peer and our own address of the open connection.
    QString PeerAddr() const;
    QString GetXAddr() const;

    // The underlying socket while a connection exists (null otherwise, and
    // for a direct connection).
    QTcpSocket* TcpSocket() const { return socket_; }

protected:
    // Makes the socket of a new connection. A TLS-capable socket class
    // overrides this to hand out its own socket type.
    virtual QTcpSocket* CreateTcpSocket();

    // A layer of a derived class between the connection and its user (a
    // TLS session of our own): while Layered() answers true, what arrives
    // goes to LayerIncoming, the user reads what LayerAvailable and
    // LayerRead give, and the user's bytes go through LayerWrite, which
    // puts its own bytes onto the connection with WriteRaw.
    virtual bool Layered() const { return false; }
    virtual void LayerIncoming(const QByteArray& raw) { Q_UNUSED(raw); }
    virtual qint64 LayerAvailable() const { return 0; }
    virtual qint64 LayerRead(char* buffer, qint64 maxLen) { Q_UNUSED(buffer); Q_UNUSED(maxLen); return 0; }
    virtual qint64 LayerWrite(const char* data, qint64 length) { Q_UNUSED(data); return length; }
    // Before our graceful close, and when the connection ended.
    virtual void LayerClosing() {}
    virtual void LayerConnectionClosed(int error) { Q_UNUSED(error); }
    qint64 WriteRaw(const QByteArray& raw);
    // Offers the layer's bytes to the data event again (bytes it held back).
    void OfferData();

private:
    void attach(QTcpSocket* s);
    void acceptIncoming();
    void onIncoming(int descriptor, const QHostAddress& peer);
    void clearPending();
    void handToQt();
    void debugLog(const QString& msg) const;
    void guarded(const std::function<void()>& call);
    void fireClosed(int error);
    void reportConnected(int error);
    void failConnect(int error);
    void onConnected();
    void onSocksFinished(int error);
    void onReadyRead();
    void onDisconnected();
    void onError(int qtError);
    void dropSocket();
    void releaseQtSocket();
    void readToEnd(int fd);
    void checkEnd();
    void ensureDirectWatch();
    bool hasConnection() const { return socket_ || fd_ >= 0; }
    // Direct connections.
    void connectDirect(const QHostAddress& target, int port);
    void directConnectDone();
    void directReadable();
    void directWritable();
    qint64 directDrain();
    void directFail(int error);
    void directClosed();
    void directReport();
    void queueDirectReport();

    QTcpSocket* socket_ = nullptr;
    int fd_ = -1;
    QSocketNotifier* readNote_ = nullptr;
    QSocketNotifier* writeNote_ = nullptr;
    QByteArray outBuf_;      // handed over, not yet taken by the network
    qsizetype outPos_ = 0; // from here on
    QTimer* directTimer_ = nullptr; // the connect's end or a progress report, at the next pass
    qint64 unreported_ = 0;  // taken by the network, progress not yet reported
    bool reportQueued_ = false;
    bool sendShut_ = false;
    bool directFailed_ = false;
    int heldFd_ = -1; // holds the connection while our TLS close goes out
    int endFd_ = -1;  // holds a watched download's connection until its end is read (WatchEnd)
    QPointer<SocksConnector> connector_;
    QTcpServer* listener_ = nullptr;
    QSocketNotifier* incomingNote_ = nullptr; // takes the listener's connections
    int pendingFd_ = -1; // the connection that arrived, not yet taken
    QString pendingPeer_;
    int pendingError_ = 0; // the connection that arrived came reset
    qint64 readBufferSize_ = 0;
    SocketState state_ = SocketState::Closed;
    QString dnsResult_;
    quint64 lookupGeneration_ = 0;
    quint64 session_ = 0;
    int closeError_ = 0;
    bool closeFired_ = true;
    bool reportingSent_ = false; // inside OnDataSent, called from the socket's progress
    bool inDataEvent_ = false;
};
