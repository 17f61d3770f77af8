// The line reader over a real loopback connection: however the server's bytes
// are cut into sends and receives, and wherever its close falls, ReadLn gives
// the same lines, the same failures and leaves the same bytes pending, and the
// pending input never grows past its bound.
//
// Each input is one byte stream, sent four ways to a fresh TIdTCPClient
// connection (the real IOHandler, its receive path and the connected test's):
// whole, in one send; byte by byte (small cuts for long streams); in cuts of
// random sizes, the two last ones interleaved with the reads on this thread,
// the connected test sometimes taking the bytes first; and from a writer
// thread while ReadLn blocks. Every outcome is checked against a model of the
// line rules built from the stream alone.
//
// Input: byte 0 is flags (bit 0: the server closes after the stream); bytes
// 1..8 seed the cuts; the rest is the stream, where 0xFE hi lo b stands for
// the byte b repeated (hi × 256 + lo + 1) times, so a short input can hold a
// line past the length limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "link/IOHandler.h"
#include "link/LinkError.h"
#include "link/TcpClient.h"

namespace {

namespace link = pinwell::link;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kPendingBound = link::kMaxLineLength + link::kReceiveChunk;
// Long enough for several refusals in a row, small enough to sit in the
// socket buffers without a reader.
constexpr std::size_t kLongestStream = 96 * 1024;
// A read that should return but finds nothing for this long is a fault, not a wait.
constexpr int kReadLimitMs = 10000;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

[[noreturn]] void HarnessFailure(const char* what) {
  Fail(std::string("harness: ") + what + ": " + std::strerror(errno));
}

// ---- The model
// ----------------------------------------------------------------------------------------

enum class Kind { Line, TooLong, Closed };

struct Event {
  Kind kind;
  std::u16string line;     // for Kind::Line
  std::size_t needed = 0;  // stream bytes that must have been sent before the event is decided
};

struct Expected {
  std::vector<Event> events;  // the reads that return or fail; after a failure no more
  std::string pending;        // what stays pending once the socket is drained
};

std::u16string Decode(std::string_view bytes) {
  std::u16string text;
  for (char b : bytes)
    text += static_cast<unsigned char>(b) < 0x80 ? static_cast<char16_t>(b) : u'\uFFFD';
  return text;
}

Expected Model(const std::string& stream, bool closes) {
  Expected expected;
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = std::string_view(stream).substr(at);
    const std::size_t lineFeed = rest.find('\n');
    if (lineFeed != std::string_view::npos && lineFeed <= link::kMaxLineLength) {
      std::string_view line = rest.substr(0, lineFeed);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      expected.events.push_back({Kind::Line, Decode(line), at + lineFeed + 1});
      at += lineFeed + 1;
      continue;
    }
    if (rest.size() > link::kMaxLineLength) {
      expected.events.push_back({Kind::TooLong, {}, at + link::kMaxLineLength + 1});
    } else if (closes) {
      expected.events.push_back({Kind::Closed, {}, stream.size()});
    }
    // Otherwise the next read would wait for the server for ever.
    expected.pending = std::string(rest.substr(0, kPendingBound));
    return expected;
  }
}

// ---- The loopback pair
// ----------------------------------------------------------------------------------

void SetOption(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof value);
}

int Listener(std::uint16_t& port) {
  static int fd = -1;
  static std::uint16_t bound = 0;
  if (fd < 0) {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 8) != 0)
      HarnessFailure("listen on 127.0.0.1");
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    bound = ntohs(address.sin_port);
  }
  port = bound;
  return fd;
}

struct Connection {
  std::unique_ptr<link::TIdTCPClient> client;
  int server = -1;
  bool serverClosed = false;

  link::IOHandler& Io() { return client->Socket(); }

  ~Connection() {
    // Both ends close abortively: thousands of connections a minute must not
    // leave ports waiting in TIME_WAIT.
    if (client && client->IOHandlerOrNull() && Io().SocketOpen()) {
      const linger abortive{1, 0};
      setsockopt(Io().NativeSocket(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    client.reset();
    if (server >= 0) {
      const linger abortive{1, 0};
      setsockopt(server, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
      close(server);
    }
  }
};

std::unique_ptr<Connection> Open() {
  std::uint16_t port = 0;
  const int listener = Listener(port);
  auto connection = std::make_unique<Connection>();
  connection->client = std::make_unique<link::TIdTCPClient>();
  link::TIdTCPClient& client = *connection->client;
  client.Host = u"127.0.0.1";
  client.Port = port;
  client.ReadTimeout = kReadLimitMs;
  client.SetResolver([](const std::string&) -> link::Resolution {
    Fail("harness: a dotted address went to the resolver");
  });
  client.Connect();
  pollfd entry{listener, POLLIN, 0};
  if (poll(&entry, 1, 5000) != 1) HarnessFailure("accept");
  connection->server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (connection->server < 0) HarnessFailure("accept");
  // Every send leaves as its own segment, and the whole stream fits the
  // buffers even while nobody reads.
  SetOption(connection->server, IPPROTO_TCP, TCP_NODELAY, 1);
  SetOption(connection->server, SOL_SOCKET, SO_SNDBUF, 1 << 20);
  SetOption(client.Socket().NativeSocket(), SOL_SOCKET, SO_RCVBUF, 1 << 20);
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
      if (Clock::now() > deadline) Fail("harness: the loopback buffers stayed full");
      pollfd entry{connection.server, POLLOUT, 0};
      poll(&entry, 1, 50);
    } else {
      return false;
    }
  }
  return true;
}

void ServerClose(Connection& connection) {
  shutdown(connection.server, SHUT_WR);
  connection.serverClosed = true;
}

// ---- Reading and checking
// ---------------------------------------------------------------------------

class Run {
 public:
  Run(const char* name, const Expected& expected, Connection& connection)
      : name_(name), expected_(expected), connection_(connection) {}

  bool Done() const { return next_ >= expected_.events.size(); }
  // The next read is decided by what has been sent so far.
  bool NextDecided(std::size_t sent, bool closed) const {
    return !Done() && sent >= expected_.events[next_].needed &&
           (expected_.events[next_].kind != Kind::Closed || closed);
  }

  void ReadNext() {
    const Event& event = expected_.events[next_++];
    Kind kind = Kind::Line;
    std::u16string line;
    try {
      line = Io().ReadLn();
    } catch (const link::MaxLineLengthExceeded&) {
      kind = Kind::TooLong;
    } catch (const link::ConnectionClosedGracefully&) {
      kind = Kind::Closed;
    } catch (const link::LinkError& error) {
      Fault("read " + std::to_string(next_) + " failed unexpectedly: " + error.what());
    }
    CheckBound();
    if (kind != event.kind)
      Fault("read " + std::to_string(next_) + " ended differently from the model");
    if (kind == Kind::Line && line != event.line)
      Fault("read " + std::to_string(next_) + " returned another line");
    if (kind != Kind::Line) CheckFailureStays(kind);
  }

  // The connected test: moves arrived bytes into the pending input.
  void Poll() {
    try {
      connection_.client->Connected();
    } catch (const link::LinkError& error) {
      Fault(std::string("the connected test failed: ") + error.what());
    }
    CheckBound();
  }

  // Lets every byte the server sent reach the pending input (up to its
  // bound), then compares.
  void Finish() {
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (Io().PendingSize() < expected_.pending.size() && Clock::now() < deadline) {
      const std::size_t before = Io().PendingSize();
      Poll();
      if (Io().PendingSize() == before && Io().SocketOpen()) {
        pollfd entry{Io().NativeSocket(), POLLIN, 0};
        poll(&entry, 1, 20);
      }
    }
    if (Io().PendingBytes() != expected_.pending)
      Fault("other bytes stay pending than the model's");
  }

 private:
  link::IOHandler& Io() { return connection_.Io(); }

  void CheckBound() {
    if (Io().PendingSize() > kPendingBound) Fault("the pending input grew past its bound");
  }

  // A failed read changes nothing: the next one fails the same way, and after
  // the server's close a send fails before sending.
  void CheckFailureStays(Kind kind) {
    const std::string before = Io().PendingBytes();
    try {
      Io().ReadLn();
      Fault("a read after a failure returned a line");
    } catch (const link::MaxLineLengthExceeded&) {
      if (kind != Kind::TooLong) Fault("a read after a failure failed differently");
    } catch (const link::ConnectionClosedGracefully&) {
      if (kind != Kind::Closed) Fault("a read after a failure failed differently");
    } catch (const link::LinkError& error) {
      Fault(std::string("a read after a failure failed unexpectedly: ") + error.what());
    }
    if (Io().PendingBytes() != before) Fault("a failed read changed the pending input");
    if (kind == Kind::Closed) {
      try {
        Io().WriteLn(u"1 2");
        Fault("a send after the server's close went out");
      } catch (const link::ConnectionClosedGracefully&) {
      }
    }
  }

  [[noreturn]] void Fault(const std::string& what) {
    Fail(std::string("property violated (") + name_ + "): " + what + "; " +
         std::to_string(Io().PendingSize()) + " bytes pending");
  }

  const char* name_;
  const Expected& expected_;
  Connection& connection_;
  std::size_t next_ = 0;
};

// splitmix64: cut sizes and choices from the input's seed.
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
  }
  // 1 .. 2^k for a random k up to maxShift: mostly small cuts, some large.
  std::size_t CutSize(int maxShift) {
    const int shift = static_cast<int>(Next() % static_cast<std::uint64_t>(maxShift + 1));
    return 1 + static_cast<std::size_t>(Next() % (std::uint64_t{1} << shift));
  }

 private:
  std::uint64_t state_;
};

std::vector<std::size_t> Cuts(std::size_t total, Choices& choices, int maxShift) {
  std::vector<std::size_t> sizes;
  for (std::size_t sent = 0; sent < total;) {
    const std::size_t size = std::min(total - sent, choices.CutSize(maxShift));
    sizes.push_back(size);
    sent += size;
  }
  return sizes;
}

// Sends the stream in the given cuts from this thread, reading whatever each
// cut decides right after it; the connected test takes the bytes first when
// the choices say so.
void RunInterleaved(const char* name, const std::string& stream, bool closes,
                    const Expected& expected, const std::vector<std::size_t>& cuts,
                    Choices* pollChoices) {
  const auto connection = Open();
  Run run(name, expected, *connection);
  std::size_t sent = 0;
  const auto readDecided = [&] {
    while (run.NextDecided(sent, connection->serverClosed)) {
      if (pollChoices && pollChoices->Next() % 3 == 0) run.Poll();
      run.ReadNext();
    }
  };
  for (std::size_t size : cuts) {
    if (!ServerSend(*connection, std::string_view(stream).substr(sent, size)))
      Fail("harness: the client went away");
    sent += size;
    if (pollChoices && pollChoices->Next() % 2 == 0) run.Poll();
    readDecided();
  }
  if (closes) ServerClose(*connection);
  readDecided();
  if (!run.Done()) Fail(std::string("harness (") + name + "): reads left undecided");
  run.Finish();
}

// Sends the stream from a writer thread in the given cuts while this thread
// reads, each read waiting in the socket for what it needs.
void RunConcurrent(const std::string& stream, bool closes, const Expected& expected,
                   const std::vector<std::size_t>& cuts) {
  const auto connection = Open();
  Run run("writer thread", expected, *connection);
  std::thread writer([&] {
    std::size_t sent = 0;
    for (std::size_t size : cuts) {
      // The client stops reading after a refusal and may reset; the rest then has nowhere to go.
      if (!ServerSend(*connection, std::string_view(stream).substr(sent, size))) return;
      sent += size;
      sched_yield();
    }
    if (closes) shutdown(connection->server, SHUT_WR);
  });
  while (!run.Done()) run.ReadNext();
  writer.join();
  run.Finish();
}

std::string Stream(const std::uint8_t* data, std::size_t size) {
  std::string stream;
  for (std::size_t i = 0; i < size && stream.size() < kLongestStream; ++i) {
    if (data[i] == 0xFE && i + 3 < size) {
      const std::size_t count = (std::size_t{data[i + 1]} << 8 | data[i + 2]) + 1;
      stream.append(std::min(count, kLongestStream - stream.size()),
                    static_cast<char>(data[i + 3]));
      i += 3;
    } else {
      stream += static_cast<char>(data[i]);
    }
  }
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  const bool closes = data[0] & 1;
  std::uint64_t seed = 0;
  std::memcpy(&seed, data + 1, sizeof seed);
  const std::string stream = Stream(data + 9, size - 9);
  const Expected expected = Model(stream, closes);

  Choices choices(seed);
  RunInterleaved("whole", stream, closes, expected, {stream.size()}, nullptr);
  const std::vector<std::size_t> small = stream.size() <= 4096
                                             ? std::vector<std::size_t>(stream.size(), 1)
                                             : Cuts(stream.size(), choices, 6);
  RunInterleaved("byte by byte", stream, closes, expected, small, nullptr);
  RunInterleaved("random cuts", stream, closes, expected, Cuts(stream.size(), choices, 15),
                 &choices);
  RunConcurrent(stream, closes, expected, Cuts(stream.size(), choices, 12));
  return 0;
}
