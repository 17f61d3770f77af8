#pragma once

// How the reference server answers one request line. Every mode is one entry
// of one table, so --help, argument checking and the session all agree.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pinwell::server {

// What becomes of the connection once the answer's bytes are handed over.
enum class Afterwards {
  KeepOpen,
  Close,  // orderly close (FIN) after the bytes
  Reset,  // abortive close (RST), no bytes
};

struct Answer {
  std::string bytes;  // leaves in one send(), so a line is never split
  Afterwards afterwards = Afterwards::KeepOpen;
};

// Memory of one connection: each client starts its own cycles, so what a
// client sees does not depend on other clients.
struct ExchangeState {
  std::size_t requestsSeen = 0;  // requests answered before this one
  std::size_t linesMade = 0;     // reply lines made so far; drives the flag cycle
};

// The request line arrives without its line end (LF, or CR LF).
using AnswerFunction = Answer (*)(std::string_view request,
                                  std::span<const std::string> fixedReplies, ExchangeState& state);

struct Mode {
  std::string_view name;
  std::string_view summary;  // one line for --help
  AnswerFunction answer;
};

std::span<const Mode> AllModes();
const Mode* FindMode(std::string_view name);  // nullptr when no mode has that name
const Mode& EchoMode();

// True for "X Y": two number texts ("." as the decimal separator, optional
// sign and exponent) joined by exactly one blank.
bool IsCoordinatePair(std::string_view request);

// Longest piece of a request that is not a coordinate pair that echo sends
// back: enough to show what arrived, and far below the client's line limit,
// so a stray long request cannot leave the client with a line it refuses.
inline constexpr std::size_t kMaxEchoedOtherBytes = 256;

// The echo reply text, without line end: the flag, then the request. A
// coordinate pair comes back whole and so names the pressed point; any other
// request comes back after the flag, cut to kMaxEchoedOtherBytes, so the
// client shows what the server received.
std::string EchoText(std::string_view request, std::string_view flag);

}  // namespace pinwell::server
