#include "ClientSession.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace pinwell::server {

namespace {

bool IsTransient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

ClientSession::ClientSession(link::UniqueFd socket, std::string peer, const Mode& mode,
                             std::span<const std::string> fixedReplies, bool verbose)
    : socket_(std::move(socket)),
      peer_(std::move(peer)),
      mode_(mode),
      fixedReplies_(fixedReplies),
      verbose_(verbose) {}

short ClientSession::WantedEvents() const {
  if (state_ == State::Finished) return 0;
  short events = 0;
  if (!unsent_.empty()) events |= POLLOUT;
  // While an answer is still owed, reading waits: a client that sends
  // without reading cannot make the server buffer without bound.
  if (!clientClosed_ && (state_ == State::Draining || unsent_.empty())) events |= POLLIN;
  return events;
}

bool ClientSession::OnReady(short revents) {
  if (revents & POLLOUT) FlushUnsent();
  // A hang-up or error is read too, so the session learns of it even
  // while it is not asking for input.
  const bool readable =
      (revents & (POLLHUP | POLLERR)) || ((revents & POLLIN) && (WantedEvents() & POLLIN));
  if (state_ != State::Finished && readable) ReadAvailable();
  if (state_ == State::Exchanging) AnswerCompleteLines();
  if (clientClosed_ && unsent_.empty()) state_ = State::Finished;
  return state_ != State::Finished;
}

void ClientSession::ReadAvailable() {
  char chunk[65536];
  const ssize_t count = ::recv(socket_.Get(), chunk, sizeof chunk, 0);
  if (count < 0) {
    if (IsTransient(errno)) return;
    Log(std::string("receive failed: ") + std::strerror(errno));
    state_ = State::Finished;
    return;
  }
  if (count == 0) {
    // Complete requests that came before the close are still answered;
    // a partial one without its line end never will be.
    clientClosed_ = true;
    return;
  }
  if (state_ == State::Exchanging) received_.append(chunk, static_cast<std::size_t>(count));
}

void ClientSession::AnswerCompleteLines() {
  while (state_ == State::Exchanging && unsent_.empty()) {
    const std::size_t lineFeed = received_.find('\n', searched_);
    if (lineFeed == std::string::npos) {
      searched_ = received_.size();
      if (received_.size() > kMaxPendingRequestBytes) {
        std::cerr << "pinwell-server: " << peer_ << " sent more than " << kMaxPendingRequestBytes
                  << " bytes without a line end; dropping the connection\n";
        state_ = State::Finished;
      }
      return;
    }
    std::string request = received_.substr(0, lineFeed);
    if (!request.empty() && request.back() == '\r') request.pop_back();
    received_.erase(0, lineFeed + 1);
    searched_ = 0;

    const Answer answer = mode_.answer(request, fixedReplies_, exchange_);
    ++exchange_.requestsSeen;
    Log("request \"" + Printable(request) + "\" -> \"" + Printable(answer.bytes) + "\"" +
        (answer.afterwards == Afterwards::Close   ? " then close"
         : answer.afterwards == Afterwards::Reset ? " then reset"
                                                  : ""));
    SendAnswer(answer);
  }
}

void ClientSession::SendAnswer(const Answer& answer) {
  unsent_ = answer.bytes;
  switch (answer.afterwards) {
    case Afterwards::KeepOpen:
      break;
    case Afterwards::Close:
      closeAfterUnsent_ = true;
      break;
    case Afterwards::Reset: {
      // A zero linger time makes close() abort the connection with RST
      // instead of an orderly FIN.
      const linger abortOnClose{1, 0};
      ::setsockopt(socket_.Get(), SOL_SOCKET, SO_LINGER, &abortOnClose, sizeof abortOnClose);
      state_ = State::Finished;
      return;
    }
  }
  FlushUnsent();
}

void ClientSession::FlushUnsent() {
  if (!unsent_.empty()) {
    // The whole answer goes to the socket in one call: split over two
    // sends, a line would wait for a delayed ACK under Nagle (about 40 ms).
    // Only a socket too full to take it all leaves a tail for later.
    // MSG_NOSIGNAL: a client gone away must not kill the server with SIGPIPE.
    const ssize_t count = ::send(socket_.Get(), unsent_.data(), unsent_.size(), MSG_NOSIGNAL);
    if (count < 0 && !IsTransient(errno)) {
      Log(std::string("send failed: ") + std::strerror(errno));
      state_ = State::Finished;
      return;
    }
    if (count > 0) unsent_.erase(0, static_cast<std::size_t>(count));
  }
  if (unsent_.empty() && closeAfterUnsent_ && state_ == State::Exchanging) ShutDownSending();
}

void ClientSession::ShutDownSending() {
  // Shut down only our side and wait for the client's close: closing with
  // unread input would make the system send RST, and the client would see
  // an error instead of the orderly close this mode is meant to show.
  ::shutdown(socket_.Get(), SHUT_WR);
  state_ = State::Draining;
  received_.clear();
  searched_ = 0;
}

void ClientSession::Log(const std::string& message) const {
  if (verbose_) std::cerr << "pinwell-server: " << peer_ << " " << message << "\n";
}

std::string Printable(std::string_view bytes) {
  // A log line stays short even for the over-long reply of mode long-line.
  constexpr std::size_t shownBytes = 80;
  std::string text;
  for (const char c : bytes.substr(0, shownBytes)) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\' || byte < 0x20 || byte > 0x7E) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      text += escaped;
    } else {
      text += c;
    }
  }
  if (bytes.size() > shownBytes) text += "... (" + std::to_string(bytes.size()) + " bytes)";
  return text;
}

}  // namespace pinwell::server
