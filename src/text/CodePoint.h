#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pinwell::text {

// Reads the code point that starts at text[at] (at < text.size()) and moves
// `at` past it: two units for a surrogate pair, one otherwise. A surrogate
// without its partner is no code point: nothing comes back, and `at` moves
// past that one unit, so a loop goes on with the next.
inline std::optional<char32_t> ReadCodePoint(std::u16string_view text, std::size_t& at) noexcept {
  const char32_t unit = text[at++];
  if (unit >= 0xD800 && unit <= 0xDBFF && at < text.size() && text[at] >= 0xDC00 &&
      text[at] <= 0xDFFF)
    return 0x10000 + ((unit - 0xD800) << 10) + (text[at++] - 0xDC00);
  if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
  return unit;
}

}  // namespace pinwell::text
