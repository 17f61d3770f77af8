#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "link/AddressRule.h"

// The thin layer over POSIX sockets. Interrupted calls (EINTR) and partial
// sends are dealt with here and nowhere else.
namespace pinwell::link {

// A wait argument meaning "no time limit".
inline constexpr int kWaitForever = -1;

// Waits until the socket is ready for `events` (POLLIN, POLLOUT), for at most
// waitMs milliseconds (kWaitForever: no limit; 0: just look). Blocks.
// Returns 1 when ready (also for an error or hang-up on the socket), 0 when the
// time ran out, -1 with errno set when the wait itself failed. A signal does
// not end the wait early; the time left is recomputed.
int WaitUntilReady(int fd, short events, int waitMs) noexcept;

// Sends every byte, in a single send() unless the socket takes only part of
// them, then the rest. Blocks until all are taken. Never raises SIGPIPE.
// Returns 0, or the errno of the failing send; how much went out before a
// failure is not reported (the caller treats the line as failed).
int SendAll(int fd, std::span<const char> bytes) noexcept;

enum class ReceiveStatus {
  Received,     // count bytes were stored
  EndOfStream,  // the peer closed its sending side; nothing stored
  NothingYet,   // the wait ran out before anything arrived
  Failed,       // error holds the errno
};

struct ReceiveResult {
  ReceiveStatus status;
  std::size_t count = 0;
  int error = 0;
};

// Waits up to waitMs (as WaitUntilReady) for input, then takes what has
// arrived, at most into.size() bytes: a short read is normal. With peek, the
// bytes stay in the socket. Blocks no longer than the wait.
ReceiveResult ReceiveSome(int fd, std::span<char> into, int waitMs, bool peek = false) noexcept;

// Shuts down the sending direction (the peer sees the end of the stream), then
// closes. Errors of either step are ignored; errno is left as it was.
void CloseSocket(int fd) noexcept;

// A new IPv4 stream socket in blocking mode, address reuse off, bound to
// 0.0.0.0 port 0. Throws SocketError, or CouldNotBindSocket when the bind
// fails; nothing is left open then.
int CreateBoundSocket();

// Connects the socket and blocks until the system reports success or failure;
// with timeoutMs > 0 gives up after that long (kWsaTimedOut). Throws
// SocketError.
void ConnectSocket(int fd, const Ipv4Address& address, std::uint16_t port, int timeoutMs);

}  // namespace pinwell::link
