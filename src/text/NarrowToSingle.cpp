// NarrowToSingle: extended to single precision by integer arithmetic on the
// fields, so that no floating-point flag is raised whatever the value, and
// the result does not depend on the rounding mode.

#include <bit>
#include <cstdint>

#include "text/ExtendedFormat.h"
#include "text/NumberText.h"

namespace pinwell::text {
namespace {

constexpr std::uint32_t kSignBit = 0x8000'0000u;
constexpr std::uint32_t kInfinityBits = 0x7F80'0000u;
constexpr std::uint32_t kQuietNanBits = 0x7FC0'0000u;
constexpr int kSinglePrecision = 24;      // significand bits, hidden bit included
constexpr int kSingleMinExponent = -126;  // of the leading bit of the smallest normal
constexpr int kSingleMaxExponent = 127;   // of the leading bit of the largest finite value

std::uint32_t MagnitudeBits(std::uint64_t significand, int exponent) {
  // Step 1: normalise, so that bit 63 of `bits` is the leading one and
  // value = 1.f × 2^leading.
  const int leadingZeros = std::countl_zero(significand);
  const std::uint64_t bits = significand << leadingZeros;
  const int leading = exponent + 63 - leadingZeros;
  if (leading > kSingleMaxExponent)
    return kInfinityBits;  // at least 2^128: past the largest single even before rounding

  // Step 2: how many leading bits fit. A normal keeps 24; below 2^-126 the
  // last kept bit stays at 2^-149, so 24 - (-126 - leading) = leading + 150
  // bits. Fewer than none: the value is below 2^-150, half the smallest
  // subnormal, and rounds to zero.
  const int kept = leading >= kSingleMinExponent ? kSinglePrecision : leading + 150;
  if (kept < 0) return 0;

  // Step 3: round to nearest, ties to even. `rest` is the dropped part as a
  // 64-bit binary fraction of one unit of the kept part: above 2^63 is more
  // than half a unit, exactly 2^63 a tie.
  std::uint32_t keptBits = kept == 0 ? 0 : static_cast<std::uint32_t>(bits >> (64 - kept));
  const std::uint64_t rest = kept == 0 ? bits : bits << kept;
  constexpr std::uint64_t half = std::uint64_t{1} << 63;
  if (rest > half || (rest == half && (keptBits & 1))) ++keptBits;

  // Step 4: assemble. A subnormal's bits are just its kept bits; rounding up
  // to 2^23 lands exactly on the smallest normal's encoding. A normal's kept
  // bits include the hidden bit (2^23 <= keptBits <= 2^24), which adds one to
  // the exponent field: hence leading + 126 rather than the bias 127. A
  // round-up to 2^24 carries into the exponent by itself, and from 2^127 into
  // the infinity encoding.
  if (leading < kSingleMinExponent) return keptBits;
  const std::uint32_t encoded = (static_cast<std::uint32_t>(leading + 126) << 23) + keptBits;
  return encoded >= kInfinityBits ? kInfinityBits : encoded;
}

}  // namespace

float NarrowToSingle(long double value) noexcept {
  const detail::ExtendedParts parts = detail::Decompose(value);
  const std::uint32_t sign = parts.negative ? kSignBit : 0;
  std::uint32_t magnitude;
  if (parts.nan)
    magnitude = kQuietNanBits;
  else if (parts.infinity)
    magnitude = kInfinityBits;
  else if (parts.significand == 0)
    magnitude = 0;
  else
    magnitude = MagnitudeBits(parts.significand, parts.exponent);
  return std::bit_cast<float>(sign | magnitude);
}

}  // namespace pinwell::text
