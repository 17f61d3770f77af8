#pragma once

// What tests and fuzz targets see inside the link's connection object beyond
// what the window asks of it: the state, the socket and the pending input,
// to hold the line reader and the connection's life to their rules.

#include <cstddef>
#include <cstdint>
#include <string>

#include "link/IOHandler.h"
#include "link/LinkError.h"
#include "link/TcpClient.h"

namespace pinwell::test {

class IOHandlerTestPeer {
 public:
  explicit IOHandlerTestPeer(const link::IOHandler& io) : io_(io) {}

  link::ConnectionState State() const noexcept { return io_.state_; }
  bool ClosedGracefully() const noexcept {
    return io_.state_ == link::ConnectionState::ClosedByPeer;
  }
  bool SocketOpen() const noexcept { return io_.socket_.IsOpen(); }
  int NativeSocket() const noexcept { return io_.socket_.Get(); }
  std::size_t PendingSize() const noexcept { return io_.pending_.Size(); }
  std::string PendingBytes() const { return std::string(io_.pending_.View()); }

  // The client's settings as the connect copied them.
  const std::u16string& Host() const noexcept { return io_.host_; }
  std::uint16_t Port() const noexcept { return io_.port_; }
  int ReadTimeout() const noexcept { return io_.readTimeout_; }

 private:
  const link::IOHandler& io_;
};

// The client's connection object, or null when it has none, as Socket()
// tells by failing with NotConnected.
inline link::IOHandler* HandlerOf(link::TIdTCPClient& client) {
  try {
    return &client.Socket();
  } catch (const link::NotConnected&) {
    return nullptr;
  }
}

}  // namespace pinwell::test
