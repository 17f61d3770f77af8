#include "client_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace pinwell::server {

namespace {

bool is_transient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

ClientSession::ClientSession(UniqueFd socket, std::string peer, const Mode& mode,
                             std::span<const std::string> fixed_replies, bool verbose)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      mode_(mode),
      fixed_replies_(fixed_replies),
      verbose_(verbose) {}

short ClientSession::wanted_events() const {
  if (state_ == State::finished) return 0;
  short events = 0;
  if (!unsent_.empty()) events |= POLLOUT;
  // While an answer is still owed, reading waits: a client that sends
  // without reading cannot make the server buffer without bound.
  if (!client_closed_ && (state_ == State::draining || unsent_.empty())) events |= POLLIN;
  return events;
}

bool ClientSession::on_ready(short revents) {
  if (revents & POLLOUT) flush_unsent();
  // A hang-up or error is read too, so the session learns of it even
  // while it is not asking for input.
  const bool readable =
      (revents & (POLLHUP | POLLERR)) || ((revents & POLLIN) && (wanted_events() & POLLIN));
  if (state_ != State::finished && readable) read_available();
  if (state_ == State::exchanging) answer_complete_lines();
  if (client_closed_ && unsent_.empty()) state_ = State::finished;
  return state_ != State::finished;
}

void ClientSession::read_available() {
  char chunk[65536];
  const ssize_t count = ::recv(socket_.get(), chunk, sizeof chunk, 0);
  if (count < 0) {
    if (is_transient(errno)) return;
    log(std::string("receive failed: ") + std::strerror(errno));
    state_ = State::finished;
    return;
  }
  if (count == 0) {
    // Complete requests that came before the close are still answered;
    // a partial one without its line end never will be.
    client_closed_ = true;
    return;
  }
  if (state_ == State::exchanging) received_.append(chunk, static_cast<std::size_t>(count));
}

void ClientSession::answer_complete_lines() {
  while (state_ == State::exchanging && unsent_.empty()) {
    const std::size_t line_feed = received_.find('\n', searched_);
    if (line_feed == std::string::npos) {
      searched_ = received_.size();
      if (received_.size() > max_pending_request_bytes) {
        std::cerr << "pinwell-server: " << peer_ << " sent more than " << max_pending_request_bytes
                  << " bytes without a line end; dropping the connection\n";
        state_ = State::finished;
      }
      return;
    }
    std::string request = received_.substr(0, line_feed);
    if (!request.empty() && request.back() == '\r') request.pop_back();
    received_.erase(0, line_feed + 1);
    searched_ = 0;

    const Answer answer = mode_.answer(request, fixed_replies_, exchange_);
    ++exchange_.requests_seen;
    log("request \"" + printable(request) + "\" -> \"" + printable(answer.bytes) + "\"" +
        (answer.afterwards == Afterwards::close   ? " then close"
         : answer.afterwards == Afterwards::reset ? " then reset"
                                                  : ""));
    deliver(answer);
  }
}

void ClientSession::deliver(const Answer& answer) {
  unsent_ = answer.bytes;
  switch (answer.afterwards) {
    case Afterwards::keep_open:
      break;
    case Afterwards::close:
      close_after_unsent_ = true;
      break;
    case Afterwards::reset: {
      // A zero linger time makes close() abort the connection with RST
      // instead of an orderly FIN.
      const linger abort_on_close{1, 0};
      ::setsockopt(socket_.get(), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof abort_on_close);
      state_ = State::finished;
      return;
    }
  }
  flush_unsent();
}

void ClientSession::flush_unsent() {
  if (!unsent_.empty()) {
    // The whole answer goes to the socket in one call: split over two
    // sends, a line would wait for a delayed ACK under Nagle (about 40 ms).
    // Only a socket too full to take it all leaves a tail for later.
    // MSG_NOSIGNAL: a client gone away must not kill the server with SIGPIPE.
    const ssize_t count = ::send(socket_.get(), unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
    if (count < 0 && !is_transient(errno)) {
      log(std::string("send failed: ") + std::strerror(errno));
      state_ = State::finished;
      return;
    }
    if (count > 0) unsent_.erase(0, static_cast<std::size_t>(count));
  }
  if (unsent_.empty() && close_after_unsent_ && state_ == State::exchanging) shut_down_sending();
}

void ClientSession::shut_down_sending() {
  // Shut down only our side and wait for the client's close: closing with
  // unread input would make the system send RST, and the client would see
  // an error instead of the orderly close this mode is meant to show.
  ::shutdown(socket_.get(), SHUT_WR);
  state_ = State::draining;
  received_.clear();
  searched_ = 0;
}

void ClientSession::log(const std::string& message) const {
  if (verbose_) std::cerr << "pinwell-server: " << peer_ << " " << message << "\n";
}

std::string printable(std::string_view bytes) {
  // A log line stays short even for the over-long reply of mode long-line.
  constexpr std::size_t shown_bytes = 80;
  std::string text;
  for (const char c : bytes.substr(0, shown_bytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\' || byte < 0x20 || byte > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  if (bytes.size() > shown_bytes) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

}  // namespace pinwell::server
