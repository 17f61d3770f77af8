// The line reader over real loopback TCP, for what only a real connection
// shows: the server's orderly close (FIN) against its reset (RST), each met by
// a read, by the connected test or by a read blocked in the socket. Lines
// before a reset are all returned; the read that meets the reset fails with
// "Connection reset by peer", and the next one with the connection closed,
// unless the connected test met the reset first; the connected test takes
// bytes, never fails and notices either close exactly when nothing is left to
// take; and the pending input stays within its bound. A reader stops after a
// few dozen lines (kReaderStops), as in fuzz_line_exchange, which checks
// everything that holds for any delivery of the bytes much faster in memory,
// with inputs of the same form.
//
// Each input (LineCheck.h, bit 1 of the flags making the close a reset) is sent
// two ways to a fresh TIdTCPClient connection: in cuts of random sizes
// interleaved with the reads on this thread, the connected test sometimes
// taking the bytes first; and from a writer thread while ReadLn blocks.
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "IOHandlerTestPeer.h"
#include "LineCheck.h"
#include "Loopback.h"
#include "link/IOHandler.h"
#include "link/LinkError.h"
#include "link/TcpClient.h"

namespace pinwell::fuzz {
namespace {

using Clock = std::chrono::steady_clock;

// A read that should return but finds nothing for this long is a fault, not a
// wait.
constexpr int kReadLimitMs = 10000;

[[noreturn]] void HarnessFailure(const char* what) {
  Fail(std::string("harness: ") + what + ": " + std::strerror(errno));
}

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

// One listening socket serves the whole run.
const test::LoopbackSocket& Listener() {
  static const test::LoopbackSocket listening = [] {
    try {
      return test::ListenLoopback(0, 8);
    } catch (const std::exception& e) {
      Fail(std::string("harness: ") + e.what());
    }
  }();
  return listening;
}

void CloseAbortively(int fd) {
  const linger abortive{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
  close(fd);
}

struct Connection {
  std::unique_ptr<link::TIdTCPClient> client;
  int server = -1;
  bool closeSent = false;

  test::IOHandlerTestPeer Io() { return test::IOHandlerTestPeer(client->Socket()); }

  ~Connection() {
    // Both ends close abortively: thousands of connections a minute must not
    // leave ports waiting in TIME_WAIT.
    if (client && test::HandlerOf(*client) && Io().SocketOpen()) {
      const linger abortive{1, 0};
      setsockopt(Io().NativeSocket(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    client.reset();
    if (server >= 0) CloseAbortively(server);
  }
};

std::unique_ptr<Connection> Open() {
  const test::LoopbackSocket& listener = Listener();
  auto connection = std::make_unique<Connection>();
  connection->client = std::make_unique<link::TIdTCPClient>();
  link::TIdTCPClient& client = *connection->client;
  client.Host = u"127.0.0.1";
  client.Port = listener.port;
  client.ReadTimeout = kReadLimitMs;
  client.SetResolver([](const std::string&) -> link::Resolution {
    Fail("harness: a dotted address went to the resolver");
  });
  client.Connect();
  try {
    connection->server = test::AcceptClient(listener.fd, test::SocketMode::NonBlocking,
                                            Clock::now() + std::chrono::seconds(5));
  } catch (const std::exception& e) {
    Fail(std::string("harness: ") + e.what());
  }
  // Every send leaves as its own segment, and the whole stream fits the
  // buffers even while nobody reads.
  SetOption(connection->server, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(connection->server, SOL_SOCKET, SO_SNDBUF, 1 << 20);
  SetOption(connection->Io().NativeSocket(), SOL_SOCKET, SO_RCVBUF, 1 << 20);
  return connection;
}

// Sends all bytes from the server side. False when the client has gone.
bool ServerSend(Connection& connection, std::string_view bytes) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (!bytes.empty()) {
    const ssize_t sent = send(connection.server, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      if (!test::WaitReady(connection.server, POLLOUT, deadline))
        Fail("harness: the loopback buffers stayed full");
    } else {
      return false;
    }
  }
  return true;
}

// A reset throws away what the server's socket still holds, and a byte sent
// but not yet acknowledged may have been dropped by a full receive buffer on
// the way, to be sent again: the reset then outruns it, and the client never
// gets it. Waiting until the client has acknowledged every byte (they are in
// its socket then, read or not) makes its share of the stream the whole stream.
void AwaitAllAcknowledged(int server) {
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (int unacknowledged = 1; unacknowledged > 0;) {
    if (ioctl(server, SIOCOUTQ, &unacknowledged) != 0)
      HarnessFailure("ask for the unacknowledged bytes");
    if (unacknowledged == 0) return;
    if (Clock::now() > deadline) Fail("harness: the server's bytes stayed unacknowledged");
    pollfd entry{server, POLLOUT, 0};
    poll(&entry, 1, 1);
  }
}

void CloseFromServer(Connection& connection, ServerClose how) {
  if (how == ServerClose::Abortive) {
    AwaitAllAcknowledged(connection.server);
    CloseAbortively(connection.server);
    connection.server = -1;
  } else {
    shutdown(connection.server, SHUT_WR);
  }
  connection.closeSent = true;
}

// Waits until the client's socket has met the close (FIN or RST), whatever
// bytes it still holds.
void AwaitCloseArrival(Connection& connection, ReadCheck& check) {
  if (!test::WaitReady(connection.Io().NativeSocket(), POLLRDHUP,
                       Clock::now() + std::chrono::seconds(5)))
    HarnessFailure("wait for the close to arrive");
  check.CloseArrived();
}

// Lets bytes still on their way arrive, for a while.
std::function<bool()> WaitForMore(Connection& connection) {
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  return [&connection, deadline] {
    if (Clock::now() > deadline) return false;
    if (connection.Io().SocketOpen()) {
      pollfd entry{connection.Io().NativeSocket(), POLLIN, 0};
      poll(&entry, 1, 20);
    }
    return true;
  };
}

// Sends the stream in the given cuts from this thread, reading whatever each
// cut decides right after it; the connected test takes the bytes first when
// the choices say so.
void RunInterleaved(const Input& input, const Expected& expected,
                    const std::vector<std::size_t>& cuts, Choices& choices) {
  const auto connection = Open();
  ReadCheck check("random cuts", input, expected, *connection->client);
  std::size_t sent = 0;
  const auto readDecided = [&] {
    while (check.NextDecided(sent, connection->closeSent)) {
      if (choices.OneIn(3)) check.ConnectedTest();
      check.ReadNext();
    }
  };
  for (std::size_t size : cuts) {
    if (!ServerSend(*connection, std::string_view(input.stream).substr(sent, size)))
      Fail("harness: the client went away");
    sent += size;
    if (choices.OneIn(2)) check.ConnectedTest();
    readDecided();
  }
  if (input.Closes()) {
    CloseFromServer(*connection, input.close);
    AwaitCloseArrival(*connection, check);
  }
  readDecided();
  if (!check.Done()) Fail("harness (random cuts): reads left undecided");
  check.Finish(WaitForMore(*connection));
}

// Sends the stream from a writer thread in the given cuts while this thread
// reads, each read waiting in the socket for what it needs.
void RunConcurrent(const Input& input, const Expected& expected,
                   const std::vector<std::size_t>& cuts) {
  const auto connection = Open();
  ReadCheck check("writer thread", input, expected, *connection->client);
  std::thread writer([&] {
    std::size_t sent = 0;
    for (std::size_t size : cuts) {
      // The client stops reading after a refusal and may reset; the rest then
      // has nowhere to go.
      if (!ServerSend(*connection, std::string_view(input.stream).substr(sent, size))) return;
      sent += size;
      sched_yield();
    }
    if (input.Closes()) CloseFromServer(*connection, input.close);
  });
  while (!check.Done()) check.ReadNext();
  writer.join();
  check.Finish(WaitForMore(*connection));
}

// Splits one input as described at the top of the file and checks it.
void TestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = ReadInput(data, size, /*resets=*/true);
  if (!input) return;
  const Expected expected = Model(input->stream, input->Closes(), kReaderStops);
  Choices choices(input->seed);
  RunInterleaved(*input, expected, Cuts(input->stream.size(), choices, 15), choices);
  RunConcurrent(*input, expected, Cuts(input->stream.size(), choices, 12));
}

}  // namespace
}  // namespace pinwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pinwell::fuzz::TestOneInput(data, size);
  return 0;
}
