/*
 * Runs a SOCKS 4, 4A or 5 client handshake over a QTcpSocket that is already connected, then
 * reports the outcome once through finished (0 on success, an error code otherwise). start checks
 * the target and credentials, connects to the socket's signals and sends the first message. Plain
 * SOCKS 4 with a host name first resolves it locally. readInput drives a step machine (m_step):
 * each reader peeks until a whole reply is buffered and only then consumes exactly that reply, so
 * the target's own data behind it stays in the socket. m_run numbers the runs so a queued report
 * of an earlier run is dropped. detach removes this object's socket connections, zeroes stored
 * credentials and aborts a pending lookup.
 */
#include "ftpclient/SocksConnector.h"

#include "platform/Cp1252.h"
#include "platform/SocketErrors.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QTcpSocket>
#include <QUrl>

namespace {

constexpr char Socks4Version = 4;
constexpr char Socks5Version = 5;
constexpr char CommandConnect = 1;
constexpr unsigned char MethodNone = 0x00;
constexpr unsigned char MethodUserPassword = 0x02;
constexpr unsigned char MethodNoneAcceptable = 0xFF;
constexpr unsigned char AddrIPv4 = 1;
constexpr unsigned char AddrDomain = 3;
constexpr unsigned char AddrIPv6 = 4;
constexpr int MaxFieldLength = 255;

// Network byte order, high byte first: port 21 gives 00 15.
void appendPort(QByteArray& out, quint16 port)
{
    out.append(char(port >> 8));
    out.append(char(port & 0xFF));
}

// Big-endian port from the two bytes at `at`; callers only pass offsets whose both bytes are
// present.
quint16 portAt(const QByteArray& bytes, qsizetype at)
{
    return quint16((quint8(bytes[at]) << 8) | quint8(bytes[at + 1]));
}

QByteArray ipv4Bytes(const QHostAddress& address)
{
    const quint32 ip = address.toIPv4Address();
    QByteArray out;
    out.append(char(ip >> 24));
    out.append(char((ip >> 16) & 0xFF));
    out.append(char((ip >> 8) & 0xFF));
    out.append(char(ip & 0xFF));
    return out;
}

// A literal address in the target host ("192.0.2.1", "::1", "[::1]").
QHostAddress literalAddress(const QString& host)
{
    QString text = host;
    // Brackets are stripped only when both are present.
    if (text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']')))
        text = text.mid(1, text.size() - 2);
    QHostAddress address;
    // A null address tells callers the target is a name, not a literal.
    if (!address.setAddress(text))
        return {};
    return address;
}

// The host name as the SOCKS server gets it: ASCII (international names in
// their ACE form), without control characters, at most 255 bytes.
QByteArray hostNameBytes(const QString& host)
{
    const QByteArray ace = QUrl::toAce(host);
    // Empty means the name can't be sent: no ACE form, or too long for a one-byte length field.
    if (ace.isEmpty() || ace.size() > MaxFieldLength)
        return {};
    for (char c : ace) {
        // Rejects space, control characters, DEL and any byte above ASCII.
        if (quint8(c) <= 0x20 || quint8(c) >= 0x7F)
            return {};
    }
    return ace;
}

// Maps the SOCKS 5 reply codes 1 to 8; any other nonzero code counts as unassigned.
int socks5ReplyError(quint8 reply)
{
    switch (reply) {
    case 1: return sockserr::SocksGeneralFailure;
    case 2: return sockserr::SocksNotAllowed;
    case 3: return sockserr::SocksNetworkUnreachable;
    case 4: return sockserr::SocksHostUnreachable;
    case 5: return sockserr::SocksConnectionRefused;
    case 6: return sockserr::SocksTtlExpired;
    case 7: return sockserr::SocksCommandNotSupported;
    case 8: return sockserr::SocksAddressTypeNotSupported;
    default: return sockserr::SocksUnassignedError;
    }
}

// Zeroed before clearing, so the credential bytes do not stay behind in the buffer.
void wipe(QByteArray& bytes)
{
    bytes.fill('\0');
    bytes.clear();
}

} // namespace

SocksConnector::SocksConnector(QObject* parent)
    : QObject(parent)
{
}

SocksConnector::~SocksConnector()
{
    // Ends a pending lookup and the socket connections without emitting finished.
    cancel();
}

void SocksConnector::start(QTcpSocket* socket, Level level, const QString& targetHost, quint16 targetPort,
                           const QString& user, const QString& password, bool useAuthentication)
{
    // A previous run is ended first; with the counter raised again here, its queued report no
    // longer matches.
    cancel();
    ++m_run;
    m_socket = socket;
    m_level = level;
    m_targetHost = targetHost.trimmed();
    m_targetPort = targetPort;
    m_boundAddress.clear();
    m_boundPort = 0;
    // Reporting makes socketFailed ignore the socket until a step that reads replies is set.
    m_step = Step::Reporting;

    if (!socket || socket->state() != QAbstractSocket::ConnectedState) {
        // Failures found here are queued, so finished never fires while start is still running.
        finishLater(sockerr::WSAENOTCONN);
        return;
    }
    if (m_targetHost.isEmpty() || targetPort == 0) {
        finishLater(sockserr::SocksBadTarget);
        return;
    }

    // SOCKS 4 sends its user id even without authentication; SOCKS 5 sends
    // user and password only when it authenticates.
    m_offerAuth = level == Level::Socks5 && useAuthentication && !user.isEmpty();
    const bool sendsUser = level != Level::Socks5 || m_offerAuth;
    if (sendsUser) {
        // The password is encoded only when authentication is offered. Otherwise m_password stays
        // empty, since cancel's detach wiped it.
        if (!cp1252::encode(user, m_user) || (m_offerAuth && !cp1252::encode(password, m_password))) {
            finishLater(sockserr::SocksBadCredentials);
            return;
        }
        // 255 is the largest value of a one-byte length field.
        if (m_user.size() > MaxFieldLength || m_password.size() > MaxFieldLength) {
            finishLater(sockserr::SocksCredentialsTooLong);
            return;
        }
        // The SOCKS 4 user id ends at a NUL, so a NUL inside it would cut it short.
        if (level != Level::Socks5 && m_user.contains('\0')) {
            finishLater(sockserr::SocksBadCredentials);
            return;
        }
    }

    // The connections are kept so detach removes only these, leaving any other connections on the
    // socket alone.
    m_connections.append(connect(socket, &QTcpSocket::readyRead, this, &SocksConnector::readInput));
    m_connections.append(connect(socket, &QTcpSocket::errorOccurred, this, &SocksConnector::socketFailed));
    m_connections.append(connect(socket, &QTcpSocket::disconnected, this, &SocksConnector::socketFailed));
    // A destroyed socket ends the run at once, not queued.
    m_connections.append(connect(socket, &QObject::destroyed, this, [this] { finish(sockerr::WSAENOTCONN); }));

    const QHostAddress literal = literalAddress(m_targetHost);
    if (level == Level::Socks5) {
        QByteArray greeting;
        greeting.append(Socks5Version);
        // Greeting VER NMETHODS METHODS: 05 02 00 02 with authentication, 05 01 00 without.
        if (m_offerAuth) {
            greeting.append(char(2));
            greeting.append(char(MethodNone));
            greeting.append(char(MethodUserPassword));
        } else {
            greeting.append(char(1));
            greeting.append(char(MethodNone));
        }
        // A name that can't be sent fails here before anything reaches the proxy, which is why
        // sendSocks5Request can use hostNameBytes unchecked.
        if (literal.isNull() && hostNameBytes(m_targetHost).isEmpty()) {
            detach();
            finishLater(sockserr::SocksBadTarget);
            return;
        }
        m_step = Step::Socks5Method;
        write(greeting);
        return;
    }

    // SOCKS 4 and 4A carry IPv4 addresses only.
    if (!literal.isNull()) {
        // An IPv6 literal can't be carried by SOCKS 4, so it fails rather than being resolved.
        if (literal.protocol() != QAbstractSocket::IPv4Protocol) {
            detach();
            finishLater(sockserr::SocksNoIPv4Address);
            return;
        }
        m_step = Step::Socks4Reply;
        sendSocks4(ipv4Bytes(literal), {});
        return;
    }
    const QByteArray name = hostNameBytes(m_targetHost);
    if (name.isEmpty()) {
        detach();
        finishLater(sockserr::SocksBadTarget);
        return;
    }
    if (level == Level::Socks4A) {
        // 0.0.0.x (x not 0) tells the server that the host name follows.
        m_step = Step::Socks4Reply;
        sendSocks4(QByteArray("\0\0\0\1", 4), name);
        return;
    }
    // Plain SOCKS 4 resolves the name here; the answer comes to hostFound.
    m_step = Step::Resolving;
    m_lookupId = QHostInfo::lookupHost(m_targetHost, this, &SocksConnector::hostFound);
}

void SocksConnector::cancel()
{
    // Cancel stops a run silently; raising m_run makes any report queued by finishLater void.
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
    detach();
    m_step = Step::Idle;
    ++m_run;
}

void SocksConnector::hostFound(const QHostInfo& info)
{
    // Drops a lookup result of an earlier run or one that came after the step moved on.
    if (m_step != Step::Resolving || info.lookupId() != m_lookupId)
        return;
    m_lookupId = -1;
    if (info.error() != QHostInfo::NoError) {
        // Only HostNotFound maps to host-not-found; every other lookup error is non-recoverable.
        finish(info.error() == QHostInfo::HostNotFound ? sockerr::WSAHOST_NOT_FOUND : sockerr::WSANO_RECOVERY);
        return;
    }
    // The first IPv4 address is used. A result with IPv6 addresses only ends in
    // SocksNoIPv4Address.
    for (const QHostAddress& address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            m_step = Step::Socks4Reply;
            sendSocks4(ipv4Bytes(address), {});
            return;
        }
    }
    finish(sockserr::SocksNoIPv4Address);
}

void SocksConnector::sendSocks4(const QByteArray& ipv4, const QByteArray& hostName)
{
    QByteArray request;
    request.append(Socks4Version);
    request.append(CommandConnect);
    appendPort(request, m_targetPort);
    request.append(ipv4);
    request.append(m_user);
    request.append('\0');
    if (!hostName.isEmpty()) {
        request.append(hostName);
        request.append('\0');
    }
    // The user id is needed for this one message only; the local request is zeroed once it has
    // been handed to the socket.
    wipe(m_user);
    write(request);
    request.fill('\0');
}

void SocksConnector::sendSocks5Request()
{
    // VER CMD RSV ATYP DST.ADDR DST.PORT. "example.org" gives ATYP 03 and length 0B before the
    // name.
    QByteArray request;
    request.append(Socks5Version);
    request.append(CommandConnect);
    request.append(char(0));
    const QHostAddress literal = literalAddress(m_targetHost);
    if (!literal.isNull() && literal.protocol() == QAbstractSocket::IPv4Protocol) {
        request.append(char(AddrIPv4));
        request.append(ipv4Bytes(literal));
    } else if (!literal.isNull() && literal.protocol() == QAbstractSocket::IPv6Protocol) {
        request.append(char(AddrIPv6));
        const Q_IPV6ADDR ip = literal.toIPv6Address();
        // The 16 bytes of Q_IPV6ADDR are already in network order.
        request.append(reinterpret_cast<const char*>(ip.c), 16);
    } else {
        const QByteArray name = hostNameBytes(m_targetHost);
        request.append(char(AddrDomain));
        request.append(char(name.size()));
        request.append(name);
    }
    appendPort(request, m_targetPort);
    m_step = Step::Socks5Reply;
    write(request);
}

void SocksConnector::readInput()
{
    // Each reader takes one whole message when it is there, and only that.
    // The report may end this object's life (its receiver may delete it).
    const QPointer<SocksConnector> self(this);
    // Loops while a reader took a message, so several replies that arrived in one read are all
    // handled. self turns null if finished's receiver deleted this object.
    while (self && m_socket && m_step != Step::Idle) {
        bool progressed = false;
        switch (m_step) {
        case Step::Socks4Reply: progressed = readSocks4Reply(); break;
        case Step::Socks5Method: progressed = readSocks5Method(); break;
        case Step::Socks5Auth: progressed = readSocks5Auth(); break;
        case Step::Socks5Reply: progressed = readSocks5Reply(); break;
        default: break;
        }
        if (!progressed)
            return;
    }
}

bool SocksConnector::readSocks4Reply()
{
    // peek does not consume. VN must be 0, which is checked as soon as one byte is there.
    const QByteArray head = m_socket->peek(8);
    if (head.isEmpty())
        return false;
    if (head[0] != 0) {
        finish(sockserr::SocksProtocolError);
        return true;
    }
    if (head.size() < 8)
        return false;
    // Exactly the 8 reply bytes are consumed; what follows belongs to the target.
    m_socket->read(8);
    switch (quint8(head[1])) {
    // 90 means granted; 92 and 93 are the identd failures; 91 and every other code mean rejected.
    case 90:
        m_boundPort = portAt(head, 2);
        m_boundAddress = QHostAddress(quint32((quint8(head[4]) << 24) | (quint8(head[5]) << 16)
                                              | (quint8(head[6]) << 8) | quint8(head[7])))
                             .toString();
        finish(0);
        break;
    case 92: finish(sockserr::SocksIdentdUnreachable); break;
    case 93: finish(sockserr::SocksIdentdMismatch); break;
    default: finish(sockserr::SocksRequestRejected); break;
    }
    return true;
}

bool SocksConnector::readSocks5Method()
{
    if (m_socket->bytesAvailable() < 1)
        return false;
    // The version byte is checked as soon as it arrives; the method byte is awaited when missing.
    const QByteArray head = m_socket->peek(2);
    if (head[0] != Socks5Version) {
        finish(sockserr::SocksProtocolError);
        return true;
    }
    if (head.size() < 2)
        return false;
    m_socket->read(2);
    const quint8 method = quint8(head[1]);
    if (method == MethodNone) {
        sendSocks5Request();
    } else if (method == MethodUserPassword && m_offerAuth) {
        QByteArray auth;
        // Sub-negotiation VER=1 ULEN UNAME PLEN PASSWD; both lengths fit a byte after the check in
        // start.
        auth.append(char(1));
        auth.append(char(m_user.size()));
        auth.append(m_user);
        auth.append(char(m_password.size()));
        auth.append(m_password);
        wipe(m_user);
        wipe(m_password);
        m_step = Step::Socks5Auth;
        write(auth);
        auth.fill('\0');
    } else {
        // 0xFF: nothing offered is acceptable; anything else was not offered.
        finish(method == MethodNoneAcceptable ? sockserr::SocksAuthMethodRefused : sockserr::SocksProtocolError);
    }
    return true;
}

bool SocksConnector::readSocks5Auth()
{
    const QByteArray reply = m_socket->peek(2);
    if (reply.size() < 2)
        return false;
    m_socket->read(2);
    // A status reply with version 1 or 5 is accepted.
    if (reply[0] != 1 && reply[0] != Socks5Version) {
        finish(sockserr::SocksProtocolError);
        return true;
    }
    // Any nonzero status means the proxy refused the credentials.
    if (reply[1] != 0) {
        finish(sockserr::SocksAuthenticationFailed);
        return true;
    }
    sendSocks5Request();
    return true;
}

bool SocksConnector::readSocks5Reply()
{
    // VER REP RSV ATYP BND.ADDR BND.PORT; the address is 4 or 16 bytes or a
    // length byte and a name.
    const QByteArray head = m_socket->peek(5);
    if (head.isEmpty())
        return false;
    if (head[0] != Socks5Version) {
        finish(sockserr::SocksProtocolError);
        return true;
    }
    // A refusal is reported as soon as its code is there, even if the rest of the reply never
    // comes.
    if (head.size() < 2)
        return false;
    if (head[1] != 0) {
        finish(socks5ReplyError(quint8(head[1])));
        return true;
    }
    if (head.size() < 5)
        return false;
    qsizetype addressLength = 0;
    switch (quint8(head[3])) {
    case AddrIPv4: addressLength = 4; break;
    case AddrIPv6: addressLength = 16; break;
    case AddrDomain: addressLength = 1 + quint8(head[4]); break;
    default:
        finish(sockserr::SocksAddressTypeNotSupported);
        return true;
    }
    // IPv4 gives 4+4+2 = 10 bytes; a domain "ab" gives 4+3+2 = 9.
    const qsizetype total = 4 + addressLength + 2;
    if (m_socket->bytesAvailable() < total)
        return false;
    const QByteArray reply = m_socket->read(total);
    const QByteArray address = reply.mid(4, addressLength);
    switch (quint8(head[3])) {
    case AddrIPv4:
        m_boundAddress = QHostAddress(quint32((quint8(address[0]) << 24) | (quint8(address[1]) << 16)
                                              | (quint8(address[2]) << 8) | quint8(address[3])))
                             .toString();
        break;
    case AddrIPv6:
        m_boundAddress = QHostAddress(reinterpret_cast<const quint8*>(address.constData())).toString();
        break;
    default:
        // The length byte is skipped; the name is taken as Latin-1.
        m_boundAddress = QString::fromLatin1(address.mid(1));
        break;
    }
    // The port is always the last two bytes.
    m_boundPort = portAt(reply, total - 2);
    finish(0);
    return true;
}

// This handles both errorOccurred and disconnected. It does nothing while idle, while a queued
// report is pending, or without a socket.
void SocksConnector::socketFailed()
{
    if (m_step == Step::Idle || m_step == Step::Reporting || !m_socket)
        return;
    // A reply that came together with the close is still taken.
    const QPointer<SocksConnector> self(this);
    // readInput may already finish the run, with success or an error, from data that arrived
    // before the close.
    readInput();
    if (!self || m_step == Step::Idle || !m_socket)
        return;
    const QAbstractSocket::SocketError error = m_socket->error();
    // A close by the proxy during the handshake gets its own code; other socket errors are mapped
    // from Qt.
    if (error == QAbstractSocket::RemoteHostClosedError)
        finish(sockserr::SocksClosedDuringHandshake);
    else
        finish(sockerr::fromQt(error));
}

void SocksConnector::write(const QByteArray& bytes)
{
    if (m_socket)
        m_socket->write(bytes);
}

void SocksConnector::finish(int error)
{
    // A second finish of the same run does nothing.
    if (m_step == Step::Idle)
        return;
    QTcpSocket* socket = m_socket;
    // The run is detached, made idle and renumbered before the signal, so the receiver may start a
    // new run or delete this object.
    detach();
    m_step = Step::Idle;
    ++m_run;
    // Target data already buffered would otherwise wait for bytes that may never come.
    if (error == 0 && socket && socket->bytesAvailable() > 0) {
        // Data of the target that came with the reply: its readyRead has
        // passed already, so the next reader gets one of its own.
        QMetaObject::invokeMethod(socket, "readyRead", Qt::QueuedConnection);
    }
    emit finished(error);
}

void SocksConnector::finishLater(int error)
{
    detach();
    m_step = Step::Reporting;
    // The captured run number voids this report if cancel or a new start comes first.
    const quint64 run = m_run;
    QMetaObject::invokeMethod(
        this,
        [this, run, error] {
            if (run == m_run && m_step == Step::Reporting)
                finish(error);
        },
        Qt::QueuedConnection);
}

// The step is left as it is; callers set it.
void SocksConnector::detach()
{
    for (const QMetaObject::Connection& c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    wipe(m_user);
    wipe(m_password);
    if (m_lookupId != -1) {
        QHostInfo::abortHostLookup(m_lookupId);
        m_lookupId = -1;
    }
}

QString SocksConnector::errorText(int error)
{
    // Messages for the Socks error codes; empty for any other code.
    switch (error) {
    case sockserr::SocksProtocolError: return QStringLiteral("Socks Proxy sendet eine ungültige Antwort");
    case sockserr::SocksAuthMethodRefused: return QStringLiteral("Socks Proxy akzeptiert keine der angebotenen Anmeldearten");
    case sockserr::SocksGeneralFailure: return QStringLiteral("Socks Proxy meldet einen allgemeinen Fehler");
    case sockserr::SocksNotAllowed: return QStringLiteral("Socks Proxy erlaubt diese Verbindung nicht");
    case sockserr::SocksNetworkUnreachable: return QStringLiteral("Socks Proxy meldet: Netzwerk nicht erreichbar");
    case sockserr::SocksHostUnreachable: return QStringLiteral("Socks Proxy meldet: Zielrechner nicht erreichbar");
    case sockserr::SocksConnectionRefused: return QStringLiteral("Socks Proxy meldet: Verbindung vom Ziel abgewiesen");
    case sockserr::SocksTtlExpired: return QStringLiteral("Socks Proxy meldet: TTL abgelaufen");
    case sockserr::SocksCommandNotSupported: return QStringLiteral("Socks Proxy unterstützt das Kommando nicht");
    case sockserr::SocksAddressTypeNotSupported: return QStringLiteral("Socks Proxy unterstützt den Adresstyp nicht");
    case sockserr::SocksUnassignedError: return QStringLiteral("Socks Proxy meldet einen unbekannten Fehler");
    case sockserr::SocksClosedDuringHandshake: return QStringLiteral("Socks Proxy hat die Verbindung während der Anmeldung geschlossen");
    case sockserr::SocksAuthenticationFailed: return QStringLiteral("Socks5 Proxy meldet ungültigen Benutzername bzw. falsches Passwort");
    case sockserr::SocksRequestRejected: return QStringLiteral("Socks4 Proxy hat die Anfrage abgelehnt");
    case sockserr::SocksNoIPv4Address: return QStringLiteral("Socks4 braucht eine IPv4-Adresse des Servers, es wurde keine gefunden");
    case sockserr::SocksIdentdUnreachable: return QStringLiteral("Socks4 Proxy erreicht den Identd-Dienst des PCs nicht");
    case sockserr::SocksIdentdMismatch: return QStringLiteral("Socks4 Proxy meldet: Identd-Benutzer stimmt nicht überein");
    case sockserr::SocksCredentialsTooLong: return QStringLiteral("Socks Username oder Passwort ist zu lang (höchstens 255 Zeichen)");
    case sockserr::SocksBadTarget: return QStringLiteral("Ungültige Zieladresse für die Socks Verbindung");
    case sockserr::SocksBadCredentials: return QStringLiteral("Socks Username oder Passwort enthält ungültige Zeichen");
    default: return {};
    }
}
