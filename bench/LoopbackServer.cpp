#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace pinwell::bench {
namespace {

void SetReceiveTimeout(int fd) {
  // Only whole seconds of kWaitLimitMs are kept, so 2500 ms gives 2 s; a limit under 1000 ms gives
  // zero, which SO_RCVTIMEO takes as no time-out at all.
  timeval limit{kWaitLimitMs / 1000, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

}  // namespace

LoopbackServer::LoopbackServer(Reply reply) : reply_(std::move(reply)) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("socket failed");
  // Port 0 lets the system pick a free port; getsockname reads back which one was bound.
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listenFd_, 1) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    close(listenFd_);
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  // Started last, once the socket listens and `port_` is set.
  thread_ = std::thread([this] { Run(); });
}

LoopbackServer::~LoopbackServer() {
  stop_ = true;
  // Wakes a thread still waiting in accept.
  shutdown(listenFd_, SHUT_RDWR);
  thread_.join();
  close(listenFd_);
}

std::string LoopbackServer::Failure() const {
  const char* failure = failure_.load();
  return failure ? failure : "";
}

void LoopbackServer::Run() {
  pollfd waiting{listenFd_, POLLIN, 0};
  // A stop before any client connects ends here too, without recording a failure.
  if (poll(&waiting, 1, kWaitLimitMs) <= 0 || stop_) {
    if (!stop_) failure_ = "no client connected in time";
    return;
  }
  const int peer = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0) {
    if (!stop_) failure_ = "accept failed";
    return;
  }
  // With the time-out, recv on an idle client fails with EAGAIN and the loop ends.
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
    // Answers every complete line in order; for "a\nb\nc" it answers a and b, and "c" stays
    // unread.
    for (std::size_t lf; (lf = unread.find('\n', start)) != std::string::npos; start = lf + 1) {
      std::string_view line(unread.data() + start, lf - start);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      const std::string answer = reply_(line);
      // Counted before the reply leaves: a client that has its reply reads
      // a count that includes it.
      ++lines_;
      // Counts receives since the last complete line: "100 2" then "00\r\n" gives 2, a split line.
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

int ConnectLoopback(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  const sockaddr_in address = Loopback(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    throw std::runtime_error("cannot connect to 127.0.0.1");
  }
  SetReceiveTimeout(fd);
  return fd;
}

}  // namespace pinwell::bench
