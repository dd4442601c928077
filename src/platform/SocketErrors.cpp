/*
 * Translates the three sources of socket errors this program meets, errno values, getaddrinfo
 * codes and Qt's socket error kinds, into the one Windows socket numbering declared in the header.
 * fromAddrInfo and fromQt hand over to fromErrno wherever the cause is a system errno, so all
 * three end in the same range. The functions keep no state and can be called in any order.
 */
#include "platform/SocketErrors.h"

#include <cerrno>
#include <netdb.h>

namespace sockerr {

// Several errno values fold onto one number: EACCES and EPERM both give 10013, EPIPE joins
// ECONNRESET at 10054, and ENOMEM joins ENOBUFS at 10055, so the original errno cannot be told
// apart from those results.
int fromErrno(int err)
{
    switch (err) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: return 10013;
    case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10036;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    // An unlisted value keeps its errno offset by 10000: an errno of 5 gives 10005.
    default: return 10000 + err;
    }
}

int fromAddrInfo(int gaiError)
{
    switch (gaiError) {
    case 0: return 0;
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
#ifdef EAI_NODATA
    // Compiled in only where the C library defines EAI_NODATA.
    case EAI_NODATA: return WSANO_DATA;
#endif
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_FAMILY: return 10047;
    case EAI_MEMORY: return WSAENOBUFS;
    case EAI_SOCKTYPE: return 10044;
    case EAI_SERVICE: return 10109; // WSATYPE_NOT_FOUND
    // EAI_SYSTEM leaves the cause in errno, which is read here, so this must run before any other
    // call can change errno.
    case EAI_SYSTEM: return fromErrno(errno);
    // Any code not listed counts as unrecoverable.
    default: return WSANO_RECOVERY;
    }
}

// `err` matters only for NetworkError and for kinds not listed; every listed kind maps to its
// fixed number whatever errno was seen.
int fromQt(QAbstractSocket::SocketError error, int err)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
    case QAbstractSocket::ProxyConnectionRefusedError:
        return WSAECONNREFUSED;
    case QAbstractSocket::RemoteHostClosedError:
    case QAbstractSocket::ProxyConnectionClosedError:
        return WSAECONNRESET;
    case QAbstractSocket::HostNotFoundError:
    case QAbstractSocket::ProxyNotFoundError:
        return WSAHOST_NOT_FOUND;
    case QAbstractSocket::SocketAccessError:
        return WSAEACCES;
    case QAbstractSocket::SocketResourceError:
        return WSAENOBUFS;
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::ProxyConnectionTimeoutError:
        return WSAETIMEDOUT;
    case QAbstractSocket::DatagramTooLargeError:
        return 10040;
    case QAbstractSocket::NetworkError:
        // Without an errno, a network error reads as the network being down.
        return err ? fromErrno(err) : WSAENETDOWN;
    case QAbstractSocket::AddressInUseError:
        return WSAEADDRINUSE;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return WSAEADDRNOTAVAIL;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return 10045;
    case QAbstractSocket::UnfinishedSocketOperationError:
        return 10036;
    case QAbstractSocket::TemporaryError:
        return WSAEWOULDBLOCK;
    default:
        return err ? fromErrno(err) : WSAECONNABORTED;
    }
}

} // namespace sockerr
