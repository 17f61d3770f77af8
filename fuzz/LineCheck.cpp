#include "LineCheck.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "link/ErrorNumbers.h"
#include "link/LinkError.h"

// For both line-exchange targets. A use after free is caught while the freed
// block waits in AddressSanitizer's quarantine. One execution frees a few
// megabytes at most, so with 16 MB every block it frees still waits there
// when the execution ends; the default quarantine (256 MB) only adds a
// quarter of a gigabyte of cold memory for each allocation to fault back in,
// which makes an execution several times slower.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=16";
}

namespace pinwell::fuzz {
namespace {

// Long enough for several refusals in a row, small enough to sit in the
// socket buffers without a reader.
constexpr std::size_t kLongestStream = 96 * 1024;

// Calls take(byte, count) for each run of the stream, in order.
template <typename Take>
void Expand(const std::uint8_t* data, std::size_t size, Take&& take) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < size && length < kLongestStream; ++i) {
    std::size_t count = 1;
    std::uint8_t byte = data[i];
    if (byte == 0xFE && i + 3 < size) {
      count = (std::size_t{data[i + 1]} << 8 | data[i + 2]) + 1;
      byte = data[i + 3];
      i += 3;
    }
    count = std::min(count, kLongestStream - length);
    take(static_cast<char>(byte), count);
    length += count;
  }
}

std::string Stream(const std::uint8_t* data, std::size_t size) {
  // Sized once: growing a long stream piece by piece costs more than the
  // run that reads it.
  std::size_t length = 0;
  Expand(data, size, [&](char, std::size_t count) { length += count; });
  std::string stream;
  stream.reserve(length);
  Expand(data, size, [&](char byte, std::size_t count) { stream.append(count, byte); });
  return stream;
}

// The text a line's bytes read as: ASCII as it is, every other byte U+FFFD.
bool ReadsAs(std::u16string_view text, std::string_view bytes) {
  if (text.size() != bytes.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (text[i] != (byte < 0x80 ? static_cast<char16_t>(byte) : u'\uFFFD')) return false;
  }
  return true;
}

const char* Describe(Outcome outcome) {
  switch (outcome) {
    case Outcome::Line:
      return "returned a line";
    case Outcome::TooLong:
      return "failed with the line too long";
    case Outcome::Closed:
      return "failed with the connection closed";
    case Outcome::Reset:
      return "failed with the connection reset";
  }
  return "?";
}

}  // namespace

void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::abort();
}

std::optional<Input> ReadInput(const std::uint8_t* data, std::size_t size, bool resets) {
  if (size < 9) return std::nullopt;
  Input input;
  if (data[0] & 1)
    input.close = resets && (data[0] & 2) ? ServerClose::Abortive : ServerClose::Orderly;
  std::memcpy(&input.seed, data + 1, sizeof input.seed);
  input.stream = Stream(data + 9, size - 9);
  return input;
}

Expected Model(std::string_view stream, bool closes, ReaderStops stops) {
  Expected expected;
  std::size_t at = 0;
  for (;;) {
    const std::string_view rest = stream.substr(at);
    if (expected.events.size() >= stops.lines || at >= stops.bytes) {
      expected.pending = rest.substr(0, kPendingBound);
      return expected;
    }
    const std::size_t lineFeed = rest.find('\n');
    if (lineFeed != std::string_view::npos && lineFeed <= link::kMaxLineLength) {
      std::string_view line = rest.substr(0, lineFeed);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      expected.events.push_back({Kind::Line, line, at + lineFeed + 1});
      at += lineFeed + 1;
      continue;
    }
    if (rest.size() > link::kMaxLineLength) {
      expected.events.push_back({Kind::TooLong, {}, at + link::kMaxLineLength + 1});
    } else if (closes) {
      expected.events.push_back({Kind::Closed, {}, stream.size()});
    }
    // Otherwise the next read would wait for the server for ever.
    expected.pending = rest.substr(0, kPendingBound);
    return expected;
  }
}

std::uint64_t Choices::Next() noexcept {
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

std::size_t Choices::CutSize(int maxShift) noexcept {
  const int shift = static_cast<int>(Next() % static_cast<std::uint64_t>(maxShift + 1));
  return 1 + static_cast<std::size_t>(Next() % (std::uint64_t{1} << shift));
}

std::vector<std::size_t> Cuts(std::size_t total, Choices& choices, int maxShift) {
  std::vector<std::size_t> sizes;
  for (std::size_t sent = 0; sent < total;) {
    const std::size_t size = std::min(total - sent, choices.CutSize(maxShift));
    sizes.push_back(size);
    sent += size;
  }
  return sizes;
}

ReadCheck::ReadCheck(const char* name, const Input& input, const Expected& expected,
                     link::TIdTCPClient& client)
    : name_(name), input_(input), expected_(expected), client_(client) {}

bool ReadCheck::NextDecided(std::size_t sent, bool closeSent) const noexcept {
  return !Done() && sent >= expected_.events[next_].needed &&
         (expected_.events[next_].kind != Kind::Closed || closeSent);
}

void ReadCheck::ReadNext() {
  const Event& event = expected_.events[next_++];
  Outcome expected = event.kind == Kind::Line      ? Outcome::Line
                     : event.kind == Kind::TooLong ? Outcome::TooLong
                                                   : Outcome::Closed;
  // A reset that no connected test has met yet is reported by the read that
  // meets it; once met, the connection counts as closed like after a FIN.
  if (expected == Outcome::Closed && input_.close == ServerClose::Abortive &&
      !Peer().ClosedGracefully())
    expected = Outcome::Reset;

  Outcome outcome = Outcome::Line;
  std::u16string line;
  try {
    line = Io().ReadLn();
  } catch (const link::MaxLineLengthExceeded&) {
    outcome = Outcome::TooLong;
  } catch (const link::ConnectionClosedGracefully&) {
    outcome = Outcome::Closed;
  } catch (const link::SocketError& error) {
    if (error.Code() != link::kWsaConnectionReset)
      Fault("read " + std::to_string(next_) + " failed unexpectedly: " + error.what());
    outcome = Outcome::Reset;
  } catch (const link::LinkError& error) {
    Fault("read " + std::to_string(next_) + " failed unexpectedly: " + error.what());
  }
  CheckBound();
  if (outcome != expected)
    Fault("read " + std::to_string(next_) + " " + Describe(outcome) + "; the model's " +
          Describe(expected));
  if (outcome == Outcome::Line) {
    if (!ReadsAs(line, event.line))
      Fault("read " + std::to_string(next_) + " returned another line than the model's");
    consumed_ = event.needed;
    return;
  }
  CheckFailureStays(outcome);
}

void ReadCheck::ConnectedTest() {
  // Everything sent is in the pending input or consumed: the next look at
  // the socket finds the close, if it has come.
  const bool allTaken = consumed_ + Peer().PendingSize() == input_.stream.size();
  const bool closedBefore = Peer().ClosedGracefully();
  try {
    client_.Connected();
  } catch (const link::LinkError& error) {
    Fault(std::string("the connected test failed: ") + error.what());
  }
  CheckBound();
  if (closeArrived_ && allTaken && !Peer().ClosedGracefully())
    Fault("the connected test missed the server's close with nothing left to take");
  if (!allTaken && !closedBefore && Peer().ClosedGracefully())
    Fault("the connected test took a close while bytes were left to take");
}

void ReadCheck::BeforeReceive(std::size_t count) {
  if (Peer().PendingSize() + count > kPendingBound)
    Fault("a receive of " + std::to_string(count) + " bytes would pass the pending bound");
}

void ReadCheck::Finish(const std::function<bool()>& waitForMore) {
  while (Peer().PendingSize() < expected_.pending.size()) {
    const std::size_t before = Peer().PendingSize();
    ConnectedTest();
    if (Peer().PendingSize() == before && !waitForMore()) break;
  }
  if (Peer().PendingBytes() != expected_.pending)
    Fault("other bytes stay pending than the model's");
}

void ReadCheck::Fault(const std::string& what) {
  const std::size_t pending = test::HandlerOf(client_) ? Peer().PendingSize() : 0;
  Fail(std::string("property violated (") + name_ + "): " + what + "; " + std::to_string(pending) +
       " bytes pending");
}

void ReadCheck::CheckBound() {
  if (Peer().PendingSize() > kPendingBound) Fault("the pending input grew past its bound");
}

// A failed read changes nothing: the next one fails the same way (a reset is
// reported once, after which the socket reads as ended), and after the
// server's close a send fails before sending.
void ReadCheck::CheckFailureStays(Outcome failure) {
  const Kind kind = failure == Outcome::TooLong ? Kind::TooLong : Kind::Closed;
  const std::string before = Peer().PendingBytes();
  for (int again = failure == Outcome::Reset ? 2 : 1; again > 0; --again) {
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
    if (Peer().PendingBytes() != before) Fault("a failed read changed the pending input");
  }
  if (kind == Kind::Closed) {
    try {
      Io().WriteLn(u"1 2");
      Fault("a send after the server's close went out");
    } catch (const link::ConnectionClosedGracefully&) {
    }
  }
}

}  // namespace pinwell::fuzz
