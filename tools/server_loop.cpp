#include "server_loop.h"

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

#include "client_session.h"
#include "reply_modes.h"

namespace pinwell::server {

namespace {

// After running out of descriptors or memory in accept(), listening pauses
// until some other event or this long, so the loop does not spin on a
// connection it cannot take.
constexpr int accept_pause_ms = 1000;

int stop_pipe_write_end = -1;

void on_stop_signal(int) {
  const int saved_errno = errno;  // the interrupted code may be about to read errno
  const char byte = 's';
  [[maybe_unused]] const ssize_t ignored = ::write(stop_pipe_write_end, &byte, 1);
  errno = saved_errno;
}

std::runtime_error system_failure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

void make_nonblocking_cloexec(int fd) {
  // A client that sends nothing, or reads nothing, must never stall the
  // loop that serves all the others.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0 ||
      ::fcntl(fd, F_SETFD, FD_CLOEXEC) < 0)
    throw system_failure("cannot set up a descriptor");
}

std::string endpoint_text(const sockaddr_in& address) {
  char numeric[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &address.sin_addr, numeric, sizeof numeric);
  return std::string(numeric) + ":" + std::to_string(ntohs(address.sin_port));
}

bool is_out_of_resources(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

bool is_broken_listener(int error) {
  return error == EBADF || error == EINVAL || error == ENOTSOCK || error == EOPNOTSUPP ||
         error == EFAULT;
}

class ClientPool {
 public:
  explicit ClientPool(const ServerOptions& options) : options_(options) {}

  // Takes every connection that is waiting. Returns false when accepting
  // has to pause for lack of descriptors or memory.
  bool accept_all(int listening_socket) {
    for (;;) {
      sockaddr_in peer{};
      socklen_t peer_size = sizeof peer;
      const int fd = ::accept(listening_socket, reinterpret_cast<sockaddr*>(&peer), &peer_size);
      if (fd < 0) {
        if (is_out_of_resources(errno)) {
          std::cerr << "pinwell-server: cannot accept a connection: " << std::strerror(errno)
                    << "; pausing\n";
          return false;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
        if (is_broken_listener(errno)) throw system_failure("accept failed");
        continue;  // a connection aborted before it was taken concerns that one only
      }
      UniqueFd socket(fd);
      make_nonblocking_cloexec(fd);
      const std::string peer_name = endpoint_text(peer);
      if (options_.verbose) std::cerr << "pinwell-server: " << peer_name << " connected\n";
      sessions_.push_back(std::make_unique<ClientSession>(
          std::move(socket), peer_name, *options_.mode, options_.replies, options_.verbose));
    }
  }

  // Appends one pollfd per session, in session order.
  void add_poll_entries(std::vector<pollfd>& entries) const {
    for (const auto& session : sessions_)
      entries.push_back({session->fd(), session->wanted_events(), 0});
  }

  // Hands each session its poll() result; sessions that are over are
  // destroyed, which closes their sockets.
  void dispatch(const pollfd* results) {
    std::vector<std::unique_ptr<ClientSession>> still_open;
    for (std::size_t i = 0; i < sessions_.size(); ++i) {
      if (results[i].revents == 0 || sessions_[i]->on_ready(results[i].revents)) {
        still_open.push_back(std::move(sessions_[i]));
      } else if (options_.verbose) {
        std::cerr << "pinwell-server: " << sessions_[i]->peer() << " closed\n";
      }
    }
    sessions_ = std::move(still_open);
  }

 private:
  const ServerOptions& options_;
  std::vector<std::unique_ptr<ClientSession>> sessions_;
};

}  // namespace

Listener open_listener(const ServerOptions& options) {
  const std::string where = options.address_text + " port " + std::to_string(options.port);
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  if (!socket) throw system_failure("cannot create a socket for " + where);
  const int on = 1;
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) < 0)
    throw system_failure("cannot set SO_REUSEADDR for " + where);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = options.address;
  address.sin_port = htons(options.port);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0)
    throw system_failure("cannot bind to " + where);
  if (::listen(socket.get(), SOMAXCONN) < 0) throw system_failure("cannot listen on " + where);
  make_nonblocking_cloexec(socket.get());

  sockaddr_in bound{};
  socklen_t bound_size = sizeof bound;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_size) < 0)
    throw system_failure("cannot read the bound address of " + where);
  char numeric[INET_ADDRSTRLEN] = "?";
  ::inet_ntop(AF_INET, &bound.sin_addr, numeric, sizeof numeric);
  return Listener{std::move(socket), numeric, ntohs(bound.sin_port)};
}

UniqueFd watch_stop_signals() {
  int ends[2];
  if (::pipe(ends) < 0) throw system_failure("cannot create the stop pipe");
  UniqueFd read_end(ends[0]);
  make_nonblocking_cloexec(ends[0]);
  // The write end lives as long as the process: a signal may come at any time.
  make_nonblocking_cloexec(ends[1]);
  stop_pipe_write_end = ends[1];

  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  if (::sigaction(SIGINT, &action, nullptr) < 0 || ::sigaction(SIGTERM, &action, nullptr) < 0)
    throw system_failure("cannot install the SIGINT and SIGTERM handlers");
  return read_end;
}

void serve(const Listener& listener, const UniqueFd& stop_signals, const ServerOptions& options) {
  ClientPool clients(options);
  bool accepting = true;
  std::vector<pollfd> entries;
  for (;;) {
    entries.clear();
    entries.push_back({stop_signals.get(), POLLIN, 0});
    entries.push_back({listener.socket.get(), static_cast<short>(accepting ? POLLIN : 0), 0});
    clients.add_poll_entries(entries);

    const int ready = ::poll(entries.data(), entries.size(), accepting ? -1 : accept_pause_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;  // a signal's byte is in the pipe; the next poll() sees it
      throw system_failure("poll failed");
    }
    if (entries[0].revents != 0) return;
    // Sessions first: the entries past the first two match the sessions
    // as they were before this round's accepts.
    clients.dispatch(entries.data() + 2);
    if (!accepting)
      accepting = true;  // the pause is over: try again
    else if (entries[1].revents & POLLIN)
      accepting = clients.accept_all(listener.socket.get());
  }
}

}  // namespace pinwell::server
