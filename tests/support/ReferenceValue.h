#pragma once

// The exact value of a short decimal, correctly rounded to the extended
// format: the slow reference that parsing is checked against, by the tests
// and by the number text fuzz target.

#include <cmath>
#include <cstdint>

#include "BigUnsigned.h"

namespace pinwell::text::reference {

// n × 10^p correctly rounded to the extended format (to nearest, ties to
// even), for n >= 1 and any p whose value lies in the normal range; the work
// grows with |p|.
inline long double ReferenceValue(std::uint64_t n, int p) {
  BigUnsigned integer(n);
  int binaryExponent = 0;
  bool sticky = false;
  if (p >= 0) {
    integer.MultiplyByPower(10, p);
  } else {
    // Enough binary places that the quotient keeps at least 66 bits:
    // 2^(4q) / 10^q > 1.
    const int places = 66 + 4 * -p;
    integer.ShiftLeft(places);
    binaryExponent = -places;
    for (int i = 0; i < -p; ++i) sticky = integer.Divide(10) != 0 || sticky;
  }
  const int length = integer.BitLength();
  if (length <= 64)
    return std::ldexp(static_cast<long double>(integer.Bits(0, length)), binaryExponent);

  int dropped = length - 64;
  std::uint64_t significand = integer.Bits(dropped, 64);
  const bool roundBit = integer.Bit(dropped - 1);
  sticky = sticky || integer.AnyBitBelow(dropped - 1);
  if (roundBit && (sticky || (significand & 1))) {
    // All 64 bits set carry out of the word; cppcheck takes the top bit
    // alone for the bits it can see.
    // cppcheck-suppress knownConditionTrueFalse
    if (++significand == 0) {
      significand = std::uint64_t{1} << 63;
      ++dropped;
    }
  }
  return std::ldexp(static_cast<long double>(significand), dropped + binaryExponent);
}

}  // namespace pinwell::text::reference
