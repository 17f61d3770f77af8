#include "link/ErrorNumbers.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "link/LinkError.h"

namespace pinwell::link {
namespace {

struct Description {
  int number;
  std::string_view text;
};

// Sorted by number for the binary search below.
constexpr Description kDescriptions[] = {
    {10004, "Interrupted system call."},
    {10009, "Bad file number."},
    {10013, "Access denied."},
    {10014, "Buffer fault."},
    {10022, "Invalid argument."},
    {10024, "Too many open files."},
    {10035, "Operation would block."},
    {10036, "Operation now in progress."},
    {10037, "Operation already in progress."},
    {10038, "Socket operation on non-socket."},
    {10039, "Destination address required."},
    {10040, "Message too long."},
    {10041, "Protocol wrong type for socket."},
    {10042, "Bad protocol option."},
    {10043, "Protocol not supported."},
    {10044, "Socket type not supported."},
    {10045, "Operation not supported on socket."},
    {10046, "Protocol family not supported."},
    {10047, "Address family not supported by protocol family."},
    {10048, "Address already in use."},
    {10049, "Cannot assign requested address."},
    {10050, "Network is down."},
    {10051, "Network is unreachable."},
    {10052, "Net dropped connection or reset."},
    {10053, "Software caused connection abort."},
    {10054, "Connection reset by peer."},
    {10055, "No buffer space available."},
    {10056, "Socket is already connected."},
    {10057, "Socket is not connected."},
    {10058, "Cannot send or receive after socket is closed."},
    {10059, "Too many references, cannot splice."},
    {10060, "Connection timed out."},
    {10061, "Connection refused."},
    {10062, "Too many levels of symbolic links."},
    {10063, "File name too long."},
    {10064, "Host is down."},
    {10065, "No route to host."},
    {10066, "Directory not empty"},
    {11001, "Host not found."},
};

static_assert(std::is_sorted(std::begin(kDescriptions), std::end(kDescriptions),
                             [](const Description& a, const Description& b) {
                               return a.number < b.number;
                             }));

}  // namespace

std::string_view SocketErrorDescription(int number) noexcept {
  const auto* found = std::lower_bound(std::begin(kDescriptions), std::end(kDescriptions), number,
                                       [](const Description& d, int n) { return d.number < n; });
  return (found != std::end(kDescriptions) && found->number == number) ? found->text
                                                                       : std::string_view{};
}

std::string SocketErrorText(int number) {
  const int savedErrno = errno;
  std::string text = "Socket Error # " + std::to_string(number) + "\r\n";
  text += SocketErrorDescription(number);
  errno = savedErrno;
  return text;
}

int SocketErrorFromErrno(int errnoValue) noexcept {
  switch (errnoValue) {
    case EINTR:
      return 10004;
    case EBADF:
      return 10009;
    case EACCES:
    case EPERM:
      return 10013;  // a firewall rule refusing a connect reports EPERM
    case EFAULT:
      return 10014;
    case EINVAL:
      return 10022;
    case EMFILE:
    case ENFILE:
      return 10024;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return 10035;
    case EINPROGRESS:
      return 10036;
    case EALREADY:
      return 10037;
    case ENOTSOCK:
      return 10038;
    case EDESTADDRREQ:
      return 10039;
    case EMSGSIZE:
      return 10040;
    case EPROTOTYPE:
      return 10041;
    case ENOPROTOOPT:
      return 10042;
    case EPROTONOSUPPORT:
      return 10043;
#ifdef ESOCKTNOSUPPORT
    case ESOCKTNOSUPPORT:
      return 10044;
#endif
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return 10045;
#ifdef EPFNOSUPPORT
    case EPFNOSUPPORT:
      return 10046;
#endif
    case EAFNOSUPPORT:
      return 10047;
    case EADDRINUSE:
      return 10048;
    case EADDRNOTAVAIL:
      return 10049;
    case ENETDOWN:
      return 10050;
    case ENETUNREACH:
      return 10051;
    case ENETRESET:
      return 10052;
    case ECONNABORTED:
      return kWsaConnectionAborted;
    case ECONNRESET:
      return kWsaConnectionReset;
    case ENOBUFS:
    case ENOMEM:
      return 10055;
    case EISCONN:
      return 10056;
    case ENOTCONN:
      return 10057;
    // Sending on a connection the peer has reset reports EPIPE once the reset
    // itself has been reported: the socket can no longer send.
    case EPIPE:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
      return kWsaShutdown;
#ifdef ETOOMANYREFS
    case ETOOMANYREFS:
      return 10059;
#endif
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ECONNREFUSED:
      return kWsaConnectionRefused;
    case ELOOP:
      return 10062;
    case ENAMETOOLONG:
      return 10063;
#ifdef EHOSTDOWN
    case EHOSTDOWN:
      return 10064;
#endif
    case EHOSTUNREACH:
      return 10065;
    case ENOTEMPTY:
      return 10066;
    default:
      return errnoValue;
  }
}

int SocketErrorFromResolver(int status, int savedErrno) noexcept {
  switch (status) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:  // the name exists, but has no IPv4 address
#endif
      return kWsaHostNotFound;
    case EAI_AGAIN:
      return kWsaTryAgain;
    case EAI_FAIL:
      return kWsaNoRecovery;
    case EAI_MEMORY:
      return 10055;
    case EAI_FAMILY:
      return 10047;
    case EAI_SOCKTYPE:
      return 10044;
    case EAI_BADFLAGS:
      return 10022;
    case EAI_SERVICE:
      return 10109;  // the Windows Sockets "type not found" number; outside the table
    case EAI_SYSTEM:
      return SocketErrorFromErrno(savedErrno);
    default:
      return kWsaNoRecovery;
  }
}

SocketError::SocketError(int number) : LinkError(SocketErrorText(number)), number_(number) {}

}  // namespace pinwell::link
