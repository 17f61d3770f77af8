// FloatToStr: the general format with 15 significant digits.
//
// The digits come from two successive roundings of the exact value: first to
// nearest with 18 significant digits, then that 18-digit string is cut to 15
// and rounded half-up on its 16th digit. This is not a correctly rounded
// 15-digit conversion: 2921.809814453125 has the 18 digits
// 292180981445312500, whose 16th digit 5 rounds up to 2921.80981445313, where
// half-to-even would keep ...312.

#include <bit>
#include <charconv>
#include <cstdint>

#include "text/DecimalPowers.h"
#include "text/ExtendedFormat.h"
#include "text/NumberText.h"

namespace pinwell::text {
namespace {

constexpr int kSignificantDigits = 15;
constexpr int kIntermediateDigits = 18;
// Fixed form is used for decimal exponents in
// [kLowestFixedExponent, kSignificantDigits].
constexpr int kLowestFixedExponent = -3;

// magnitude = 0.(the `count` decimal digits of `digits`) × 10^exponent, with
// 1 <= count <= 15 and the first digit not zero. Trailing zeros are still
// there; Compose drops them.
struct DecimalDigits {
  std::uint64_t digits = 0;
  int count = 0;
  int exponent = 0;
};

// 5^0 .. 5^27; 5^27 < 2^63 is the last that fits.
constexpr std::uint64_t kPow5[28] = {
    1u,
    5u,
    25u,
    125u,
    625u,
    3125u,
    15625u,
    78125u,
    390625u,
    1953125u,
    9765625u,
    48828125u,
    244140625u,
    1220703125u,
    6103515625u,
    30517578125u,
    152587890625u,
    762939453125u,
    3814697265625u,
    19073486328125u,
    95367431640625u,
    476837158203125u,
    2384185791015625u,
    11920928955078125u,
    59604644775390625u,
    298023223876953125u,
    1490116119384765625u,
    7450580596923828125u,
};

// Number of decimal digits of n >= 1. bit_width × 1233 / 4096 is
// floor(bit_width × log10 2), which is either the digit count or one less;
// one comparison decides.
int DecimalLength(std::uint64_t n) {
  const int estimate = static_cast<int>((std::bit_width(n) * 1233u) >> 12);
  return estimate + (n >= detail::kPow10Integer[estimate]);
}

// Drops the last `dropped` (1..19) decimal digits of n, which has `length`
// digits, rounding up when the dropped part is at least half a unit. A
// round-up through all nines gives 10^(length - dropped), one digit too many:
// it becomes 10^(length - dropped - 1) and the decimal exponent grows by one.
std::uint64_t DropDigits(std::uint64_t n, int dropped, int& length, int& exponent) {
  const std::uint64_t unit = detail::kPow10Integer[dropped];
  std::uint64_t kept = n / unit;
  if (n % unit >= unit / 2) ++kept;
  length -= dropped;
  if (kept == detail::kPow10Integer[length]) {
    kept /= 10;
    ++exponent;
  }
  return kept;
}

// The two roundings, applied to the integer n of `length` digits standing for
// 0.(digits of n) × 10^exponent, exact or already rounded to 18 digits. The
// first rounds to nearest, ties up; the exact value can tie there, but only
// the 16th digit reaches the result, and a tie can change that digit only by
// carrying through 18th and 17th digits that are 9: an odd 18th digit, which
// rounds up under either tie rule. The second is the half-up cut to 15.
DecimalDigits Finish(std::uint64_t n, int length, int exponent) {
  if (length > kIntermediateDigits)
    n = DropDigits(n, length - kIntermediateDigits, length, exponent);
  if (length > kSignificantDigits) n = DropDigits(n, length - kSignificantDigits, length, exponent);
  return {n, length, exponent};
}

// The fast way for most values, in integer arithmetic only. With trailing
// zero bits stripped, the magnitude is odd × 2^e.
//
// e >= 0, a whole number: n = odd × 2^e holds the exact digits, if it fits a
// uint64.
//
// e < 0: the 18 correctly rounded digits are R = round(odd × 2^e × 10^j) for
// the j that puts the product in [10^17, 10^18). Since 10^j = 5^j × 2^j, the
// product is P × 2^(e + j) with P = odd × 5^j, which is exact if it fits a
// uint64 (j <= 27, as 5^28 > 2^64). Multiplying by 2^(e + j) is then a shift,
// and the bits shifted out decide the rounding: half a unit or more up, less
// down. A single-precision value has at most 24 significant bits, and
// 2^24 × 5^17 < 2^64, so every one from 1 upwards (j <= 17) is done here;
// smaller ones with long significands fall back to to_chars.
//
// j is 17 - floor(log10 value). It starts from an estimate: with h the
// position of the leading bit, floor(log10 value) is floor(h × log10 2) or
// one more, and h × 1233 / 4096 misses h × log10 2 by less than one
// (1233 / 4096 is within 5 × 10^-6 of log10 2, and here -40 < h < 64), so the
// estimate is off by at most two decades. Each retry moves one decade towards
// the range and never back (floor(10x) < 10^18 whenever x < 10^17), so three
// attempts always suffice.
bool IntegerDigits(const detail::ExtendedParts& parts, DecimalDigits& result) {
  const int trailingZeros = std::countr_zero(parts.significand);
  const std::uint64_t odd = parts.significand >> trailingZeros;
  const int e = parts.exponent + trailingZeros;

  if (e >= 0) {
    if (e > std::countl_zero(odd)) return false;  // 2^64 or more
    const std::uint64_t n = odd << e;
    const int length = DecimalLength(n);
    result = Finish(n, length, length);
    return true;
  }

  constexpr std::uint64_t lowest = detail::kPow10Integer[kIntermediateDigits - 1];
  constexpr std::uint64_t limit = detail::kPow10Integer[kIntermediateDigits];
  const int leadingBit = e + 63 - std::countl_zero(odd);
  int j = kIntermediateDigits - 1 - ((leadingBit * 1233) >> 12);
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (j < 0 || j > 27 || odd > ~std::uint64_t{0} / kPow5[j]) return false;
    const std::uint64_t product = odd * kPow5[j];
    const int shift = e + j;

    std::uint64_t truncated;
    bool roundUp = false;
    if (shift >= 0) {
      if (shift > std::countl_zero(product)) {
        --j;  // 2^64 or more: a decade too far
        continue;
      }
      truncated = product << shift;
    } else if (-shift >= 64) {
      ++j;
      continue;
    } else {
      const int dropped = -shift;
      truncated = product >> dropped;
      const std::uint64_t rest = product & ((std::uint64_t{1} << dropped) - 1);
      const std::uint64_t half = std::uint64_t{1} << (dropped - 1);
      roundUp = rest >= half;  // ties either way, see Finish
    }
    if (truncated < lowest) {
      ++j;
      continue;
    }
    if (truncated >= limit) {
      --j;
      continue;
    }
    // Rounding 999...9.5 up gives 10^18, nineteen digits standing for one
    // decade higher.
    const std::uint64_t rounded = truncated + roundUp;
    const int length = rounded == limit ? kIntermediateDigits + 1 : kIntermediateDigits;
    result = Finish(rounded, length, length - j);
    return true;
  }
  return false;
}

// The rest: the correctly rounded 18 digits from std::to_chars, scientific
// with precision 17, whose text is "d.ddddddddddddddddde±xx". libstdc++
// formats both overloads from the exact binary value (the tests hold them to
// a big-integer reference), and neither depends on the C locale. The double
// overload is the faster; significand × 2^exponent is a double exactly when
// its set bits span at most 53 places between 2^-1074 and 2^1023.
DecimalDigits RoundedDigits(long double magnitude, const detail::ExtendedParts& parts) {
  const int lowestBit = parts.exponent + std::countr_zero(parts.significand);
  const int highestBit = parts.exponent + 63 - std::countl_zero(parts.significand);
  const bool exactDouble = highestBit <= 1023 && lowestBit >= -1074 && highestBit - lowestBit <= 52;

  char scientific[48];
  const auto written = exactDouble
                           ? std::to_chars(scientific, scientific + sizeof scientific,
                                           static_cast<double>(magnitude),
                                           std::chars_format::scientific, kIntermediateDigits - 1)
                           : std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                           std::chars_format::scientific, kIntermediateDigits - 1);

  // Two independent nine-digit halves, so that the two chains of
  // multiply-adds overlap.
  const auto digit = [&](int i) {
    return static_cast<std::uint64_t>(scientific[i] - '0');
  };
  std::uint64_t high = digit(0);
  std::uint64_t low = digit(10);
  for (int i = 2; i <= 9; ++i) {  // past the point
    high = high * 10 + digit(i);
    low = low * 10 + digit(i + 9);
  }
  const std::uint64_t n = high * 1'000'000'000 + low;
  const char* cursor = scientific + kIntermediateDigits + 2;  // past 'e'
  const bool negativeExponent = *cursor++ == '-';
  int scientificExponent = 0;
  for (; cursor != written.ptr; ++cursor)
    scientificExponent = scientificExponent * 10 + (*cursor - '0');
  // d.ddd × 10^x is 0.dddd × 10^(x + 1).
  return Finish(n, kIntermediateDigits,
                (negativeExponent ? -scientificExponent : scientificExponent) + 1);
}

int WriteUnsigned(char16_t* out, unsigned value) {
  char16_t reversed[10];
  int length = 0;
  do {
    reversed[length++] = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = 0; i < length; ++i) out[i] = reversed[length - 1 - i];
  return length;
}

// out[0..15] = the 16 decimal digits of v < 10^16, leading zeros included.
// Halves, quarters and pairs are split by independent divisions by constants:
// a shallow tree of multiplications instead of a 16-step chain.
void WritePair(std::uint32_t v, char16_t* out) {
  out[0] = static_cast<char16_t>(u'0' + v / 10);
  out[1] = static_cast<char16_t>(u'0' + v % 10);
}

void WriteFour(std::uint32_t v, char16_t* out) {
  WritePair(v / 100, out);
  WritePair(v % 100, out + 2);
}

void WriteEight(std::uint32_t v, char16_t* out) {
  WriteFour(v / 10'000, out);
  WriteFour(v % 10'000, out + 4);
}

void WriteSixteen(std::uint64_t v, char16_t* out) {
  WriteEight(static_cast<std::uint32_t>(v / 100'000'000), out);
  WriteEight(static_cast<std::uint32_t>(v % 100'000'000), out + 8);
}

std::u16string Compose(bool negative, const DecimalDigits& decimal, char16_t separator) {
  char16_t padded[16];
  WriteSixteen(decimal.digits, padded);
  const char16_t* digits = padded + 16 - decimal.count;
  int n = decimal.count;
  while (n > 1 && digits[n - 1] == u'0') --n;

  // Longest text: sign, 15 digits, separator, "E-", four exponent digits.
  char16_t out[32];
  int length = 0;
  if (negative) out[length++] = u'-';

  const int exponent = decimal.exponent;
  if (exponent > kSignificantDigits || exponent < kLowestFixedExponent) {
    out[length++] = digits[0];
    if (n > 1) {
      out[length++] = separator;
      for (int i = 1; i < n; ++i) out[length++] = digits[i];
    }
    out[length++] = u'E';
    int shown = exponent - 1;
    if (shown < 0) {
      out[length++] = u'-';
      shown = -shown;
    }
    length += WriteUnsigned(out + length, static_cast<unsigned>(shown));
  } else if (exponent >= 1) {
    for (int i = 0; i < exponent; ++i) out[length++] = i < n ? digits[i] : u'0';
    if (n > exponent) {
      out[length++] = separator;
      for (int i = exponent; i < n; ++i) out[length++] = digits[i];
    }
  } else {
    out[length++] = u'0';
    out[length++] = separator;
    for (int i = exponent; i < 0; ++i) out[length++] = u'0';
    for (int i = 0; i < n; ++i) out[length++] = digits[i];
  }
  return std::u16string(out, static_cast<std::size_t>(length));
}

}  // namespace

std::u16string FloatToStr(long double value, const TFormatSettings& settings) {
  const detail::ExtendedParts parts = detail::Decompose(value);
  if (parts.nan) return u"NAN";
  if (parts.infinity) return parts.negative ? u"-INF" : u"INF";
  if (parts.significand == 0) return u"0";

  DecimalDigits decimal;
  if (!IntegerDigits(parts, decimal))
    decimal = RoundedDigits(parts.negative ? -value : value, parts);
  return Compose(parts.negative, decimal, settings.DecimalSeparator);
}

}  // namespace pinwell::text
