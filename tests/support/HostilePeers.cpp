/*
 * Runs a flood peer on its own thread: it accepts one client, reads until the first LF, and then
 * sends pieces by index. It stops sending at an empty piece, a gone client, the minute's deadline
 * or a stop. The test side only reads the atomics sent_, finished_ and failed_, polling them in 5
 * ms sleeps. Afterwards the thread keeps the connection open until Stop, which the destructor
 * calls before closing the listening socket.
 */
#include "HostilePeers.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <exception>

#include "Loopback.h"

namespace pinwell::test {
namespace {

using Clock = std::chrono::steady_clock;

// No flood or handshake may take longer than this.
constexpr std::chrono::seconds kPeerLimit{60};

}  // namespace

FloodPeer::FloodPeer(Piece piece) {
  // A backlog of one is enough for the single client the peer serves.
  const LoopbackSocket listening = ListenLoopback(0, 1);
  listenFd_ = listening.fd;
  port_ = listening.port;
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
  // poll with no descriptors serves as a millisecond sleep between checks.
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
  // failed_ is stored after failure_, so once failed_ reads true the text is already written.
  return failed_ ? failure_ : std::string();
}

void FloodPeer::Run(const Piece& piece) {
  const Deadline deadline = Clock::now() + kPeerLimit;
  const StopRequested stopping = [this] {
    return stop_.load();
  };
  const auto fail = [this](const std::string& what) {
    failure_ = what;
    failed_ = true;
  };
  int client = -1;
  try {
    client = AcceptClient(listenFd_, SocketMode::NonBlocking, deadline, stopping);
  } catch (const std::exception& e) {
    fail(e.what());
  }
  // On a stop AcceptClient returns -1 without throwing, so the thread ends with no failure
  // recorded.
  if (client < 0) return;
  // The flood answers the first request, so wait until its line is complete.
  std::string request;
  char buffer[4096];
  while (request.find('\n') == std::string::npos && WaitReady(client, POLLIN, deadline, stopping)) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    // A close or error before the LF ends the read, and the check below then reports the missing
    // request line.
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (request.find('\n') == std::string::npos) {
    if (!stop_) fail("no request line arrived");
  } else {
    for (std::size_t index = 0; !stop_; ++index) {
      const std::string bytes = piece(index);
      if (bytes.empty()) {
        finished_ = true;
        break;
      }
      std::size_t done = 0;
      // WaitReady returns false at the deadline or on a stop, which leaves done short and ends the
      // flood below.
      while (done < bytes.size() && WaitReady(client, POLLOUT, deadline, stopping)) {
        const ssize_t sent = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) break;  // the client has gone
        if (sent > 0) {
          done += static_cast<std::size_t>(sent);
          // sent_ grows with each accepted send, so WaitSentMoreThan sees progress inside one
          // piece.
          sent_ += static_cast<std::size_t>(sent);
        }
      }
      if (done < bytes.size()) break;
    }
  }
  // Keep the connection until told to stop: a close would be a different test.
  while (!stop_ && Clock::now() < deadline) poll(nullptr, 0, 20);
  close(client);
}

}  // namespace pinwell::test
