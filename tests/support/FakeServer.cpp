/*
 * Runs a scripted TCP peer. The public action methods only wrap work in a closure and append it to
 * queue_ under mutex_, and Run, on the server's own thread, takes the closures one at a time in
 * order. Each closure acts on peer_, the newest accepted socket, and records what arrives in
 * chunks_, unread_ and receivedTotal_. The lock is held only while those records change, so the
 * test's getters can read them in the middle of a script. The first exception becomes failure_ and
 * empties the queue, later Queue calls are then ignored, and WaitIdle reports the failure.
 */
#include "FakeServer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace pinwell::test {
namespace {

using Clock = std::chrono::steady_clock;

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

RefusingPort::RefusingPort() : bound_(BindLoopback()) {}

RefusingPort::~RefusingPort() {
  close(bound_.fd);
}

FakeServer::FakeServer(std::uint16_t port, std::chrono::milliseconds actionLimit)
    : actionLimit_(actionLimit) {
  const LoopbackSocket listening = ListenLoopback(port);
  listenFd_ = listening.fd;
  port_ = listening.port;
  // The thread starts only after listenFd_ and port_ are set, because the actions read them.
  thread_ = std::thread([this] { Run(); });
}

FakeServer::~FakeServer() {
  {
    std::lock_guard lock(mutex_);
    // stop_ is set under the lock so that Run's wait predicate sees it. Through Stopping, the
    // socket waits of a running action see it too and end within a slice.
    stop_ = true;
  }
  changed_.notify_all();
  thread_.join();
  // After the join no action touches these sockets any more, so closing them here races with
  // nothing.
  for (int fd : earlierPeers_) close(fd);
  if (peer_ >= 0) close(peer_);
  close(listenFd_);
}

void FakeServer::Queue(Action action) {
  {
    std::lock_guard lock(mutex_);
    if (!failure_.empty()) return;  // the script is already broken off
    queue_.push_back(std::move(action));
  }
  changed_.notify_all();
}

void FakeServer::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    Action action = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // The action runs unlocked, so Queue and the getters are not held up while it waits on a
    // socket.
    lock.unlock();
    std::string error;
    try {
      action();
    } catch (const std::exception& e) {
      error = e.what();
      // Wake a client that waits for this script, so the test fails instead
      // of hanging.
      if (peer_ >= 0) ClosePeer(/*reset=*/true);
    }
    lock.lock();
    busy_ = false;
    if (!error.empty()) {
      // Only the first error is kept, and clearing the queue drops the rest of the script.
      if (failure_.empty()) failure_ = error;
      queue_.clear();
    }
    changed_.notify_all();
  }
}

Deadline FakeServer::NextDeadline() const {
  // Each action, and each request line in ReplyToLines, gets a fresh limit from when it starts,
  // not one shared by the whole script.
  return Clock::now() + actionLimit_;
}

int FakeServer::Peer() const {
  if (peer_ < 0) throw std::runtime_error("no client to act on");
  return peer_;
}

bool FakeServer::Stopping() const {
  std::lock_guard lock(mutex_);
  return stop_;
}

void FakeServer::AwaitReady(int fd, short events, Deadline deadline, const char* what) {
  if (WaitReady(fd, events, deadline, [this] { return Stopping(); })) return;
  throw std::runtime_error(std::string(Stopping() ? "stopped" : "timed out") + " waiting to " +
                           what);
}

bool FakeServer::ReceiveOnce(Deadline deadline) {
  char buffer[65536];
  for (;;) {
    AwaitReady(Peer(), POLLIN, deadline, "receive");
    const ssize_t got = recv(Peer(), buffer, sizeof buffer, 0);
    // Transient errors go back to the wait with the same deadline.
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    if (got < 0) throw SystemFailure("recv");
    std::lock_guard lock(mutex_);
    // A zero-byte recv is the client's FIN. It is recorded rather than thrown, and each caller
    // decides whether it counts as a failure.
    if (got == 0) {
      endOfStream_ = true;
      return false;
    }
    chunks_.emplace_back(buffer, static_cast<std::size_t>(got));
    unread_.append(buffer, static_cast<std::size_t>(got));
    receivedTotal_ += static_cast<std::size_t>(got);
    return true;
  }
}

void FakeServer::SendAllBytes(const std::string& bytes) {
  const Deadline deadline = NextDeadline();
  std::size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a vanished client fail with an error, which is thrown, instead
    // of raising SIGPIPE in the test process.
    const ssize_t sent = send(Peer(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (sent >= 0) {
      done += static_cast<std::size_t>(sent);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // The socket is non-blocking, so a full send buffer waits for POLLOUT under one deadline for
      // the whole message.
      AwaitReady(Peer(), POLLOUT, deadline, "send");
    } else if (errno != EINTR) {
      throw SystemFailure("send");
    }
  }
}

void FakeServer::ClosePeer(bool reset) {
  if (reset) {
    // Linger on with zero time makes close send a reset and discard unsent data.
    const linger abortive{1, 0};
    setsockopt(peer_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  }
  close(peer_);
  std::lock_guard lock(mutex_);
  peer_ = -1;
}

void FakeServer::Accept() {
  Queue([this] {
    const int fd = AcceptClient(listenFd_, SocketMode::NonBlocking, NextDeadline(),
                                [this] { return Stopping(); });
    if (fd < 0) throw std::runtime_error("stopped waiting to accept");
    // Every scripted send leaves at once, as its own segment.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::lock_guard lock(mutex_);
    // A new client keeps the former socket open in earlierPeers_ and restarts every record, so the
    // getters describe only the newest client.
    if (peer_ >= 0) earlierPeers_.push_back(peer_);
    peer_ = fd;
    chunks_.clear();
    unread_.clear();
    receivedTotal_ = 0;
    endOfStream_ = false;
    ++accepted_;
  });
}

void FakeServer::Send(std::string bytes) {
  Queue([this, bytes = std::move(bytes)] { SendAllBytes(bytes); });
}

void FakeServer::SendSegments(std::vector<std::string> segments, std::chrono::milliseconds gap) {
  Queue([this, segments = std::move(segments), gap] {
    for (std::size_t i = 0; i < segments.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(gap);
      SendAllBytes(segments[i]);
    }
  });
}

void FakeServer::ReceiveBytes(std::size_t total) {
  Queue([this, total] {
    const Deadline deadline = NextDeadline();
    // receivedTotal_ counts every byte since the accept, including bytes that earlier actions
    // read. So ReceiveBytes(10) after 6 received waits for 4 more.
    while (receivedTotal_ < total) {
      if (!ReceiveOnce(deadline)) {
        throw std::runtime_error("end of stream after " + std::to_string(receivedTotal_) + " of " +
                                 std::to_string(total) + " bytes");
      }
    }
  });
}

void FakeServer::ReplyToLines(std::size_t count, LineHandler reply) {
  Queue([this, count, reply = std::move(reply)] {
    for (std::size_t answered = 0; answered < count; ++answered) {
      const Deadline deadline = NextDeadline();
      std::size_t lineFeed;
      // Answers lines already buffered in unread_ before receiving more, so two lines that arrive
      // in one segment are answered one by one.
      while ((lineFeed = unread_.find('\n')) == std::string::npos) {
        if (ReceiveOnce(deadline)) continue;
        // For kUntilEndOfStream the FIN is the normal end; for a fixed count it means a line is
        // missing.
        if (count == kUntilEndOfStream) return;
        throw std::runtime_error("end of stream before request line " +
                                 std::to_string(answered + 1));
      }
      std::string line = unread_.substr(0, lineFeed);
      unread_.erase(0, lineFeed + 1);
      // "100 200\r\n" reaches the handler as "100 200".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::string answer = reply(line);
      if (!answer.empty()) SendAllBytes(answer);
    }
  });
}

void FakeServer::ShutdownSending() {
  Queue([this] {
    if (shutdown(Peer(), SHUT_WR) != 0) throw SystemFailure("shutdown");
  });
}

void FakeServer::Close() {
  Queue([this] {
    // Closing with unread input would send a reset instead of the end of the
    // stream, so take (and record) whatever has arrived first.
    while (WaitUntilReadable(Peer(), std::chrono::milliseconds(0))) {
      // Takes only input that is already readable, and stops at end of stream.
      if (!ReceiveOnce(NextDeadline())) break;
    }
    // The FIN goes out first, then the plain close.
    shutdown(Peer(), SHUT_WR);
    ClosePeer(/*reset=*/false);
  });
}

void FakeServer::Reset() {
  Queue([this] {
    // Called only for its throw when there is no client, because ClosePeer does not check for one.
    Peer();
    ClosePeer(/*reset=*/true);
  });
}

void FakeServer::AwaitEndOfStream() {
  Queue([this] {
    const Deadline deadline = NextDeadline();
    while (ReceiveOnce(deadline)) {
    }
  });
}

bool FakeServer::WaitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  // A failure also counts as settled, since the queue was already cleared.
  const bool settled = changed_.wait_for(
      lock, limit, [this] { return (queue_.empty() && !busy_) || !failure_.empty(); });
  // A time-out becomes failure_ as well, so Failure() explains every false return.
  if (!settled && failure_.empty())
    failure_ = "actions still running after " + std::to_string(limit.count()) + " ms";
  return failure_.empty();
}

std::string FakeServer::Received() const {
  std::lock_guard lock(mutex_);
  std::string all;
  for (const auto& chunk : chunks_) all += chunk;
  return all;
}

std::vector<std::string> FakeServer::ReceivedChunks() const {
  std::lock_guard lock(mutex_);
  return chunks_;
}

bool FakeServer::EndOfStreamSeen() const {
  std::lock_guard lock(mutex_);
  return endOfStream_;
}

std::size_t FakeServer::AcceptedCount() const {
  std::lock_guard lock(mutex_);
  return accepted_;
}

std::string FakeServer::Failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

}  // namespace pinwell::test
