#pragma once

// The fields of a long double, read as integers so that classifying and
// rounding it raises no floating-point flag. On x86-64 long double is the x87
// extended format: a 64-bit significand with an explicit integer bit, 15
// exponent bits (bias 16383) and the sign, in the low ten of its sixteen
// bytes.

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace pinwell::text::detail {

static_assert(std::numeric_limits<long double>::digits == 64 &&
                  std::numeric_limits<long double>::max_exponent == 16384,
              "number text computes in the x87 80-bit extended format");
static_assert(std::endian::native == std::endian::little,
              "the field layout below is little-endian");

struct ExtendedParts {
  bool negative = false;
  // Exponent field all ones: an infinity or a NaN; significand and exponent
  // then mean nothing.
  bool infinity = false;
  bool nan = false;
  // A finite value is exactly significand × 2^exponent. Denormals use the
  // same scale as the smallest normals (biased exponent 1), so one formula
  // covers both.
  std::uint64_t significand = 0;
  int exponent = 0;
};

inline ExtendedParts Decompose(long double value) noexcept {
  // Only the first ten bytes carry the value; the padding after them is never
  // read.
  std::uint64_t significand;
  std::uint16_t signAndExponent;
  unsigned char bytes[sizeof(long double)];
  std::memcpy(bytes, &value, sizeof bytes);
  std::memcpy(&significand, bytes, 8);
  std::memcpy(&signAndExponent, bytes + 8, 2);

  ExtendedParts parts;
  parts.negative = (signAndExponent & 0x8000u) != 0;
  const int biased = signAndExponent & 0x7FFF;
  if (biased == 0x7FFF) {
    // The integer bit plays no part: all fraction bits clear is an infinity,
    // anything else a NaN.
    const bool fractionZero = (significand << 1) == 0;
    parts.infinity = fractionZero;
    parts.nan = !fractionZero;
    return parts;
  }
  parts.significand = significand;
  parts.exponent = (biased == 0 ? 1 : biased) - 16383 - 63;
  return parts;
}

}  // namespace pinwell::text::detail
