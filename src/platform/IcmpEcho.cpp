/*
 * Builds one ICMP echo request by hand, sends it on a datagram or raw socket, and polls that
 * socket together with an optional StopSignal eventfd until a matching answer, a stop or the
 * deadline arrives. Answers are matched by identifier and a process-wide sequence number. parseRaw
 * handles whole IP packets, including routers' errors that quote the request; parseDatagram
 * handles echo replies; and readErrorQueue reads the routers' errors that the kernel queues for
 * datagram sockets. statusOf then maps ICMP type and code to the status codes, and each failure
 * goes through fail so that the reply's fields agree.
 */
#include "platform/IcmpEcho.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <vector>

namespace icmp {

namespace {

// ICMP message types and codes (RFC 792).
constexpr int kEchoReply = 0;
constexpr int kDestUnreachable = 3;
constexpr int kSourceQuench = 4;
constexpr int kEcho = 8;
constexpr int kTimeExceeded = 11;
constexpr int kParameterProblem = 12;
constexpr int kNetUnreachable = 0;
constexpr int kProtocolUnreachable = 2;
constexpr int kPortUnreachable = 3;
constexpr int kFragmentationNeeded = 4;
constexpr int kSourceRouteFailed = 5;
constexpr int kFragmentReassemblyTime = 1;

constexpr int kDefaultDataSize = 56;
constexpr int kDefaultTimeoutMs = 4000;
constexpr int kMaxDataSize = 65500;

using Clock = std::chrono::steady_clock;

// Shared by all threads; each echo call takes the next value, so answers to concurrent requests
// are told apart. It wraps from 65535 to 0.
std::atomic<quint16> g_sequence{0};

// Closes the socket on every return path of echo.
struct Fd {
    int fd = -1;
    ~Fd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The Internet checksum is formed from big-endian 16-bit words, with an odd last byte taken as a
// high byte. For example, the words 0x0800 and 0x0001 sum to 0x0801, giving 0xF7FE.
quint16 checksum(const unsigned char* data, size_t len)
{
    quint32 sum = 0;
    for (size_t i = 0; i + 1 < len; i += 2)
        sum += quint32(data[i]) << 8 | data[i + 1];
    if (len % 2)
        sum += quint32(data[len - 1]) << 8;
    // Carries are folded back into the low 16 bits until none remain, then the ones' complement is
    // taken.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return quint16(~sum);
}

quint16 read16(const unsigned char* p)
{
    return quint16(p[0] << 8 | p[1]);
}

// The status of an ICMP message that answers an echo request.
int statusOf(int type, int code)
{
    switch (type) {
    case kEchoReply:
        return Success;
    case kDestUnreachable:
        switch (code) {
        case kNetUnreachable: return DestNetUnreachable;
        case kProtocolUnreachable: return DestProtocolUnreachable;
        case kPortUnreachable: return DestPortUnreachable;
        case kFragmentationNeeded: return PacketTooBig;
        case kSourceRouteFailed: return BadRoute;
        // Every other destination-unreachable code is reported as host unreachable.
        default: return DestHostUnreachable;
        }
    case kTimeExceeded:
        return code == kFragmentReassemblyTime ? TtlExpiredReassembly : TtlExpiredTransit;
    case kParameterProblem:
        return ParameterProblem;
    case kSourceQuench:
        return SourceQuench;
    default:
        return GeneralFailure;
    }
}

// Maps an errno from sendto, or from a local error on the error queue, to a status.
int statusOfSendError(int err)
{
    switch (err) {
    case ENETUNREACH: return DestNetUnreachable;
    case EHOSTUNREACH: return DestHostUnreachable;
    case EMSGSIZE: return PacketTooBig;
    case ENOBUFS:
    case ENOMEM: return NoResources;
    default: return GeneralFailure;
    }
}

// replies 0 together with errorCode equal to status marks a failure; targetAddress keeps whatever
// was set before.
void fail(EchoReply& reply, int status)
{
    reply.replies = 0;
    reply.errorCode = status;
    reply.status = status;
    reply.errorText = errorText(status);
}

// Where the answer to our request came from and what it said.
struct Answer {
    bool matched = false;
    quint32 from = 0;
    int type = 0;
    int code = 0;
    int dataBytes = 0;
};

// An echo reply or a router's error message on a raw socket (IP header first).
Answer parseRaw(const unsigned char* buf, ssize_t len, const sockaddr_in& from, quint16 id, quint16 seq)
{
    // An Answer left unmatched means the packet is not ours, and echo keeps waiting.
    Answer a;
    if (len < 20)
        return a;
    // The header length is in 32-bit words: a first byte of 0x45 gives 20 bytes.
    const int ihl = (buf[0] & 0x0F) * 4;
    if (len < ihl + 8)
        return a;
    const unsigned char* icmpHdr = buf + ihl;
    const int type = icmpHdr[0];
    if (type == kEchoReply) {
        // A raw ICMP socket also sees replies to other pings, so identifier and sequence must both
        // be this request's.
        if (read16(icmpHdr + 4) != id || read16(icmpHdr + 6) != seq)
            return a;
        a.dataBytes = int(len - ihl - 8);
    } else if (type == kDestUnreachable || type == kTimeExceeded || type == kParameterProblem ||
               type == kSourceQuench) {
        // The message quotes our request: its IP header and its first 8 bytes.
        const unsigned char* inner = icmpHdr + 8;
        // The quoted IP header needs at least its minimum 20 bytes before its own length field is
        // read.
        if (len < ihl + 8 + 20)
            return a;
        const int innerIhl = (inner[0] & 0x0F) * 4;
        // Byte 9 of the quoted IP header is its protocol, which must be ICMP, and the quoted ICMP
        // header must be complete.
        if (inner[9] != IPPROTO_ICMP || len < ihl + 8 + innerIhl + 8)
            return a;
        const unsigned char* quoted = inner + innerIhl;
        // The quoted packet must be our own echo request, not another of our requests or someone
        // else's.
        if (quoted[0] != kEcho || read16(quoted + 4) != id || read16(quoted + 6) != seq)
            return a;
    } else {
        return a;
    }
    a.matched = true;
    a.type = type;
    a.code = icmpHdr[1];
    // The sender of this packet is the target for an echo reply or the router for an error, kept
    // in host order.
    a.from = ntohl(from.sin_addr.s_addr);
    return a;
}

// An echo reply on a datagram socket (ICMP header first; the kernel
// matched the identifier).
Answer parseDatagram(const unsigned char* buf, ssize_t len, const sockaddr_in& from, quint16 seq)
{
    Answer a;
    // The sequence number sits at bytes 6 and 7 of the ICMP header.
    if (len < 8 || buf[0] != kEchoReply || read16(buf + 6) != seq)
        return a;
    a.matched = true;
    a.type = kEchoReply;
    a.dataBytes = int(len - 8);
    a.from = ntohl(from.sin_addr.s_addr);
    return a;
}

// A router's error message queued on a datagram socket (IP_RECVERR); the
// queued packet is our own request.
Answer readErrorQueue(int fd, quint16 seq, bool& localError, int& localErrno)
{
    Answer a;
    unsigned char buf[256];
    unsigned char control[512];
    sockaddr_in from{};
    iovec iov{buf, sizeof buf};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // Called only after poll reports POLLERR; MSG_DONTWAIT keeps it from blocking when the queue
    // is empty.
    const ssize_t len = ::recvmsg(fd, &msg, MSG_ERRQUEUE | MSG_DONTWAIT);
    if (len < 0)
        return a;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
            continue;
        const auto* ee = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        // The buffer holds our own queued request, whose sequence number must be this call's; a
        // shorter buffer skips the check.
        if (len >= 8 && read16(buf + 6) != seq)
            return a;
        // A router's message: its address comes from the offender field, and only when that field
        // is IPv4.
        if (ee->ee_origin == SO_EE_ORIGIN_ICMP) {
            const auto* offender = reinterpret_cast<const sockaddr_in*>(SO_EE_OFFENDER(ee));
            a.matched = true;
            a.type = ee->ee_type;
            a.code = ee->ee_code;
            a.from = offender->sin_family == AF_INET ? ntohl(offender->sin_addr.s_addr) : 0;
        } else if (ee->ee_origin == SO_EE_ORIGIN_LOCAL) {
            localError = true;
            localErrno = int(ee->ee_errno);
        }
    }
    return a;
}

bool resolve(const QString& target, sockaddr_in& address)
{
    const QByteArray name = target.toUtf8();
    if (name.isEmpty())
        return false;
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    // A dotted address is taken without a name look-up.
    if (::inet_pton(AF_INET, name.constData(), &address.sin_addr) == 1)
        return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // The first IPv4 address found is used.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(name.constData(), nullptr, &hints, &found) != 0 || !found)
        return false;
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    return true;
}

// Returns the socket, or a negated status code when neither allowed kind could be opened; `raw`
// tells which kind was opened.
int openSocket(SocketKind kind, bool& raw)
{
    int refused = 0;
    if (kind != SocketKind::Raw) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            raw = false;
            return fd;
        }
        refused = errno;
    }
    if (kind != SocketKind::Datagram) {
        const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd >= 0) {
            raw = true;
            return fd;
        }
        refused = errno;
    }
    // `refused` holds the errno of the last attempt. With no ping group and no root, for example,
    // both attempts are refused with a permission error, giving -11100.
    return -(refused == EACCES || refused == EPERM || refused == EPROTONOSUPPORT ? NotPermitted : NoResources);
}

} // namespace

QString errorText(int status)
{
    static const struct {
        int code;
        const char* text;
    } texts[] = {
        {0, "No error"},
        {11001, "Buffer too small"},
        {11002, "Destination network unreachable"},
        {11003, "Destination host unreachable"},
        {11004, "Destination protocol unreachable"},
        {11005, "Destination port unreachable"},
        {11006, "No resources"},
        {11007, "Bad option"},
        {11008, "Hardware error"},
        {11009, "Packet too big"},
        {11010, "Request timed out"},
        {11011, "Bad request"},
        {11012, "Bad route"},
        {11013, "TTL expired in transit"},
        {11014, "TTL expired in reassembly"},
        {11015, "Parameter problem"},
        {11016, "Source quench"},
        {11017, "Option too big"},
        {11018, "Bad Destination"},
        {11019, "Address deleted"},
        {11020, "Spec MTU change"},
        {11021, "MTU change"},
        {11050, "General failure"},
        {11255, "Pending"},
    };
    // Only codes in the table have their own text.
    for (const auto& t : texts)
        if (t.code == status)
            return QString::fromLatin1(t.text);
    if (status == NotPermitted)
        return QStringLiteral("Ping ist auf diesem Rechner nicht erlaubt: weder ICMP-Datagramm-Sockets "
                              "(net.ipv4.ping_group_range) noch Raw-Sockets (root oder CAP_NET_RAW) stehen zur "
                              "Verfügung");
    // Codes outside the table and other than NotPermitted fall through here: Stopped, for example,
    // gives "ICMP error #11101".
    return QStringLiteral("ICMP error #") + QString::number(status);
}

// The eventfd counter starts at 0 and does not block. When it cannot be created, fd_ is -1, stop
// does nothing and stopped stays false.
StopSignal::StopSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

StopSignal::~StopSignal()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void StopSignal::stop()
{
    const quint64 one = 1;
    // Writing 1 raises the counter and makes the fd readable. Nothing reads it back, so the stop
    // holds for every later poll.
    if (fd_ >= 0 && ::write(fd_, &one, sizeof one) < 0)
        return; // the counter is full: it is signalled already
}

bool StopSignal::stopped() const
{
    // A poll with no wait, which looks without consuming the signal.
    pollfd p{fd_, POLLIN, 0};
    return fd_ >= 0 && ::poll(&p, 1, 0) > 0;
}

QString dotted(quint32 address)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

QString reverseName(quint32 address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes the look-up fail instead of returning dotted text, so an address without a
    // name gives an empty string.
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&sa), sizeof sa, host, sizeof host, nullptr, 0,
                      NI_NAMEREQD) != 0)
        return {};
    return QString::fromUtf8(host);
}

EchoReply echo(const EchoRequest& request, const StopSignal* stop)
{
    EchoReply reply;
    sockaddr_in dest{};
    if (!resolve(request.target.trimmed(), dest)) {
        fail(reply, BadDestination);
        return reply;
    }
    // Set before the socket is opened, so that replies for later failures still show the resolved
    // address.
    reply.targetAddress = dotted(ntohl(dest.sin_addr.s_addr));

    bool raw = false;
    Fd sock;
    sock.fd = openSocket(request.kind, raw);
    if (sock.fd < 0) {
        fail(reply, -sock.fd);
        return reply;
    }
    // A limited time to live makes routers on the way answer with time exceeded, which trace route
    // uses.
    if (request.ttl > 0) {
        const int ttl = request.ttl;
        ::setsockopt(sock.fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
    }
    // Routers' errors do not arrive as reads on a datagram socket; IP_RECVERR queues them on the
    // error queue, which poll reports as POLLERR.
    if (!raw) {
        const int on = 1;
        ::setsockopt(sock.fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    }

    // The cap keeps the 8-byte ICMP header, the data and a 20-byte IP header within 65535 bytes (8
    // + 65500 + 20 = 65528).
    const int dataSize = request.dataSize > 0 ? std::min(request.dataSize, kMaxDataSize) : kDefaultDataSize;
    const int timeoutMs = request.timeoutMs > 0 ? request.timeoutMs : kDefaultTimeoutMs;
    // The low 16 bits of the process id; parseRaw checks this identifier on raw sockets.
    const quint16 id = quint16(::getpid());
    const quint16 seq = ++g_sequence;
    std::vector<unsigned char> packet(8 + size_t(dataSize));
    packet[0] = kEcho;
    packet[4] = id >> 8;
    packet[5] = id & 0xFF;
    packet[6] = seq >> 8;
    packet[7] = seq & 0xFF;
    // The data bytes repeat the letters 'a' through 'w'.
    for (int i = 0; i < dataSize; ++i)
        packet[8 + size_t(i)] = static_cast<unsigned char>('a' + i % 23);
    // The checksum bytes are still zero from the vector's initialisation while the sum is taken.
    const quint16 sum = checksum(packet.data(), packet.size());
    packet[2] = sum >> 8;
    packet[3] = sum & 0xFF;

    // The round-trip time counts from before the send.
    const auto started = Clock::now();
    if (::sendto(sock.fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest) <
        0) {
        fail(reply, statusOfSendError(errno));
        return reply;
    }
    const auto deadline = started + std::chrono::milliseconds(timeoutMs);
    // Room for the data plus IP headers and the headers a router's message quotes.
    std::vector<unsigned char> buf(size_t(dataSize) + 512);
    for (;;) {
        const auto now = Clock::now();
        if (now >= deadline) {
            fail(reply, RequestTimedOut);
            return reply;
        }
        // The cast truncates, so 0.4 ms left would give a wait of 0; the added 1 lets poll wait
        // past the deadline instead of returning at once.
        const int wait = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
        // With no StopSignal, the second entry has fd -1, and poll ignores it.
        pollfd fds[2] = {{sock.fd, POLLIN, 0}, {stop ? stop->fd() : -1, POLLIN, 0}};
        const int n = ::poll(fds, 2, wait);
        if (n < 0) {
            // A signal interrupted the wait; the loop works out the remaining time again.
            if (errno == EINTR)
                continue;
            fail(reply, GeneralFailure);
            return reply;
        }
        // The stop is checked before the socket, so it wins even when an answer came at the same
        // moment.
        if (fds[1].revents & POLLIN) {
            fail(reply, Stopped);
            return reply;
        }
        Answer answer;
        // A queued error is read before normal data.
        if (fds[0].revents & POLLERR) {
            bool localError = false;
            int localErrno = 0;
            answer = readErrorQueue(sock.fd, seq, localError, localErrno);
            if (localError) {
                fail(reply, statusOfSendError(localErrno));
                return reply;
            }
        } else if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t len = ::recvfrom(sock.fd, buf.data(), buf.size(), MSG_DONTWAIT,
                                           reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (len < 0)
                continue;
            answer = raw ? parseRaw(buf.data(), len, from, id, seq) : parseDatagram(buf.data(), len, from, seq);
        }
        // Packets that are not ours are skipped until the deadline.
        if (!answer.matched)
            continue;
        // A router's error also counts as a reply: errorCode 0, with a status other than Success.
        reply.replies = 1;
        reply.errorCode = 0;
        reply.status = statusOf(answer.type, answer.code);
        reply.replyAddress = answer.from;
        reply.replyAddressText = dotted(answer.from);
        // Whole milliseconds, truncated, from before the send until the answer was parsed.
        reply.roundTripMs =
            int(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
        // Stays 0 for routers' errors.
        reply.dataSize = answer.dataBytes;
        return reply;
    }
}

} // namespace icmp
