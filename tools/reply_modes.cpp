#include "reply_modes.h"

#include <array>

namespace pinwell::server {

namespace {

constexpr std::string_view line_end = "\r\n";

// The client sizes a mark by the reply's first character: "1" gives 20 by 20,
// "0" gives 1 by 1, anything else the default 50 by 50. Cycling through one
// of each shows all three sizes within three presses.
constexpr std::array<std::string_view, 3> flag_cycle = {"1", "0", "x"};

// One more byte than the client accepts before a line end, so the client
// has to refuse the line rather than wait for more.
constexpr std::size_t over_long_fill_bytes = 16385;

// A lone UTF-8 lead byte: never valid text on its own, so the client has to
// show it as a replacement character.
constexpr char high_flag_byte = '\xC3';

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Consumes a run of digits; returns how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at) {
  const std::size_t start = at;
  while (at < text.size() && is_digit(text[at])) ++at;
  return at - start;
}

// Sign, digits with an optional "." part (at least one digit in all), then
// an optional exponent: the shapes the client's number text takes.
bool is_number_text(std::string_view text) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  std::size_t digits = skip_digits(text, at);
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip_digits(text, at);
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    if (skip_digits(text, at) == 0) return false;
  }
  return at == text.size();
}

std::string next_echo_line(std::string_view request, ExchangeState& state) {
  const std::string_view flag = flag_cycle[state.lines_made++ % flag_cycle.size()];
  return echo_text(request, flag) + std::string(line_end);
}

Answer answer_echo(std::string_view request, std::span<const std::string>, ExchangeState& state) {
  return {next_echo_line(request, state)};
}

Answer answer_fixed(std::string_view, std::span<const std::string> fixed_replies,
                    ExchangeState& state) {
  // Option checking guarantees at least one reply text for this mode.
  const std::string& text = fixed_replies[state.requests_seen % fixed_replies.size()];
  return {text + std::string(line_end)};
}

Answer answer_double(std::string_view request, std::span<const std::string>, ExchangeState& state) {
  std::string bytes = next_echo_line(request, state);
  // Only the first request gets the extra line: the client then stays one
  // line behind for the rest of the connection instead of drifting further.
  if (state.requests_seen == 0) bytes += next_echo_line(request, state);
  return {bytes};
}

Answer answer_close_before(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {{}, Afterwards::close};
}

Answer answer_close_mid(std::string_view request, std::span<const std::string>,
                        ExchangeState& state) {
  std::string line = next_echo_line(request, state);
  // The text without its line end has at least the flag, so half of it
  // (rounded up) is at least one byte and never reaches the LF.
  const std::size_t text_size = line.size() - line_end.size();
  line.resize((text_size + 1) / 2);
  return {line, Afterwards::close};
}

Answer answer_reset(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {{}, Afterwards::reset};
}

Answer answer_long_line(std::string_view request, std::span<const std::string>,
                        ExchangeState& state) {
  return {std::string(over_long_fill_bytes, '#') + next_echo_line(request, state)};
}

Answer answer_high_bytes(std::string_view request, std::span<const std::string>, ExchangeState&) {
  return {echo_text(request, std::string_view(&high_flag_byte, 1)) + std::string(line_end)};
}

Answer answer_silent(std::string_view, std::span<const std::string>, ExchangeState&) {
  return {};
}

constexpr std::array modes = {
    Mode{"echo", "answer \"X Y\" with \"<flag>X Y\", the flag cycling 1, 0, x", answer_echo},
    Mode{"fixed", "answer with the --reply texts in turn, cycling", answer_fixed},
    Mode{"double", "two echo lines for the first request, one for each later one", answer_double},
    Mode{"close-before", "close the connection (FIN) instead of answering", answer_close_before},
    Mode{"close-mid", "send the first half of the echo line, no line end; close (FIN)",
         answer_close_mid},
    Mode{"reset", "reset the connection (RST) instead of answering", answer_reset},
    Mode{"long-line", "answer with 16385 bytes of '#', then the echo line", answer_long_line},
    Mode{"high-bytes", "answer with the echo line, its flag the byte 0xC3", answer_high_bytes},
    Mode{"silent", "read requests and never answer, until the client closes", answer_silent},
};

}  // namespace

std::span<const Mode> all_modes() {
  return modes;
}

const Mode* find_mode(std::string_view name) {
  for (const Mode& mode : modes)
    if (mode.name == name) return &mode;
  return nullptr;
}

const Mode& echo_mode() {
  return modes.front();
}

bool is_coordinate_pair(std::string_view request) {
  const std::size_t blank = request.find(' ');
  return blank != std::string_view::npos && is_number_text(request.substr(0, blank)) &&
         is_number_text(request.substr(blank + 1));
}

std::string echo_text(std::string_view request, std::string_view flag) {
  std::string text(flag);
  text += is_coordinate_pair(request) ? request : request.substr(0, max_echoed_other_bytes);
  return text;
}

}  // namespace pinwell::server
