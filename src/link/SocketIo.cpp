/*
 * Wraps the POSIX calls behind the link's socket: creating and binding an IPv4 stream socket,
 * connecting with an optional time limit, sending a whole buffer, receiving with an optional wait,
 * and closing. SendAll and ReceiveSome hand back raw errno values for the caller to convert, while
 * CreateBoundSocket and ConnectSocket throw SocketError with the Windows Sockets number
 * themselves. WaitUntilReady is the poll loop shared by the timed receive and the connect. Each
 * call retries on EINTR instead of failing.
 */
#include "link/SocketIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "link/ErrorNumbers.h"
#include "link/LinkError.h"
#include "link/UniqueFd.h"

namespace pinwell::link {

int WaitUntilReady(int fd, short events, int waitMs) noexcept {
  using Clock = std::chrono::steady_clock;
  // Only a positive wait has a deadline; zero stays a single check and a negative wait is passed
  // to poll, which then waits without limit.
  const auto deadline = Clock::now() + std::chrono::milliseconds(waitMs > 0 ? waitMs : 0);
  int timeLeft = waitMs;
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, timeLeft);
    if (ready > 0) {
      // A descriptor that is not open shows as POLLNVAL, turned into EBADF so callers read the
      // failure from errno like any other.
      if (entry.revents & POLLNVAL) {
        errno = EBADF;
        return -1;
      }
      return 1;
    }
    if (ready == 0) return 0;
    if (errno != EINTR) return -1;
    if (waitMs > 0) {
      // Rounding up keeps the remaining wait from dropping to 0 early: 500 ms interrupted after
      // 120.4 ms leaves 380 ms, not 379.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      timeLeft = left > 0 ? static_cast<int>(left) : 0;
    }
  }
}

int SendAll(int fd, std::span<const char> bytes) noexcept {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a send to a closed peer into an EPIPE error instead of a process-ending
    // signal.
    const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A partial send moves the span past the bytes taken and sends the rest; an empty buffer
    // returns 0 at once.
    bytes = bytes.subspan(static_cast<std::size_t>(sent));
  }
  return 0;
}

ReceiveResult ReceiveSome(int fd, std::span<char> into, int waitMs, bool peek) noexcept {
  int flags = peek ? MSG_PEEK : 0;
  // Without a time limit the socket's own blocking recv waits and takes the
  // bytes in one call. A limited wait polls first; then the input (or an
  // error) is there, and if another reader took it, MSG_DONTWAIT reports
  // "nothing yet" instead of blocking.
  if (waitMs != kWaitForever) {
    const int ready = WaitUntilReady(fd, POLLIN, waitMs);
    if (ready < 0) return {ReceiveStatus::Failed, 0, errno};
    if (ready == 0) return {ReceiveStatus::NothingYet};
    flags |= MSG_DONTWAIT;
  }
  for (;;) {
    const ssize_t got = recv(fd, into.data(), into.size(), flags);
    if (got > 0) return {ReceiveStatus::Received, static_cast<std::size_t>(got)};
    if (got == 0) return {ReceiveStatus::EndOfStream};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReceiveStatus::NothingYet};
    return {ReceiveStatus::Failed, 0, errno};
  }
}

void CloseSocket(int fd) noexcept {
  // Restoring errno lets a caller that closes while handling an error still read that error's
  // errno.
  const int savedErrno = errno;
  shutdown(fd, SHUT_WR);
  close(fd);
  errno = savedErrno;
}

int CreateBoundSocket() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw SocketError(SocketErrorFromErrno(errno));
  // Closes the descriptor if a later step throws; Release hands it to the caller only on success.
  UniqueFd owner(fd);
  const int off = 0;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &off, sizeof off) != 0)
    throw SocketError(SocketErrorFromErrno(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  // Port 0 with INADDR_ANY lets the system choose the local address and port.
  local.sin_port = 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    throw CouldNotBindSocket();
  return owner.Release();
}

void ConnectSocket(int fd, const Ipv4Address& address, std::uint16_t port, int timeoutMs) {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(port);
  // The first byte is the highest: {127, 0, 0, 1} becomes 0x7F000001 before conversion to network
  // order.
  remote.sin_addr.s_addr =
      htonl((std::uint32_t{address[0]} << 24) | (std::uint32_t{address[1]} << 16) |
            (std::uint32_t{address[2]} << 8) | std::uint32_t{address[3]});

  const int flags = fcntl(fd, F_GETFL);
  const bool timed = timeoutMs > 0;
  // Only a positive time limit makes the connect non-blocking, so it returns EINPROGRESS and the
  // poll below applies the limit.
  if (timed && (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0))
    throw SocketError(SocketErrorFromErrno(errno));

  int error = 0;
  if (connect(fd, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    error = errno;
    // An interrupted blocking connect goes on in the background, like a
    // non-blocking one: wait for it to finish and ask how it ended.
    if (error == EINTR || (timed && error == EINPROGRESS)) {
      const int ready = WaitUntilReady(fd, POLLOUT, timed ? timeoutMs : kWaitForever);
      if (ready < 0) {
        error = errno;
      } else if (ready == 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t size = sizeof error;
        // SO_ERROR holds how the background connect ended, 0 on success.
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
      }
    }
  }
  // The original flags come back so later sends and receives block again; a failure here is
  // reported only when the connect itself succeeded.
  if (timed && fcntl(fd, F_SETFL, flags) != 0 && error == 0) error = errno;
  if (error != 0) throw SocketError(SocketErrorFromErrno(error));
}

}  // namespace pinwell::link
