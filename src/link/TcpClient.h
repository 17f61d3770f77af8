#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "link/HostLookup.h"
#include "link/IOHandler.h"
#include "link/LinkError.h"
#include "protocol/LineProtocol.h"

namespace pinwell::link {

// The one version there is: IPv4 sockets, names resolved to IPv4 only.
enum class TIdIPVersion { Id_IPv4 };

// The program's one TCP connection to the server. Owns its I/O handler,
// which exists from the first connect attempt that gets past the checks
// until an attempt fails (or the client goes). One thread at a time.
class TIdTCPClient {
 public:
  std::u16string Host;  // taken unchanged; no trimming
  std::uint16_t Port = protocol::kServerPort;
  TIdIPVersion IPVersion = TIdIPVersion::Id_IPv4;
  int ConnectTimeout = 0;  // 0: the system's own connect time-out; > 0: milliseconds
  int ReadTimeout = -1;    // -1 or 0: a read waits without limit; > 0: milliseconds per wait

  TIdTCPClient();
  TIdTCPClient(const TIdTCPClient&) = delete;
  TIdTCPClient& operator=(const TIdTCPClient&) = delete;
  // Closes an open socket (shutdown of sending, then close) and releases the
  // I/O handler.
  ~TIdTCPClient();

  // Opens the connection to Host:Port. Blocks for the name lookup and the
  // TCP connect; sends and reads nothing. Throws, in this order of checks:
  // AlreadyConnected while the connection counts as connected (the I/O
  // handler untouched apart from the connected test's own effects),
  // HostRequired for an empty Host (likewise); after those, every failure
  // (CouldNotBindSocket, SocketError) closes the socket and releases the I/O
  // handler. On success the pending input is empty.
  void Connect();

  // The connected test: one receive without waiting, which moves the bytes
  // it returns into the pending input or notices a close by the server
  // (closing the socket).
  // True while the socket is connected, no close was seen and the first
  // pending line is within the line limit; unread bytes keep it true only
  // while the connection is open, as the next replies. Throws SocketError for
  // an unexpected receive error, changing nothing.
  bool Connected();

  // The I/O handler for WriteLn and ReadLn. Does not block. Throws
  // NotConnected when none exists (before the first attempt that got past the
  // checks, or after a failed one).
  IOHandler& Socket();

  // Replaces the name lookup used for host texts that are neither a dotted
  // address nor "localhost"; an empty one restores ResolveWithSystem, the
  // default. Takes effect at the next attempt; does not block.
  void SetResolver(Resolver resolver);

 private:
  std::unique_ptr<IOHandler> ioHandler_;
  Resolver resolver_;
};

}  // namespace pinwell::link
