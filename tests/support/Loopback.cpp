#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace pinwell::test {
namespace {

using Clock = std::chrono::steady_clock;

// How long a wait that can be stopped goes without asking.
constexpr std::chrono::milliseconds kStopSlice{20};

std::runtime_error SystemFailure(const std::string& what, int error = errno) {
  return std::runtime_error(what + ": " + std::strerror(error));
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

std::chrono::milliseconds Until(Deadline deadline) {
  // Rounds up, so 0.3 ms left polls 1 ms instead of 0, which WaitReady would take as the end. A
  // passed deadline clamps to 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return std::max(left, std::chrono::milliseconds(0));
}

LoopbackSocket Bound(std::uint16_t port, int type) {
  const std::string where = "127.0.0.1 port " + std::to_string(port);
  LoopbackSocket bound{socket(AF_INET, type | SOCK_CLOEXEC, 0), 0};
  if (bound.fd < 0) throw SystemFailure("socket");
  const int one = 1;
  // Only a fixed port needs SO_REUSEADDR, to bind while an earlier socket on it lingers in
  // TIME_WAIT; port 0 gets a free one anyway.
  if (port != 0) setsockopt(bound.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address = Loopback(port);
  // getsockname reads back the real port, which differs from the request only when port is 0.
  socklen_t size = sizeof address;
  if (bind(bound.fd, reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      getsockname(bound.fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // The error text is built before close, which may change errno.
    const auto failure = SystemFailure("bind to " + where);
    close(bound.fd);
    throw failure;
  }
  bound.port = ntohs(address.sin_port);
  return bound;
}

}  // namespace

LoopbackSocket BindLoopback(std::uint16_t port) {
  return Bound(port, SOCK_STREAM);
}

LoopbackSocket ListenLoopback(std::uint16_t port, int backlog) {
  // Non-blocking, so an accept4 after a wake-up whose client already left returns EAGAIN instead
  // of blocking.
  const LoopbackSocket listening = Bound(port, SOCK_STREAM | SOCK_NONBLOCK);
  if (listen(listening.fd, backlog) != 0) {
    const auto failure = SystemFailure("listen on 127.0.0.1 port " + std::to_string(port));
    close(listening.fd);
    throw failure;
  }
  return listening;
}

bool WaitReady(int fd, short events, Deadline deadline, const StopRequested& stop) {
  for (;;) {
    // The stop is checked before every poll, so a stop already requested returns at once.
    if (stop && stop()) return false;
    const auto left = Until(deadline);
    pollfd entry{fd, events, 0};
    // With a stop callback the poll is cut into slices of at most 20 ms; without one it sleeps the
    // whole time left.
    const int ready =
        poll(&entry, 1, static_cast<int>((stop ? std::min(left, kStopSlice) : left).count()));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
    // A slice that timed out with time still left loops again. Only a poll given zero time ends in
    // false.
    if (ready == 0 && left.count() == 0) return false;
  }
}

bool WaitUntilReadable(int fd, std::chrono::milliseconds limit) {
  return WaitReady(fd, POLLIN, Clock::now() + limit);
}

int AcceptClient(int listenFd, SocketMode mode, Deadline deadline, const StopRequested& stop) {
  const int flags = SOCK_CLOEXEC | (mode == SocketMode::NonBlocking ? SOCK_NONBLOCK : 0);
  for (;;) {
    if (!WaitReady(listenFd, POLLIN, deadline, stop)) {
      // False from WaitReady is a stop only if the callback says so now. Otherwise it was a
      // time-out or a poll error, both reported as no client in time.
      if (stop && stop()) return -1;
      throw std::runtime_error("no client connected to 127.0.0.1 in time");
    }
    const int fd = accept4(listenFd, nullptr, nullptr, flags);
    if (fd >= 0) return fd;
    // A client that gave up between the wake-up and the accept is no failure.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
      throw SystemFailure("accept");
  }
}

int ConnectLoopback(std::uint16_t port, SocketMode mode, std::chrono::milliseconds limit) {
  // The connect always starts non-blocking so the handshake wait is bounded by limit. A Blocking
  // socket has the flag cleared only after the connect succeeded.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw SystemFailure("socket");
  const sockaddr_in address = Loopback(port);
  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) error = errno;
  if (error == EINPROGRESS) {
    socklen_t size = sizeof error;
    // Writability ends the wait, and SO_ERROR then holds the connect's outcome, such as
    // ECONNREFUSED against a RefusingPort.
    if (!WaitReady(fd, POLLOUT, Clock::now() + limit))
      error = ETIMEDOUT;
    else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
      error = errno;
  }
  if (error == 0 && mode == SocketMode::Blocking &&
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    error = errno;
  if (error != 0) {
    close(fd);
    throw SystemFailure("cannot connect to 127.0.0.1 port " + std::to_string(port), error);
  }
  return fd;
}

}  // namespace pinwell::test
