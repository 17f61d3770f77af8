#include "LoopbackServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>

#include "Loopback.h"

namespace pinwell::bench {
namespace {

constexpr std::chrono::milliseconds kWaitLimit{kWaitLimitMs};

void SetReceiveTimeout(int fd) {
  timeval limit{kWaitLimitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

}  // namespace

LoopbackServer::LoopbackServer(Reply reply) : reply_(std::move(reply)) {
  const test::LoopbackSocket listening = test::ListenLoopback(0, 1);
  listenFd_ = listening.fd;
  port_ = listening.port;
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  thread_.join();
  close(listenFd_);
}

std::string LoopbackServer::Failure() const {
  const char* failure = failure_.load();
  return failure ? failure : "";
}

void LoopbackServer::Run() {
  int peer = -1;
  try {
    peer = test::AcceptClient(listenFd_, test::SocketMode::Blocking,
                              std::chrono::steady_clock::now() + kWaitLimit,
                              [this] { return stop_.load(); });
  } catch (const std::exception&) {
    failure_ = "no client connected in time";
  }
  if (peer < 0) {
    // A client that comes later is refused rather than left waiting, without
    // a time limit, for a reply no one sends.
    shutdown(listenFd_, SHUT_RDWR);
    return;
  }
  SetReceiveTimeout(peer);

  std::string unread;
  std::size_t receivesForLine = 0;
  char chunk[4096];
  while (!stop_) {
    const ssize_t got = recv(peer, chunk, sizeof chunk, 0);
    if (got == 0) break;  // the client closed
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK && !stop_) failure_ = "receive failed";
      break;  // an idle client past the time-out ends the thread too
    }
    unread.append(chunk, static_cast<std::size_t>(got));
    ++receivesForLine;
    std::size_t start = 0;
    bool completed = false;
    for (std::size_t lf; (lf = unread.find('\n', start)) != std::string::npos; start = lf + 1) {
      std::string_view line(unread.data() + start, lf - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string answer = reply_(line);
      // Counted before the reply leaves: a client that has its reply reads
      // a count that includes it.
      ++lines_;
      if (receivesForLine > 1) ++splitLines_;
      if (send(peer, answer.data(), answer.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(answer.size())) {
        failure_ = "reply not sent in one piece";
        stop_ = true;
        break;
      }
      receivesForLine = 0;
      completed = true;
    }
    unread.erase(0, start);
    // What is left began in this receive.
    if (completed && !unread.empty()) receivesForLine = 1;
  }
  close(peer);
}

int ConnectRawClient(std::uint16_t port) {
  const int fd = test::ConnectLoopback(port, test::SocketMode::Blocking, kWaitLimit);
  SetReceiveTimeout(fd);
  return fd;
}

}  // namespace pinwell::bench
