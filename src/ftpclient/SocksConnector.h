#pragma once
// The SOCKS 4, 4A and 5 handshake on an already connected socket.
//
// The caller connects a QTcpSocket to the SOCKS server, then calls start().
// The connector asks the server for a tunnel to the target and reports the
// outcome once through finished(): 0 when the socket now carries the target's
// stream, else an error number (a SOCKS error of the 20000 range below or a
// Windows socket error number of sockerr::).
//
// The connector reads exactly the bytes of the handshake. Bytes that the
// target sent right behind the SOCKS reply stay in the socket's buffer; when
// there are some at the end, the connector lets the socket emit readyRead()
// once more (queued), so a reader attached after finished() still sees them.
// While the handshake runs, nobody else may read from the socket. After an
// error the socket is left as it is (usually still connected to the SOCKS
// server); closing it is the caller's business.
//
// Nothing here blocks or waits; a time-out is the caller's business (it may
// abort the socket at any time; the connector then reports the socket error).
// User names and passwords are never logged.

#include <QObject>
#include <QPointer>
#include <QString>

class QTcpSocket;
class QHostInfo;

namespace sockserr {

// SOCKS errors reported by SocksConnector::finished().
constexpr int SocksProtocolError = 20001;          // a reply that is no SOCKS reply
constexpr int SocksAuthMethodRefused = 20003;      // no authentication method acceptable
constexpr int SocksGeneralFailure = 20004;         // SOCKS 5 reply 1
constexpr int SocksNotAllowed = 20005;             // SOCKS 5 reply 2
constexpr int SocksNetworkUnreachable = 20006;     // SOCKS 5 reply 3
constexpr int SocksHostUnreachable = 20007;        // SOCKS 5 reply 4
constexpr int SocksConnectionRefused = 20008;      // SOCKS 5 reply 5
constexpr int SocksTtlExpired = 20009;             // SOCKS 5 reply 6
constexpr int SocksCommandNotSupported = 20010;    // SOCKS 5 reply 7
constexpr int SocksAddressTypeNotSupported = 20011; // SOCKS 5 reply 8, or an unknown bound-address type
constexpr int SocksUnassignedError = 20012;        // SOCKS 5 reply above 8
constexpr int SocksClosedDuringHandshake = 20014;  // the server closed before its reply was complete
constexpr int SocksAuthenticationFailed = 20015;   // SOCKS 5 user name or password refused
constexpr int SocksRequestRejected = 20016;        // SOCKS 4 reply 91
constexpr int SocksNoIPv4Address = 20017;          // SOCKS 4 needs an IPv4 address of the target
constexpr int SocksIdentdUnreachable = 20018;      // SOCKS 4 reply 92
constexpr int SocksIdentdMismatch = 20019;         // SOCKS 4 reply 93
constexpr int SocksCredentialsTooLong = 20020;     // user name or password longer than 255 bytes
constexpr int SocksBadTarget = 20021;              // empty, too long or unusable target host, port 0
constexpr int SocksBadCredentials = 20022;         // user name or password not sendable (code page, NUL)

} // namespace sockserr

class SocksConnector : public QObject {
    Q_OBJECT
public:
    enum class Level { Socks4, Socks4A, Socks5 };

    explicit SocksConnector(QObject* parent = nullptr);
    ~SocksConnector() override;

    // socket is already connected to the SOCKS server; runs the handshake
    // asking for targetHost:targetPort. SOCKS 4 sends `user` as its user id;
    // SOCKS 5 offers user name and password (RFC 1929) only when
    // useAuthentication is set and a user is given. finished() always comes
    // later, never from inside start(). A start() while a handshake runs
    // drops the earlier one without a report.
    void start(QTcpSocket* socket, Level level, const QString& targetHost, quint16 targetPort,
               const QString& user, const QString& password, bool useAuthentication);

    // Drops a running handshake without a report; the socket is left as it is.
    void cancel();

    bool isRunning() const { return m_step != Step::Idle; }

    // The address and port from the server's successful reply (for SOCKS 5
    // an IPv4 or IPv6 address or a host name, for SOCKS 4 an IPv4 address);
    // empty and 0 before.
    QString boundAddress() const { return m_boundAddress; }
    quint16 boundPort() const { return m_boundPort; }

    // A German text for an error of the 20000 range; empty for other numbers.
    static QString errorText(int error);

signals:
    void finished(int error); // 0 = tunnel ready, socket now carries the target stream

private:
    enum class Step { Idle, Reporting, Resolving, Socks4Reply, Socks5Method, Socks5Auth, Socks5Reply };

    void hostFound(const QHostInfo& info);
    void sendSocks4(const QByteArray& ipv4, const QByteArray& hostName);
    void sendSocks5Request();
    void readInput();
    bool readSocks4Reply();
    bool readSocks5Method();
    bool readSocks5Auth();
    bool readSocks5Reply();
    void socketFailed();
    void write(const QByteArray& bytes);
    void finish(int error);
    void finishLater(int error);
    void detach();

    QPointer<QTcpSocket> m_socket;
    Step m_step = Step::Idle;
    Level m_level = Level::Socks5;
    QString m_targetHost;
    quint16 m_targetPort = 0;
    QByteArray m_user;
    QByteArray m_password;
    bool m_offerAuth = false;
    int m_lookupId = -1;
    quint64 m_run = 0; // tells a stale queued report from the current run
    QString m_boundAddress;
    quint16 m_boundPort = 0;
    QList<QMetaObject::Connection> m_connections;
};
