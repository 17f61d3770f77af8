#pragma once

// Loopback TCP for every fake peer of the tests, the benchmarks and the fuzz
// targets: listen, accept, connect and wait, each written once. Every socket
// here is on 127.0.0.1 and closed on exec, and every wait has a limit.
// Sockets are plain descriptors that the caller closes. Failures throw
// std::runtime_error naming the call and the system's reason.

#include <chrono>
#include <cstdint>
#include <functional>

namespace pinwell::test {

// Long enough for a loaded machine, short enough that a broken peer fails
// the test instead of hanging it.
inline constexpr std::chrono::milliseconds kDefaultWait{5000};

using Deadline = std::chrono::steady_clock::time_point;

// Asked between short slices of a wait; true ends the wait early. For a
// peer on a thread of its own that must notice when it is told to stop.
using StopRequested = std::function<bool()>;

enum class SocketMode { Blocking, NonBlocking };

struct LoopbackSocket {
  int fd = -1;
  std::uint16_t port = 0;
};

// A socket bound to 127.0.0.1 but not listening: a connect to its port is
// refused, and no other program can take the port while it is open. Port 0
// picks a free one.
LoopbackSocket BindLoopback(std::uint16_t port = 0);

// A non-blocking socket listening on 127.0.0.1. Port 0 picks a free one; any
// other port is bound with SO_REUSEADDR, so that one left waiting by an
// earlier peer can be taken again.
LoopbackSocket ListenLoopback(std::uint16_t port = 0, int backlog = 16);

// Waits until fd is ready for the poll(2) events, at most until the deadline;
// with `stop`, in short slices until it says so. True when ready (or when the
// socket has an error or a hang-up to report); false when the wait ended
// otherwise.
bool WaitReady(int fd, short events, Deadline deadline, const StopRequested& stop = {});
bool WaitUntilReadable(int fd, std::chrono::milliseconds limit = kDefaultWait);

// The next client of a listening socket, waited for at most until the
// deadline; -1 when `stop` ended the wait. Throws when no client came in time
// or accept fails.
int AcceptClient(int listenFd, SocketMode mode, Deadline deadline, const StopRequested& stop = {});

// A connection to 127.0.0.1:port, waited for at most `limit`. Throws when it
// is refused or does not complete in time.
int ConnectLoopback(std::uint16_t port, SocketMode mode,
                    std::chrono::milliseconds limit = kDefaultWait);

}  // namespace pinwell::test
