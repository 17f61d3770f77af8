#pragma once

// One client connection: request lines in, answers out, on a non-blocking
// socket driven by the server's poll() loop.

#include <cstddef>
#include <span>
#include <string>

#include "reply_modes.h"
#include "unique_fd.h"

namespace pinwell::server {

// Requests have no length limit on the wire, but a server that buffers
// without bound can be made to eat all memory; beyond this many bytes
// without a line end the client is dropped.
inline constexpr std::size_t max_pending_request_bytes = std::size_t{1} << 20;

class ClientSession {
 public:
  ClientSession(UniqueFd socket, std::string peer, const Mode& mode,
                std::span<const std::string> fixed_replies, bool verbose);

  int fd() const { return socket_.get(); }
  const std::string& peer() const { return peer_; }  // "address:port", for logs

  // The poll() events this session waits for now.
  short wanted_events() const;

  // Acts on what poll() reported: reads what has arrived, answers every
  // complete request line in order, sends what is still owed. Never
  // blocks. Returns false once the session is over; the caller then
  // destroys it, which closes the socket.
  bool on_ready(short revents);

 private:
  enum class State {
    exchanging,  // reading requests, answering them
    draining,    // our side is shut down; discarding input until the client closes
    finished,
  };

  void read_available();
  void answer_complete_lines();
  void deliver(const Answer& answer);
  void flush_unsent();
  void shut_down_sending();
  void log(const std::string& message) const;

  UniqueFd socket_;
  std::string peer_;
  const Mode& mode_;
  std::span<const std::string> fixed_replies_;
  bool verbose_;

  State state_ = State::exchanging;
  ExchangeState exchange_;
  std::string received_;      // bytes of requests not yet answered
  std::size_t searched_ = 0;  // bytes of received_ already known to hold no LF
  std::string unsent_;        // the tail of an answer the socket did not take at once
  bool close_after_unsent_ = false;
  bool client_closed_ = false;
};

// A request or reply as a log shows it: control bytes, backslash and bytes
// above 0x7E as \xNN, so one log line stays one line; past 80 bytes it is cut
// and the full size given.
std::string printable(std::string_view bytes);

}  // namespace pinwell::server
