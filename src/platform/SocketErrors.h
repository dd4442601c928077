#pragma once
// Socket errors carry the Windows socket error numbers (10061 refused,
// 10060 timed out, 11001 host not found, ...), so that one error-text table
// serves every layer. This is the one place that maps Linux errors to them.

#include <QAbstractSocket>

namespace sockerr {

constexpr int WSAEINTR = 10004;
constexpr int WSAEACCES = 10013;
constexpr int WSAEINVAL = 10022;
constexpr int WSAEWOULDBLOCK = 10035;
constexpr int WSAEADDRINUSE = 10048;
constexpr int WSAEADDRNOTAVAIL = 10049;
constexpr int WSAENETDOWN = 10050;
constexpr int WSAENETUNREACH = 10051;
constexpr int WSAECONNABORTED = 10053;
constexpr int WSAECONNRESET = 10054;
constexpr int WSAENOBUFS = 10055;
constexpr int WSAENOTCONN = 10057;
constexpr int WSAETIMEDOUT = 10060;
constexpr int WSAECONNREFUSED = 10061;
constexpr int WSAEHOSTUNREACH = 10065;
constexpr int WSAHOST_NOT_FOUND = 11001;
constexpr int WSATRY_AGAIN = 11002;
constexpr int WSANO_RECOVERY = 11003;
constexpr int WSANO_DATA = 11004;

// From an errno value of a socket call: 0 for 0; a value without a
// Windows counterpart gives 10000 + errno, so that it stays distinguishable.
int fromErrno(int err);

// From a getaddrinfo() result code (EAI_*).
int fromAddrInfo(int gaiError);

// From Qt's socket error kind; `err` is the errno seen, if any (0 otherwise).
int fromQt(QAbstractSocket::SocketError error, int err = 0);

} // namespace sockerr
