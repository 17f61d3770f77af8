#include "ServerLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

#include "ClientSession.h"
#include "ReplyModes.h"

namespace pinwell::server {

namespace {

// After running out of descriptors or memory in accept(), listening pauses
// until some other event or this long, so the loop does not spin on a
// connection it cannot take.
constexpr int kAcceptPauseMs = 1000;

int stopPipeWriteEnd = -1;

void OnStopSignal(int) {
  const int savedErrno = errno;  // the interrupted code may be about to read errno
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = ::write(stopPipeWriteEnd, &byte, 1);
  errno = savedErrno;
}

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void MakeNonblockingCloexec(int fd) {
  // A client that sends nothing, or reads nothing, must never stall the
  // loop that serves all the others.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    throw SystemFailure("cannot set up a descriptor");
}

std::string EndpointText(const sockaddr_in& address) {
  char numeric[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &address.sin_addr, numeric, sizeof numeric);
  return std::string(numeric) + ":" + std::to_string(ntohs(address.sin_port));
}

bool IsOutOfResources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool IsBrokenListener(int error) {
  return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP ||
         error == EFAULT;
}

class ClientPool {
 public:
  explicit ClientPool(const ServerOptions& options) : options_(options) {}

  // Takes every connection that is waiting. Returns false when accepting
  // has to pause for lack of descriptors or memory.
  bool AcceptAll(int listeningSocket) {
    for (;;) {
      sockaddr_in peer{};
      socklen_t peerSize = sizeof peer;
      const int fd = ::accept(listeningSocket, reinterpret_cast<sockaddr*>(&peer), &peerSize);
      if (fd < 0) {
        if (IsOutOfResources(errno)) {
          std::cerr << "pinwell-server: cannot accept a connection: " << std::strerror(errno)
                    << "; pausing\n";
          return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (IsBrokenListener(errno)) throw SystemFailure("accept failed");
        continue;  // a connection aborted before it was taken concerns that one only
      }
      link::UniqueFd socket(fd);
      MakeNonblockingCloexec(fd);
      const std::string peerName = EndpointText(peer);
      if (options_.verbose) std::cerr << "pinwell-server: " << peerName << " connected\n";
      sessions_.push_back(std::make_unique<ClientSession>(
          std::move(socket), peerName, *options_.mode, options_.replies, options_.verbose));
    }
  }

  // Appends one pollfd per session, in session order.
  void AddPollEntries(std::vector<pollfd>& entries) const {
    for (const auto& session : sessions_)
      entries.push_back({session->Fd(), session->WantedEvents(), 0});
  }

  // Hands each session its poll() result; sessions that are over are
  // destroyed, which closes their sockets.
  void ServeReadySessions(const pollfd* results) {
    std::vector<std::unique_ptr<ClientSession>> stillOpen;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      if (results[i].revents == 0 || sessions_[i]->OnReady(results[i].revents)) {
        stillOpen.push_back(std::move(sessions_[i]));
      } else if (options_.verbose) {
        std::cerr << "pinwell-server: " << sessions_[i]->Peer() << " closed\n";
      }
    }
    sessions_ = std::move(stillOpen);
  }

 private:
  const ServerOptions& options_;
  std::vector<std::unique_ptr<ClientSession>> sessions_;
};

}  // namespace

Listener OpenListener(const ServerOptions& options) {
  const std::string where = options.addressText + " port " + std::to_string(options.port);
  link::UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (!socket.IsOpen()) throw SystemFailure("cannot create a socket for " + where);
  const int on = 1;
  if (::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
    throw SystemFailure("cannot set SO_REUSEADDR for " + where);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = options.address;
  address.sin_port = htons(options.port);
  if (::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
    throw SystemFailure("cannot bind to " + where);
  if (::listen(socket.Get(), SOMAXCONN) < 0) throw SystemFailure("cannot listen on " + where);
  MakeNonblockingCloexec(socket.Get());

  sockaddr_in bound{};
  socklen_t boundSize = sizeof bound;
  if (::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&bound), &boundSize) < 0)
    throw SystemFailure("cannot read the bound address of " + where);
  char numeric[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &bound.sin_addr, numeric, sizeof numeric);
  return Listener{std::move(socket), numeric, ntohs(bound.sin_port)};
}

link::UniqueFd WatchStopSignals() {
  int ends[2];
  if (::pipe(ends) < 0) throw SystemFailure("cannot create the stop pipe");
  link::UniqueFd readEnd(ends[0]);
  MakeNonblockingCloexec(ends[0]);
  // The write end lives as long as the process: a signal may come at any time.
  MakeNonblockingCloexec(ends[1]);
  stopPipeWriteEnd = ends[1];

  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGINT, &action, nullptr) < 0 || ::sigaction(SIGTERM, &action, nullptr) < 0)
    throw SystemFailure("cannot install the SIGINT and SIGTERM handlers");
  return readEnd;
}

void Serve(const Listener& listener, const link::UniqueFd& stopSignals,
           const ServerOptions& options) {
  ClientPool clients(options);
  bool accepting = true;
  std::vector<pollfd> entries;
  for (;;) {
    entries.clear();
    entries.push_back({stopSignals.Get(), POLLIN, 0});
    entries.push_back({listener.socket.Get(), static_cast<short>(accepting ? POLLIN : 0), 0});
    clients.AddPollEntries(entries);

    const int ready = ::poll(entries.data(), entries.size(), accepting ? -1 : kAcceptPauseMs);
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal's byte is in the pipe; the next poll() sees it
      throw SystemFailure("poll failed");
    }
    if (entries[0].revents != 0) return;
    // Sessions first: the entries past the first two match the sessions
    // as they were before this round's accepts.
    clients.ServeReadySessions(entries.data() + 2);
    if (!accepting)
      accepting = true;  // the pause is over: try again
    else if (entries[1].revents & POLLIN)
      accepting = clients.AcceptAll(listener.socket.Get());
  }
}

}  // namespace pinwell::server
