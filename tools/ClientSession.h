#pragma once

// One client connection: request lines in, answers out, on a non-blocking
// socket driven by the server's poll() loop.

#include <cstddef>
#include <span>
#include <string>

#include "ReplyModes.h"
#include "link/UniqueFd.h"

namespace pinwell::server {

// Requests have no length limit on the wire, but a server that buffers
// without bound can be made to eat all memory; beyond this many bytes
// without a line end the client is dropped.
inline constexpr std::size_t kMaxPendingRequestBytes = std::size_t{1} << 20;

class ClientSession {
 public:
  ClientSession(link::UniqueFd socket, std::string peer, const Mode& mode,
                std::span<const std::string> fixedReplies, bool verbose);

  int Fd() const { return socket_.Get(); }
  const std::string& Peer() const { return peer_; }  // "address:port", for logs

  // The poll() events this session waits for now.
  short WantedEvents() const;

  // Acts on what poll() reported: reads what has arrived, answers every
  // complete request line in order, sends what is still owed. Never
  // blocks. Returns false once the session is over; the caller then
  // destroys it, which closes the socket.
  bool OnReady(short revents);

 private:
  enum class State {
    Exchanging,  // reading requests, answering them
    Draining,    // our side is shut down; discarding input until the client closes
    Finished,
  };

  void ReadAvailable();
  void AnswerCompleteLines();
  void SendAnswer(const Answer& answer);
  void FlushUnsent();
  void ShutDownSending();
  void Log(const std::string& message) const;

  link::UniqueFd socket_;
  std::string peer_;
  const Mode& mode_;
  std::span<const std::string> fixedReplies_;
  bool verbose_;

  State state_ = State::Exchanging;
  ExchangeState exchange_;
  std::string received_;      // bytes of requests not yet answered
  std::size_t searched_ = 0;  // bytes of received_ already known to hold no LF
  std::string unsent_;        // the tail of an answer the socket did not take at once
  bool closeAfterUnsent_ = false;
  bool clientClosed_ = false;
};

// A request or reply as a log shows it: control bytes, backslash and bytes
// above 0x7E as \xNN, so one log line stays one line; past 80 bytes it is cut
// and the full size given.
std::string Printable(std::string_view bytes);

}  // namespace pinwell::server
