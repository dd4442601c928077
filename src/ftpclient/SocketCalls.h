#pragma once
// The system's socket calls that FtpSocket's parts share (FtpSocket.cpp,
// FtpDataSocket.cpp, FtpDirectSocket.cpp): for the descriptors they hold
// beside Qt's layer. Internal to the FTP client.

#include "platform/SocketErrors.h"

#include <QHostAddress>
#include <QString>

#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace socketcalls {

// Sends what the system takes now, without waiting; `err` is the errno of a
// failure other than a full buffer (0 otherwise).
inline qint64 sendNow(int fd, const char* data, qint64 length, int& err)
{
    qint64 taken = 0;
    err = 0;
    while (taken < length) {
        const ssize_t n = ::send(fd, data + taken, size_t(length - taken), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            taken += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            err = errno;
        break;
    }
    return taken;
}

// The peer's or our own address of a connection; empty when it has none
// (a connection the peer reset).
inline QString addressText(int fd, bool peer)
{
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if ((peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&a), &len)
              : ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len)) != 0)
        return QString();
    return QHostAddress(reinterpret_cast<const sockaddr*>(&a)).toString();
}

// The failure the system holds for a connection our side has not ended:
// an error still pending on it, or 10054 when it was reset; 0 while it is
// open or after the peer's end in order.
inline int connectionFault(int fd)
{
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) == 0 && pending != 0)
        return sockerr::fromErrno(pending);
    tcp_info info{};
    length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE)
        return sockerr::WSAECONNRESET;
    return 0;
}

} // namespace socketcalls
