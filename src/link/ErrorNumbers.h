#pragma once

#include <string>
#include <string_view>

// The one place where this system's error codes become the Windows Sockets
// numbers that key the socket error texts.
namespace pinwell::link {

// Every Windows Sockets error number the link reports, each named once. The
// numbers themselves are what the user reads after "Socket Error # ", so
// they must never change; an unscoped enum so that each converts to the
// plain int the texts and the errors carry.
enum WsaError : int {
  kWsaInterrupted = 10004,
  kWsaBadFile = 10009,
  kWsaAccessDenied = 10013,
  kWsaBadAddress = 10014,
  kWsaInvalidArgument = 10022,
  kWsaTooManyOpenFiles = 10024,
  kWsaWouldBlock = 10035,
  kWsaInProgress = 10036,
  kWsaAlreadyInProgress = 10037,
  kWsaNotASocket = 10038,
  kWsaDestinationRequired = 10039,
  kWsaMessageTooLong = 10040,
  kWsaWrongProtocolType = 10041,
  kWsaBadProtocolOption = 10042,
  kWsaProtocolNotSupported = 10043,
  kWsaSocketTypeNotSupported = 10044,
  kWsaOperationNotSupported = 10045,
  kWsaProtocolFamilyNotSupported = 10046,
  kWsaAddressFamilyNotSupported = 10047,
  kWsaAddressInUse = 10048,
  kWsaAddressNotAvailable = 10049,
  kWsaNetworkDown = 10050,
  kWsaNetworkUnreachable = 10051,
  kWsaNetworkReset = 10052,
  kWsaConnectionAborted = 10053,
  kWsaConnectionReset = 10054,
  kWsaNoBufferSpace = 10055,
  kWsaAlreadyConnected = 10056,
  kWsaNotConnected = 10057,
  kWsaShutdown = 10058,
  kWsaTooManyReferences = 10059,
  kWsaTimedOut = 10060,
  kWsaConnectionRefused = 10061,
  kWsaSymbolicLinkLoop = 10062,
  kWsaNameTooLong = 10063,
  kWsaHostDown = 10064,
  kWsaHostUnreachable = 10065,
  kWsaNotEmpty = 10066,
  kWsaTypeNotFound = 10109,
  kWsaHostNotFound = 11001,
  kWsaTryAgain = 11002,
  kWsaNoRecovery = 11003,
};

// The second line of a socket error text; empty for a number outside the table.
std::string_view SocketErrorDescription(int number) noexcept;

// "Socket Error # %d\r\n%s" for the number. Leaves errno alone.
std::string SocketErrorText(int number);

// An errno value from a socket call as a Windows Sockets number. A value with
// no counterpart is passed through unchanged, so its text has an empty second
// line.
int SocketErrorFromErrno(int errnoValue) noexcept;

// A getaddrinfo status (EAI_*) as a Windows Sockets number; for EAI_SYSTEM the
// errno saved right after the call decides.
int SocketErrorFromResolver(int status, int savedErrno) noexcept;

}  // namespace pinwell::link
