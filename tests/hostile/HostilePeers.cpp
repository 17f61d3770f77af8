/*
 * Runs a loopback peer for the tests: it listens on a port the system picks, accepts one client on
 * a background thread, waits for one complete request line, then sends piece(0), piece(1) and so
 * on until a piece comes back empty. The thread records bytes sent, whether the flood finished and
 * any failure, and the test thread reads these through WaitFinished, WaitSentMoreThan and Failure.
 * Stop raises stop_, which every wait checks within 20 ms, then joins the thread; the destructor
 * stops the thread before it closes the listener.
 */
#include "HostilePeers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pinwell::test {
namespace {

using Clock = std::chrono::steady_clock;

// No flood or handshake may take longer than this.
constexpr std::chrono::seconds kPeerLimit{60};

// Reads errno when called, so it must be built before any other call can change errno.
std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

FloodPeer::FloodPeer(Piece piece) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listenFd_, 1) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    // Built before close, so the message still names the call that failed.
    const auto failure = SystemFailure("flood peer: listen on 127.0.0.1");
    if (listenFd_ >= 0) close(listenFd_);
    throw failure;
  }
  // The address was bound with port 0, so getsockname supplies the port the system chose.
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, piece = std::move(piece)] { Run(piece); });
}

FloodPeer::~FloodPeer() {
  Stop();
  close(listenFd_);
}

void FloodPeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool FloodPeer::WaitFinished(std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (!finished_ && Clock::now() < deadline) poll(nullptr, 0, 5);
  return finished_;
}

bool FloodPeer::WaitSentMoreThan(std::size_t bytes, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (sent_ <= bytes && Clock::now() < deadline) poll(nullptr, 0, 5);
  return sent_ > bytes;
}

std::string FloodPeer::Failure() const {
  return failed_ ? failure_ : std::string();
}

// Returns true once fd is ready, and false on Stop or on a poll error other than EINTR; a
// timed-out slice simply polls again.
bool FloodPeer::AwaitReady(int fd, short events) {
  while (!stop_) {
    pollfd entry{fd, events, 0};
    // Short slices, so that Stop is seen at once.
    const int ready = poll(&entry, 1, 20);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

void FloodPeer::Run(Piece piece) {
  const auto deadline = Clock::now() + kPeerLimit;
  const auto fail = [this](const std::string& what) {
    failure_ = what;
    failed_ = true;
  };
  int client = -1;
  while (client < 0 && Clock::now() < deadline) {
    if (!AwaitReady(listenFd_, POLLIN)) break;
    client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  if (client < 0) {
    if (!stop_) fail("no client connected");
    return;
  }
  // The flood answers the first request, so wait until its line is complete.
  std::string request;
  char buffer[4096];
  while (request.find('\n') == std::string::npos && Clock::now() < deadline &&
         AwaitReady(client, POLLIN)) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (request.find('\n') == std::string::npos) {
    if (!stop_) fail("no request line arrived");
  } else {
    for (std::size_t index = 0; !stop_; ++index) {
      const std::string bytes = piece(index);
      // An empty piece ends the flood; only this path sets finished_.
      if (bytes.empty()) {
        finished_ = true;
        break;
      }
      std::size_t done = 0;
      while (done < bytes.size() && Clock::now() < deadline && AwaitReady(client, POLLOUT)) {
        const ssize_t sent = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        // MSG_NOSIGNAL makes a send to a vanished client fail with an error instead of raising
        // SIGPIPE; EAGAIN and EINTR only retry.
        if (sent < 0 && errno != EAGAIN && errno != EINTR) break;  // the client has gone
        if (sent > 0) {
          done += static_cast<std::size_t>(sent);
          sent_ += static_cast<std::size_t>(sent);
        }
      }
      // A piece left unfinished (client gone, deadline or Stop) ends the flood without setting
      // finished_.
      if (done < bytes.size()) break;
    }
  }
  // Keep the connection until told to stop: a close would be a different test.
  while (!stop_ && Clock::now() < deadline) poll(nullptr, 0, 20);
  close(client);
}

}  // namespace pinwell::test
