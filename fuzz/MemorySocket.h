#pragma once

// The socket layer of link/SocketIo.h over memory, for the fast line-exchange
// target. MemorySocket.cpp defines every function SocketIo.cpp defines, and a
// target that has it among its own sources never takes SocketIo.o from the
// link library: the real TIdTCPClient, IOHandler and PendingInput then run
// over one in-memory connection whose server end the harness drives directly,
// without a system call per byte. (Were SocketIo.o ever taken as well, the
// link would fail on the twice-defined functions, not pick one silently.)
//
// One connection at a time: the client's next connect to 127.0.0.1 reaches the
// one MemoryServer that exists. A receive hands over what the server has sent,
// in order, and the end of the stream after the server's close, exactly as a
// stream socket would; the harness decides how much each receive takes and
// what arrives while a receive waits.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace pinwell::fuzz {

class MemoryServer {
 public:
  // Listens: the client's next connect reaches this server, which will send
  // the given stream (kept by the caller) in order.
  explicit MemoryServer(std::string_view stream);
  MemoryServer(const MemoryServer&) = delete;
  MemoryServer& operator=(const MemoryServer&) = delete;
  ~MemoryServer();

  // One send of the stream's next `count` bytes (fewer at its end).
  void Send(std::size_t count) noexcept;
  std::size_t Sent() const noexcept { return sent_; }
  // How many of the stream's bytes the client has received.
  std::size_t Received() const noexcept { return received_; }
  // The orderly close: once every byte sent is received, a receive reports
  // the end of the stream.
  void Close() noexcept { closed_ = true; }
  bool Closed() const noexcept { return closed_; }

  // Every byte the client has sent, in order.
  const std::string& FromClient() const noexcept { return fromClient_; }

  // The most bytes the next receive may take, 0 for no limit beyond the
  // receive's own size: how the sent bytes are cut on their way.
  std::function<std::size_t()> receiveLimit;
  // Runs when a receive that may wait finds nothing to take: the server's
  // sends (or close) that arrive during the wait. Returns false when nothing
  // more will come; a receive without a time limit then waits for ever, which
  // aborts as a fault of the reader.
  std::function<bool()> whileWaiting;
  // Runs before a receive hands over this many bytes (not for a peek).
  std::function<void(std::size_t count)> beforeReceive;

 private:
  friend struct MemorySocketAccess;

  std::string_view stream_;
  std::size_t sent_ = 0;
  std::size_t received_ = 0;
  bool closed_ = false;
  std::string fromClient_;
  int client_ = -1;  // the connected client's descriptor, -1 before a connect or after its close
};

}  // namespace pinwell::fuzz
