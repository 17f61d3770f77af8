#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "link/HostLookup.h"
#include "link/PendingInput.h"
#include "link/SocketIo.h"
#include "link/UniqueFd.h"
#include "protocol/LineProtocol.h"

namespace pinwell::test {
class IOHandlerTestPeer;
}

namespace pinwell::link {

// Longest reply line accepted: the line protocol's limit, which the reference
// server holds to as well.
using protocol::kMaxLineLength;
// Most bytes taken from the socket at once; the pending input never grows
// beyond kMaxLineLength plus this.
inline constexpr std::size_t kReceiveChunk = 16384;

enum class ConnectionState {
  Unopened,      // created, no attempt has opened it yet
  Opening,       // an attempt is creating, binding and connecting the socket
  Connected,     // socket connected
  ClosedByPeer,  // the server's close was seen; socket closed, closed mark set
};

// The connection object: the socket, the settings copied at connect, the
// pending input and the state. Only TIdTCPClient creates and opens it; the
// window sends and reads lines through it. One thread at a time.
class IOHandler {
 public:
  IOHandler() = default;
  IOHandler(const IOHandler&) = delete;
  IOHandler& operator=(const IOHandler&) = delete;
  // Closes the socket if it is open (shutdown of sending, then close).
  ~IOHandler() { DropSocket(); }

  // Sends text + CR LF, one byte per UTF-16 unit ('?' for a unit above 0x7F).
  // Blocks until the socket has taken every byte; does not wait for the server.
  // Throws ConnectionClosedGracefully (nothing sent) once the server's close
  // has been seen, NotConnected when no connection was ever opened,
  // SocketError on a socket error (socket left open: part of the line may
  // have gone out).
  void WriteLn(std::u16string_view text);

  // Returns the next line of the pending input without its LF (and one CR
  // right before it); bytes above 0x7F become U+FFFD. Blocks until a whole
  // line is pending, without limit (or up to ReadTimeout ms per wait when it
  // is positive). Bytes after the line stay pending. Throws
  // MaxLineLengthExceeded (nothing removed), ConnectionClosedGracefully when
  // the server closed before the line ended (a partial line stays pending and
  // is never returned), SocketError on a socket error or a time-out
  // (kWsaTimedOut; socket left open, pending input kept).
  std::u16string ReadLn();

 private:
  friend class TIdTCPClient;
  friend class test::IOHandlerTestPeer;

  struct Settings {
    std::u16string host;
    std::uint16_t port;
    int connectTimeout;
    int readTimeout;
  };

  // Shuts down the socket's sending side and closes it (CloseSocket); does
  // nothing once it is closed.
  void DropSocket() noexcept;

  // Transitions, one each.
  void Open(Settings settings);                           // any -> Opening
  void CreateAndConnectSocket(const Resolver& resolver);  // Opening -> Connected; throws
  void NoticeServerClose() noexcept;                      // Connected -> ClosedByPeer

  // The connected test's look at the socket: one receive, without waiting.
  // It moves the bytes it returns into the pending input, or notices the
  // server's close when that is what it returns. A close behind bytes shows
  // only to a later receive, so the lines before it stay readable by the
  // next presses. Throws SocketError for any other failure, changing nothing.
  void TakeArrivedInput();
  // The connected test's verdict after the look: true while the connection
  // is open and a read can still get past the first pending line.
  bool CountsAsConnected() noexcept;

  // More than kMaxLineLength bytes before the first pending LF, or more than
  // that pending without one: no read can return that line or anything
  // behind it.
  bool FirstLineTooLong() noexcept;

  // Throws ConnectionClosedGracefully once the server's close was seen,
  // NotConnected before the socket is connected.
  void ThrowUnlessConnected() const;

  // One wait and one receive into the pending input, at most `room` bytes.
  ReceiveResult ReceiveIntoPending(std::size_t room, int waitMs);

  ConnectionState state_ = ConnectionState::Unopened;
  UniqueFd socket_;
  PendingInput pending_;
  std::array<char, kReceiveChunk> chunk_{};
  std::u16string host_;
  std::uint16_t port_ = 0;
  int connectTimeout_ = 0;
  int readTimeout_ = -1;
};

}  // namespace pinwell::link
