/*
 * Turns POSIX errno values and getaddrinfo statuses into the socket error numbers of the WsaError
 * enumeration, and formats such a number as a two-line message. SocketErrorFromErrno maps errno
 * values and hands unknown ones back unchanged; SocketErrorFromResolver maps resolver statuses and
 * passes EAI_SYSTEM on to the errno mapping with the errno the caller saved. SocketErrorText
 * writes a heading with the number, then the text Description gives, which is empty for numbers
 * that have none.
 */
#include "link/ErrorNumbers.h"

#include <netdb.h>

#include <cerrno>

namespace pinwell::link {
namespace {

// The second line of the socket error text. No default case: the link is
// built with -Werror=switch, so an enumerator added without its text here
// fails the build.
std::string_view Description(WsaError number) noexcept {
  switch (number) {
    case kWsaInterrupted:
      return "Interrupted system call.";
    case kWsaBadFile:
      return "Bad file number.";
    case kWsaAccessDenied:
      return "Access denied.";
    case kWsaBadAddress:
      return "Buffer fault.";
    case kWsaInvalidArgument:
      return "Invalid argument.";
    case kWsaTooManyOpenFiles:
      return "Too many open files.";
    case kWsaWouldBlock:
      return "Operation would block.";
    case kWsaInProgress:
      return "Operation now in progress.";
    case kWsaAlreadyInProgress:
      return "Operation already in progress.";
    case kWsaNotASocket:
      return "Socket operation on non-socket.";
    case kWsaDestinationRequired:
      return "Destination address required.";
    case kWsaMessageTooLong:
      return "Message too long.";
    case kWsaWrongProtocolType:
      return "Protocol wrong type for socket.";
    case kWsaBadProtocolOption:
      return "Bad protocol option.";
    case kWsaProtocolNotSupported:
      return "Protocol not supported.";
    case kWsaSocketTypeNotSupported:
      return "Socket type not supported.";
    case kWsaOperationNotSupported:
      return "Operation not supported on socket.";
    case kWsaProtocolFamilyNotSupported:
      return "Protocol family not supported.";
    case kWsaAddressFamilyNotSupported:
      return "Address family not supported by protocol family.";
    case kWsaAddressInUse:
      return "Address already in use.";
    case kWsaAddressNotAvailable:
      return "Cannot assign requested address.";
    case kWsaNetworkDown:
      return "Network is down.";
    case kWsaNetworkUnreachable:
      return "Network is unreachable.";
    case kWsaNetworkReset:
      return "Net dropped connection or reset.";
    case kWsaConnectionAborted:
      return "Software caused connection abort.";
    case kWsaConnectionReset:
      return "Connection reset by peer.";
    case kWsaNoBufferSpace:
      return "No buffer space available.";
    case kWsaAlreadyConnected:
      return "Socket is already connected.";
    case kWsaNotConnected:
      return "Socket is not connected.";
    case kWsaShutdown:
      return "Cannot send or receive after socket is closed.";
    case kWsaTooManyReferences:
      return "Too many references, cannot splice.";
    case kWsaTimedOut:
      return "Connection timed out.";
    case kWsaConnectionRefused:
      return "Connection refused.";
    case kWsaSymbolicLinkLoop:
      return "Too many levels of symbolic links.";
    case kWsaNameTooLong:
      return "File name too long.";
    case kWsaHostDown:
      return "Host is down.";
    case kWsaHostUnreachable:
      return "No route to host.";
    case kWsaNotEmpty:
      return "Directory not empty";
    case kWsaHostNotFound:
      return "Host not found.";
    // Numbers the system reports that have no text: the second line stays
    // empty.
    case kWsaTypeNotFound:
    case kWsaTryAgain:
    case kWsaNoRecovery:
      return {};
  }
  return {};  // a number outside the enumeration
}

}  // namespace

// Any int is cast to the enumeration; a value that matches no case falls through to the empty text
// after the switch.
std::string_view SocketErrorDescription(int number) noexcept {
  return Description(static_cast<WsaError>(number));
}

std::string SocketErrorText(int number) {
  // Keeps errno as the caller left it: building the string allocates and converts, and the library
  // may set errno along the way.
  const int savedErrno = errno;
  // Example: number 42 gives the heading "Socket Error # 42" ending in CR LF whatever the
  // platform, followed by the text for 42 if it has one, or by nothing.
  std::string text = "Socket Error # " + std::to_string(number) + "\r\n";
  text += SocketErrorDescription(number);
  errno = savedErrno;
  return text;
}

// Several errno values fold into one number, such as EACCES with EPERM, EMFILE with ENFILE, and
// ENOBUFS with ENOMEM, so the mapping cannot be reversed.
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
    // EAGAIN and EWOULDBLOCK, like EOPNOTSUPP and ENOTSUP below, share a value on some systems;
    // the second label is compiled only where they differ, since a duplicate case label would not
    // compile.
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
    // Errors that not every system defines are mapped only where their macro exists.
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
    // A lack of kernel buffers and a lack of memory both read as no buffer space.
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
      // An unknown value comes back unchanged; SocketErrorDescription then gives it no text unless
      // it happens to equal an enumerator.
      return errnoValue;
  }
}

// savedErrno must be errno as it was right after the failing getaddrinfo call: it is read only for
// EAI_SYSTEM, where the resolver reports its cause through errno, and by then other calls may have
// changed the live errno.
int SocketErrorFromResolver(int status, int savedErrno) noexcept {
  switch (status) {
    // Every way of saying the name has no usable address reads as host not found; EAI_NODATA and
    // EAI_ADDRFAMILY are compiled in only where they are defined.
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:  // the name exists, but has no IPv4 address
#endif
      return kWsaHostNotFound;
    // Temporary and permanent resolver failures map to numbers that Description leaves without
    // text, so their message is the heading alone.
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
    // Any status not listed counts as a permanent failure.
    default:
      return kWsaNoRecovery;
  }
}

}  // namespace pinwell::link
