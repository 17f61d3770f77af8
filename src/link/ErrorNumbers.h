#pragma once

#include <string>
#include <string_view>

// The one place where this system's error codes become the Windows Sockets
// numbers that key the socket error texts.
namespace pinwell::link {

inline constexpr int kWsaConnectionAborted = 10053;
inline constexpr int kWsaConnectionReset = 10054;
inline constexpr int kWsaShutdown = 10058;
inline constexpr int kWsaTimedOut = 10060;
inline constexpr int kWsaConnectionRefused = 10061;
inline constexpr int kWsaHostNotFound = 11001;
inline constexpr int kWsaTryAgain = 11002;
inline constexpr int kWsaNoRecovery = 11003;

// The second line of a socket error text; empty for a number outside the table.
std::string_view SocketErrorDescription(int number) noexcept;

// "Socket Error # %d\r\n%s" for the number. Leaves errno alone.
std::string SocketErrorText(int number);

// An errno value from a socket call as a Windows Sockets number. A value with
// no counterpart is passed through unchanged, so its text has an empty second line.
int SocketErrorFromErrno(int errnoValue) noexcept;

// A getaddrinfo status (EAI_*) as a Windows Sockets number; for EAI_SYSTEM the
// errno saved right after the call decides.
int SocketErrorFromResolver(int status, int savedErrno) noexcept;

}  // namespace pinwell::link
