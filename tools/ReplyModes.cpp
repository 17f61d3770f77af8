#include "ReplyModes.h"

#include <array>

#include "protocol/LineProtocol.h"

namespace pinwell::server {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

// The client sizes a mark by the reply's first character: "1" gives 20 by 20,
// "0" gives 1 by 1, anything else the default 50 by 50. Cycling through one
// of each shows all three sizes within three presses.
constexpr std::array<std::string_view, 3> kFlagCycle = {"1", "0", "x"};

// One more byte than the client accepts before a line end, so the client
// has to refuse the line rather than wait for more.
constexpr std::size_t kOverLongFillBytes = protocol::kMaxLineLength + 1;
static_assert(kOverLongFillBytes == 16385, "--help and the manual page give this count");

// A lone UTF-8 lead byte: never valid text on its own, so the client has to
// show it as a replacement character.
constexpr char kHighFlagByte = '\xC3';

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Consumes a run of digits; returns how many there were.
std::size_t SkipDigits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at - start;
}

// Sign, digits with an optional "." part (at least one digit in all), then
// an optional exponent: the shapes the client's number text takes.
bool IsNumberText(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = SkipDigits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += SkipDigits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (SkipDigits(text, at) == 0) return false;
  }
  return at == text.size();
}

std::string NextEchoLine(std::string_view request, ExchangeState& state) {
  const std::string_view flag = kFlagCycle[state.linesMade++ % kFlagCycle.size()];
  return EchoText(request, flag) + std::string(kLineEnd);
}

Answer AnswerEcho(std::string_view request, std::span<const std::string>, ExchangeState& state) {
  return {NextEchoLine(request, state)};
}

// Every mode answers through the one signature of the mode table, so the
// state stays writable here too.
Answer AnswerFixed(std::string_view, std::span<const std::string> fixedReplies,
                   // cppcheck-suppress constParameter
                   ExchangeState& state) {
  // Option checking guarantees at least one reply text for this mode.
  const std::string& text = fixedReplies[state.requestsSeen % fixedReplies.size()];
  return {text + std::string(kLineEnd)};
}

Answer AnswerDouble(std::string_view request, std::span<const std::string>, ExchangeState& state) {
  std::string bytes = NextEchoLine(request, state);
  // Only the first request gets the extra line: the client then stays one
  // line behind for the rest of the connection instead of drifting further.
  if (state.requestsSeen == 0) bytes += NextEchoLine(request, state);
  return {bytes};
}

Answer AnswerCloseBefore(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {{}, Afterwards::Close};
}

Answer AnswerCloseMid(std::string_view request, std::span<const std::string>,
                      ExchangeState& state) {
  std::string line = NextEchoLine(request, state);
  // The text without its line end has at least the flag, so half of it
  // (rounded up) is at least one byte and never reaches the LF.
  const std::size_t textSize = line.size() - kLineEnd.size();
  line.resize((textSize + 1) / 2);
  return {line, Afterwards::Close};
}

Answer AnswerReset(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {{}, Afterwards::Reset};
}

Answer AnswerLongLine(std::string_view request, std::span<const std::string>,
                      ExchangeState& state) {
  return {std::string(kOverLongFillBytes, '#') + NextEchoLine(request, state)};
}

Answer AnswerHighBytes(std::string_view request, std::span<const std::string>, ExchangeState&) {
  return {EchoText(request, std::string_view(&kHighFlagByte, 1)) + std::string(kLineEnd)};
}

Answer AnswerSilent(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {};
}

constexpr std::array kModes = {
    Mode{"echo", "answer \"X Y\" with \"<flag>X Y\", the flag cycling 1, 0, x", AnswerEcho},
    Mode{"fixed", "answer with the --reply texts in turn, cycling", AnswerFixed},
    Mode{"double", "two echo lines for the first request, one for each later one", AnswerDouble},
    Mode{"close-before", "close the connection (FIN) instead of answering", AnswerCloseBefore},
    Mode{"close-mid", "send the first half of the echo line, no line end; close (FIN)",
         AnswerCloseMid},
    Mode{"reset", "reset the connection (RST) instead of answering", AnswerReset},
    Mode{"long-line", "answer with 16385 bytes of '#', then the echo line", AnswerLongLine},
    Mode{"high-bytes", "answer with the echo line, its flag the byte 0xC3", AnswerHighBytes},
    Mode{"silent", "read requests and never answer, until the client closes", AnswerSilent},
};

}  // namespace

std::span<const Mode> AllModes() {
  return kModes;
}

const Mode* FindMode(std::string_view name) {
  for (const Mode& mode : kModes)
    if (mode.name == name) return &mode;
  return nullptr;
}

const Mode& EchoMode() {
  return kModes.front();
}

bool IsCoordinatePair(std::string_view request) {
  const std::size_t blank = request.find(' ');
  return blank != std::string_view::npos && IsNumberText(request.substr(0, blank)) &&
         IsNumberText(request.substr(blank + 1));
}

std::string EchoText(std::string_view request, std::string_view flag) {
  std::string text(flag);
  text += IsCoordinatePair(request) ? request : request.substr(0, kMaxEchoedOtherBytes);
  return text;
}

}  // namespace pinwell::server
