/*
 * Stands in for the link layer's socket functions with an in-memory connection to one
 * MemoryServer, so a read or write makes no system call. Only one server may exist at a time,
 * reached through the file-wide `listening` pointer; it must be built before the client connects,
 * and the descriptor handed out by CreateBoundSocket becomes its client on ConnectSocket. The
 * server's Send moves `sent_` forward through its stream, receives copy from `received_` up to
 * `sent_`, and a wait with nothing there calls the server's `whileWaiting` to let more arrive.
 */
#include "MemorySocket.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "link/ErrorNumbers.h"
#include "link/LinkError.h"
#include "link/SocketIo.h"

namespace pinwell::fuzz {
namespace {

MemoryServer* listening = nullptr;
// Far above any real descriptor, so that a call that reached the system with
// one would fail with EBADF instead of touching a real file.
constexpr int kFirstDescriptor = 1 << 30;
// Wraps back to kFirstDescriptor after the largest int, so descriptors stay far above real ones
// and never overflow.
int nextDescriptor = kFirstDescriptor;

}  // namespace

MemoryServer::MemoryServer(std::string_view stream) : stream_(stream) {
  if (listening != nullptr) {
    std::fprintf(stderr, "harness: a second in-memory server while one is listening\n");
    std::abort();
  }
  listening = this;
}

MemoryServer::~MemoryServer() {
  listening = nullptr;
}

// A send after the close is ignored, and `sent_` never passes the stream's end: with 10 bytes,
// `sent_` 8 and Send(5), `sent_` becomes 10.
void MemoryServer::Send(std::size_t count) noexcept {
  if (!closed_) sent_ = std::min(stream_.size(), sent_ + count);
}

// The socket functions' way into the server they reach.
struct MemorySocketAccess {
  static MemoryServer* Connected(int fd) {
    return listening != nullptr && fd >= 0 && listening->client_ == fd ? listening : nullptr;
  }

  static int NewDescriptor() {
    const int fd = nextDescriptor;
    nextDescriptor = fd == std::numeric_limits<int>::max() ? kFirstDescriptor : fd + 1;
    return fd;
  }

  static void Connect(int fd) {
    // Refuses a connection with no server, one that already has a client, or one already closed.
    if (listening == nullptr || listening->client_ >= 0 || listening->closed_)
      throw link::SocketError(link::kWsaConnectionRefused);
    listening->client_ = fd;
  }

  static void Disconnect(MemoryServer& server) { server.client_ = -1; }

  static void FromClient(MemoryServer& server, std::span<const char> bytes) {
    server.fromClient_.append(bytes.data(), bytes.size());
  }

  static std::size_t Unreceived(const MemoryServer& server) {
    return server.sent_ - server.received_;
  }

  // True when a receive finds something to report: bytes or the end.
  static bool Ready(const MemoryServer& server) { return Unreceived(server) > 0 || server.closed_; }

  // Waits as a receive would: lets the server's next sends arrive while
  // nothing is there. 1 when ready, 0 when the wait ran out.
  static int Wait(MemoryServer& server, int waitMs) {
    while (!Ready(server)) {
      // A zero wait, no `whileWaiting`, or a `whileWaiting` that returns false means nothing more
      // will come; only a wait without limit turns that into an abort.
      if (waitMs == 0 || !server.whileWaiting || !server.whileWaiting()) {
        if (waitMs != link::kWaitForever) return 0;
        std::fprintf(stderr,
                     "property violated: a read waits for ever; the server has sent all it "
                     "will send and keeps the connection open\n");
        std::abort();
      }
    }
    return 1;
  }

  static link::ReceiveResult Receive(MemoryServer& server, std::span<char> into, bool peek) {
    // Wait has returned ready, so nothing unreceived means the server closed.
    if (Unreceived(server) == 0) return {link::ReceiveStatus::EndOfStream};
    std::size_t count = std::min(into.size(), Unreceived(server));
    if (server.receiveLimit) {
      // A limit of 0 leaves the count as it is.
      if (const std::size_t limit = server.receiveLimit(); limit > 0)
        count = std::min(count, limit);
    }
    // A peek moves no bytes, so the bound check sees only receives that add to the pending input.
    if (!peek && server.beforeReceive) server.beforeReceive(count);
    std::memcpy(into.data(), server.stream_.data() + server.received_, count);
    if (!peek) server.received_ += count;
    return {link::ReceiveStatus::Received, count};
  }
};

}  // namespace pinwell::fuzz

namespace pinwell::link {

using fuzz::MemorySocketAccess;

int WaitUntilReady(int fd, short events, int waitMs) noexcept {
  fuzz::MemoryServer* server = MemorySocketAccess::Connected(fd);
  if (server == nullptr) {
    errno = EBADF;
    return -1;
  }
  // Writes never wait, as SendAll only appends to what the server got from the client.
  if (events & POLLOUT) return 1;
  return MemorySocketAccess::Wait(*server, waitMs);
}

int SendAll(int fd, std::span<const char> bytes) noexcept {
  fuzz::MemoryServer* server = MemorySocketAccess::Connected(fd);
  if (server == nullptr) return EBADF;
  MemorySocketAccess::FromClient(*server, bytes);
  return 0;
}

ReceiveResult ReceiveSome(int fd, std::span<char> into, int waitMs, bool peek) noexcept {
  fuzz::MemoryServer* server = MemorySocketAccess::Connected(fd);
  if (server == nullptr) return {ReceiveStatus::Failed, 0, EBADF};
  if (MemorySocketAccess::Wait(*server, waitMs) == 0) return {ReceiveStatus::NothingYet};
  return MemorySocketAccess::Receive(*server, into, peek);
}

void CloseSocket(int fd) noexcept {
  if (fuzz::MemoryServer* server = MemorySocketAccess::Connected(fd))
    MemorySocketAccess::Disconnect(*server);
}

int CreateBoundSocket() {
  return MemorySocketAccess::NewDescriptor();
}

void ConnectSocket(int fd, const Ipv4Address& address, std::uint16_t /*port*/, int /*timeoutMs*/) {
  // The port and timeout play no part; only the loopback address reaches the server.
  if (address != Ipv4Address{127, 0, 0, 1}) throw SocketError(kWsaConnectionRefused);
  MemorySocketAccess::Connect(fd);
}

}  // namespace pinwell::link
