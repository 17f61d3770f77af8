#pragma once

// What the line reader must make of one byte stream from the server, and the
// checks that hold a real TIdTCPClient to it, shared by the line-exchange
// targets (in memory and over loopback TCP).
//
// Input: byte 0 is flags (bit 0: the server closes after the stream; bit 1:
// the close is a reset, where the target can make one; a target may give the
// other bits a use of its own); bytes 1..8 seed the cuts; the rest is the
// stream, where 0xFE hi lo b stands for the byte b
// repeated (hi × 256 + lo + 1) times, so a short input can hold a line past
// the length limit.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IOHandlerTestPeer.h"
#include "link/IOHandler.h"
#include "link/TcpClient.h"

namespace pinwell::fuzz {

// The pending input never holds more than this.
inline constexpr std::size_t kPendingBound = link::kMaxLineLength + link::kReceiveChunk;

[[noreturn]] void Fail(const std::string& what);

enum class ServerClose {
  None,      // the connection stays open after the stream
  Orderly,   // the server shuts down its sending side (FIN)
  Abortive,  // the server resets the connection (RST)
};

struct Input {
  ServerClose close = ServerClose::None;
  std::uint64_t seed = 0;
  std::string stream;

  bool Closes() const noexcept { return close != ServerClose::None; }
};

// Nothing for an input too short to hold the flags and the seed. Without
// resets, a reset asked for is an orderly close.
std::optional<Input> ReadInput(const std::uint8_t* data, std::size_t size, bool resets);

// ---- The model

enum class Kind { Line, TooLong, Closed };

struct Event {
  Kind kind;
  std::string_view line;   // for Kind::Line: its bytes, terminator removed
  std::size_t needed = 0;  // stream bytes that must have arrived before the event is decided
};

struct Expected {
  std::vector<Event> events;  // the reads that return or fail; after a failure no more
  std::string_view pending;   // what stays pending once every byte that fits is taken
};

// When a reader stops reading lines: after this many, or once they hold this
// many bytes. Whatever it leaves is checked as pending input.
struct ReaderStops {
  std::size_t lines;
  std::size_t bytes;
};

// Where both targets' readers stop: after this many lines, or once their
// lines hold as many bytes as the longest line may. More only repeat the work
// of the first ones, at a cost per line and per byte.
inline constexpr ReaderStops kReaderStops{64, link::kMaxLineLength};

// Built from the stream alone (the events' lines and the pending bytes point
// into it).
Expected Model(std::string_view stream, bool closes, ReaderStops stops);

// ---- Cuts

// splitmix64: cut sizes and choices from the input's seed.
class Choices {
 public:
  explicit Choices(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() noexcept;
  // One time in `n`.
  bool OneIn(std::uint64_t n) noexcept { return Next() % n == 0; }
  // 1 .. 2^k for a random k up to maxShift: mostly small cuts, some large.
  std::size_t CutSize(int maxShift) noexcept;

 private:
  std::uint64_t state_;
};

std::vector<std::size_t> Cuts(std::size_t total, Choices& choices, int maxShift);

// ---- The checks

// How a read ended; Reset is the server's reset reported by the read itself.
enum class Outcome { Line, TooLong, Closed, Reset };

// Holds one connection's reads to the model: each read returns the model's
// line or fails as the model says, a failure stays, the connected test takes
// bytes without deciding anything and notices the server's close exactly
// when nothing is left to take, and the pending input never passes its bound.
// Every violation aborts with the run's name.
class ReadCheck {
 public:
  ReadCheck(const char* name, const Input& input, const Expected& expected,
            link::TIdTCPClient& client);

  bool Done() const noexcept { return next_ >= expected_.events.size(); }
  // The next read is decided by the bytes sent so far and, for the close, by
  // the server's close having been sent.
  bool NextDecided(std::size_t sent, bool closeSent) const noexcept;

  // ReadLn, compared with the next event.
  void ReadNext();
  // The connected test (TIdTCPClient::Connected).
  void ConnectedTest();
  // The server's close has reached the client's socket.
  void CloseArrived() noexcept { closeArrived_ = true; }
  // For the socket layer: a receive is about to add `count` bytes.
  void BeforeReceive(std::size_t count);

  // Lets the connected test take every byte that fits, then compares what is
  // pending. waitForMore waits a little for bytes still on their way and says
  // whether it is worth trying again.
  void Finish(const std::function<bool()>& waitForMore);

  [[noreturn]] void Fault(const std::string& what);

 private:
  link::IOHandler& Io() { return client_.Socket(); }
  test::IOHandlerTestPeer Peer() { return test::IOHandlerTestPeer(client_.Socket()); }
  void CheckBound();
  void CheckFailureStays(Outcome failure);

  const char* name_;
  const Input& input_;
  const Expected& expected_;
  link::TIdTCPClient& client_;
  std::size_t next_ = 0;
  std::size_t consumed_ = 0;  // stream bytes taken by the lines returned
  bool closeArrived_ = false;
};

}  // namespace pinwell::fuzz
