#include "link/ErrorNumbers.h"

#include <netdb.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "link/LinkError.h"

namespace pinwell::link {
namespace {

struct Description {
  WsaError number;
  std::string_view text;
};

// Sorted by number for the binary search below.
constexpr Description kDescriptions[] = {
    {kWsaInterrupted, "Interrupted system call."},
    {kWsaBadFile, "Bad file number."},
    {kWsaAccessDenied, "Access denied."},
    {kWsaBadAddress, "Buffer fault."},
    {kWsaInvalidArgument, "Invalid argument."},
    {kWsaTooManyOpenFiles, "Too many open files."},
    {kWsaWouldBlock, "Operation would block."},
    {kWsaInProgress, "Operation now in progress."},
    {kWsaAlreadyInProgress, "Operation already in progress."},
    {kWsaNotASocket, "Socket operation on non-socket."},
    {kWsaDestinationRequired, "Destination address required."},
    {kWsaMessageTooLong, "Message too long."},
    {kWsaWrongProtocolType, "Protocol wrong type for socket."},
    {kWsaBadProtocolOption, "Bad protocol option."},
    {kWsaProtocolNotSupported, "Protocol not supported."},
    {kWsaSocketTypeNotSupported, "Socket type not supported."},
    {kWsaOperationNotSupported, "Operation not supported on socket."},
    {kWsaProtocolFamilyNotSupported, "Protocol family not supported."},
    {kWsaAddressFamilyNotSupported, "Address family not supported by protocol family."},
    {kWsaAddressInUse, "Address already in use."},
    {kWsaAddressNotAvailable, "Cannot assign requested address."},
    {kWsaNetworkDown, "Network is down."},
    {kWsaNetworkUnreachable, "Network is unreachable."},
    {kWsaNetworkReset, "Net dropped connection or reset."},
    {kWsaConnectionAborted, "Software caused connection abort."},
    {kWsaConnectionReset, "Connection reset by peer."},
    {kWsaNoBufferSpace, "No buffer space available."},
    {kWsaAlreadyConnected, "Socket is already connected."},
    {kWsaNotConnected, "Socket is not connected."},
    {kWsaShutdown, "Cannot send or receive after socket is closed."},
    {kWsaTooManyReferences, "Too many references, cannot splice."},
    {kWsaTimedOut, "Connection timed out."},
    {kWsaConnectionRefused, "Connection refused."},
    {kWsaSymbolicLinkLoop, "Too many levels of symbolic links."},
    {kWsaNameTooLong, "File name too long."},
    {kWsaHostDown, "Host is down."},
    {kWsaHostUnreachable, "No route to host."},
    {kWsaNotEmpty, "Directory not empty"},
    {kWsaHostNotFound, "Host not found."},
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
      return kWsaInterrupted;
    case EBADF:
      return kWsaBadFile;
    case EACCES:
    case EPERM:
      return kWsaAccessDenied;  // a firewall rule refusing a connect reports EPERM
    case EFAULT:
      return kWsaBadAddress;
    case EINVAL:
      return kWsaInvalidArgument;
    case EMFILE:
    case ENFILE:
      return kWsaTooManyOpenFiles;
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
      return kWsaWouldBlock;
    case EINPROGRESS:
      return kWsaInProgress;
    case EALREADY:
      return kWsaAlreadyInProgress;
    case ENOTSOCK:
      return kWsaNotASocket;
    case EDESTADDRREQ:
      return kWsaDestinationRequired;
    case EMSGSIZE:
      return kWsaMessageTooLong;
    case EPROTOTYPE:
      return kWsaWrongProtocolType;
    case ENOPROTOOPT:
      return kWsaBadProtocolOption;
    case EPROTONOSUPPORT:
      return kWsaProtocolNotSupported;
#ifdef ESOCKTNOSUPPORT
    case ESOCKTNOSUPPORT:
      return kWsaSocketTypeNotSupported;
#endif
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return kWsaOperationNotSupported;
#ifdef EPFNOSUPPORT
    case EPFNOSUPPORT:
      return kWsaProtocolFamilyNotSupported;
#endif
    case EAFNOSUPPORT:
      return kWsaAddressFamilyNotSupported;
    case EADDRINUSE:
      return kWsaAddressInUse;
    case EADDRNOTAVAIL:
      return kWsaAddressNotAvailable;
    case ENETDOWN:
      return kWsaNetworkDown;
    case ENETUNREACH:
      return kWsaNetworkUnreachable;
    case ENETRESET:
      return kWsaNetworkReset;
    case ECONNABORTED:
      return kWsaConnectionAborted;
    case ECONNRESET:
      return kWsaConnectionReset;
    case ENOBUFS:
    case ENOMEM:
      return kWsaNoBufferSpace;
    case EISCONN:
      return kWsaAlreadyConnected;
    case ENOTCONN:
      return kWsaNotConnected;
    // Sending on a connection the peer has reset reports EPIPE once the reset
    // itself has been reported: the socket can no longer send.
    case EPIPE:
#ifdef ESHUTDOWN
    case ESHUTDOWN:
#endif
      return kWsaShutdown;
#ifdef ETOOMANYREFS
    case ETOOMANYREFS:
      return kWsaTooManyReferences;
#endif
    case ETIMEDOUT:
      return kWsaTimedOut;
    case ECONNREFUSED:
      return kWsaConnectionRefused;
    case ELOOP:
      return kWsaSymbolicLinkLoop;
    case ENAMETOOLONG:
      return kWsaNameTooLong;
#ifdef EHOSTDOWN
    case EHOSTDOWN:
      return kWsaHostDown;
#endif
    case EHOSTUNREACH:
      return kWsaHostUnreachable;
    case ENOTEMPTY:
      return kWsaNotEmpty;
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
      return kWsaNoBufferSpace;
    case EAI_FAMILY:
      return kWsaAddressFamilyNotSupported;
    case EAI_SOCKTYPE:
      return kWsaSocketTypeNotSupported;
    case EAI_BADFLAGS:
      return kWsaInvalidArgument;
    case EAI_SERVICE:
      return kWsaTypeNotFound;  // outside the table
    case EAI_SYSTEM:
      return SocketErrorFromErrno(savedErrno);
    default:
      return kWsaNoRecovery;
  }
}

SocketError::SocketError(int number) : LinkError(SocketErrorText(number)), number_(number) {}

}  // namespace pinwell::link
