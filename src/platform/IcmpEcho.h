#pragma once
// ICMP echo requests (ping) with a time to live per request, for the DNS and
// ping tool's ping and trace route. One call sends one echo request and
// waits for its answer; it blocks, so callers run it in a worker thread.
//
// The socket: an ICMP datagram socket where net.ipv4.ping_group_range
// admits the user's group, else a raw socket (root or CAP_NET_RAW). Answers
// from routers on the way (time exceeded, unreachable) count as replies
// with their status (the IP_STATUS codes below), so that trace route can
// name each hop; IPv4 only.

#include <QString>
#include <QtGlobal>

namespace icmp {

// Status codes of a reply or a failed request (IP_STATUS_BASE + n).
enum Status : int {
    Success = 0,
    BufferTooSmall = 11001,
    DestNetUnreachable = 11002,
    DestHostUnreachable = 11003,
    DestProtocolUnreachable = 11004,
    DestPortUnreachable = 11005,
    NoResources = 11006,
    BadOption = 11007,
    HardwareError = 11008,
    PacketTooBig = 11009,
    RequestTimedOut = 11010,
    BadRequest = 11011,
    BadRoute = 11012,
    TtlExpiredTransit = 11013,
    TtlExpiredReassembly = 11014,
    ParameterProblem = 11015,
    SourceQuench = 11016,
    OptionTooBig = 11017,
    BadDestination = 11018,
    GeneralFailure = 11050,
    // Neither kind of ICMP socket is allowed for this user.
    NotPermitted = 11100,
    // The request was stopped before an answer came.
    Stopped = 11101,
};

// The text of a status code ("Request timed out", "ICMP error #n", ...).
QString errorText(int status);

enum class SocketKind {
    Any,      // datagram where allowed, else raw
    Datagram, // only an ICMP datagram socket
    Raw,      // only a raw socket
};

struct EchoRequest {
    QString target;        // host name or dotted address (trimmed here)
    int dataSize = 0;      // 0: 56 data bytes
    int timeoutMs = 0;     // 0: 4000 ms
    int ttl = 0;           // 0: the system's default
    SocketKind kind = SocketKind::Any;
};

struct EchoReply {
    int replies = 0;        // 1 when an answer came (echo reply or a router's error)
    QString targetAddress;  // the resolved target, dotted; empty when it did not resolve
    quint32 replyAddress = 0; // host order
    QString replyAddressText;
    int roundTripMs = 0;
    int dataSize = 0;       // data bytes of an echo reply
    int status = Success;   // the reply's status
    int errorCode = 0;      // 0 when a reply came, else the status of the failure
    QString errorText;
};

// Wakes a request that waits for its answer, from any thread.
class StopSignal {
public:
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    void stop();
    bool stopped() const;
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Sends one echo request and waits for its answer, the time-out, or `stop`.
EchoReply echo(const EchoRequest& request, const StopSignal* stop = nullptr);

// The host name of an IPv4 address (host order) from the system's reverse
// look-up; empty when there is none.
QString reverseName(quint32 address);

// Dotted text of an IPv4 address in host order.
QString dotted(quint32 address);

} // namespace icmp
