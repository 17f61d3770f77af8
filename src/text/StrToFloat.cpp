// StrToFloat: reads a number text into the extended format.
//
// Grammar: blanks (U+0020 only), an optional sign, digits with at most one
// decimal separator (at least one digit or the separator), an optional
// exponent (E or e, optional sign, digits), blanks, end. A NUL character ends
// the text early. Nothing else is accepted: no tab, no thousands separator,
// no "INF".
//
// Value: the integer of all mantissa digits times ten to the power (exponent
// minus the number of digits after the separator), computed in the extended
// format with rounding to nearest (the process keeps the default rounding
// mode and the x87's full 64-bit precision). Overflow makes the text invalid;
// underflow gives a subnormal or zero.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "text/CodePoint.h"
#include "text/DecimalPowers.h"
#include "text/NumberText.h"

namespace pinwell::text {
namespace {

// Exponent digits are read only while the exponent so far is below this
// bound, so "1E5000" leaves its last 0 unread (and is invalid) while "1E4999"
// is read whole (and overflows).
constexpr int kExponentReadLimit = 500;

// Up to 19 significant digits fit a uint64 exactly: 10^19 - 1 < 2^64.
constexpr int kExactDigits = 19;
// 10^k is exact in the extended format for k <= 27: 10^k = 5^k × 2^k and
// 5^27 < 2^63 fits the 64-bit significand, the 2^k going to the exponent.
constexpr int kExactPowerOfTen = 27;
// The largest power of ten below the extended maximum (about 1.19 × 10^4932).
constexpr int kLargestPowerOfTen = 4932;
// Beyond this many significant digits the rest only scales the value (see
// SlowValue).
constexpr int kAccumulatedDigits = 40;

// 10^0 .. 10^31: exact up to 10^27, the compiler's correctly rounded literal
// above.
constexpr long double kPow10Small[32] = {
    1e0L,  1e1L,  1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
    1e11L, 1e12L, 1e13L, 1e14L, 1e15L, 1e16L, 1e17L, 1e18L, 1e19L, 1e20L, 1e21L,
    1e22L, 1e23L, 1e24L, 1e25L, 1e26L, 1e27L, 1e28L, 1e29L, 1e30L, 1e31L,
};
// 10^(32 × 2^i), correctly rounded literals.
constexpr long double kPow10Large[8] = {1e32L,  1e64L,   1e128L,  1e256L,
                                        1e512L, 1e1024L, 1e2048L, 1e4096L};

// 10^k in the extended format, +infinity above kLargestPowerOfTen. Exact for
// k <= 27. Above, the product of one small and up to eight large factors
// carries at most nine roundings, a few units in the last place: only texts
// past 19 significant digits or past 10^27 see this, and those the caller
// rounds to single.
long double PowerOfTen(std::int64_t k) {
  if (k > kLargestPowerOfTen) return std::numeric_limits<long double>::infinity();
  long double power = kPow10Small[k & 31];
  for (int bit = 0; bit < 8; ++bit) {
    if ((k >> (bit + 5)) & 1) power *= kPow10Large[bit];
  }
  return power;
}

struct ScannedNumber {
  bool valid = false;
  bool negative = false;
  // The mantissa's characters, separator included, for the slow path to read
  // again.
  std::size_t mantissaBegin = 0;
  std::size_t mantissaEnd = 0;
  // Digits from the first non-zero digit to the last non-zero one; zero when
  // all digits are zeros.
  std::int64_t significantDigits = 0;
  // Those digits as an integer, when there are at most kExactDigits of them.
  std::uint64_t significand = 0;
  // value = (integer of the significant digits) × 10^powerOfTen: the
  // exponent, less the digits after the separator, plus the zeros after the
  // last non-zero digit.
  std::int64_t powerOfTen = 0;
};

ScannedNumber Scan(std::u16string_view text, char16_t separator) {
  ScannedNumber number;
  const std::size_t size = text.size();
  std::size_t i = 0;
  // A NUL reads as the end, wherever it stands.
  auto at = [&](std::size_t index) -> char16_t {
    return index < size ? text[index] : u'\0';
  };
  auto isDigit = [](char16_t c) {
    return c >= u'0' && c <= u'9';
  };

  while (at(i) == u' ') ++i;
  if (at(i) == u'+' || at(i) == u'-') number.negative = at(i++) == u'-';

  number.mantissaBegin = i;
  std::int64_t pendingZeros = 0;  // zeros since the last non-zero digit
  std::int64_t fractionDigits = 0;
  bool inFraction = false;
  for (;; ++i) {
    const char16_t c = at(i);
    if (isDigit(c)) {
      fractionDigits += inFraction;
      if (c == u'0') {
        pendingZeros += number.significantDigits != 0;
        continue;
      }
      // The pending zeros turn out to lie inside the significant digits.
      number.significantDigits += pendingZeros + 1;
      if (number.significantDigits <= kExactDigits)
        number.significand = number.significand * detail::kPow10Integer[pendingZeros + 1] +
                             static_cast<std::uint64_t>(c - u'0');
      pendingZeros = 0;
    } else if (c == separator && !inFraction && c != u'\0') {
      inFraction = true;
    } else {
      break;
    }
  }
  number.mantissaEnd = i;
  if (number.mantissaEnd == number.mantissaBegin) return number;

  int exponent = 0;
  if (at(i) == u'E' || at(i) == u'e') {
    ++i;
    bool negativeExponent = false;
    if (at(i) == u'+' || at(i) == u'-') negativeExponent = at(i++) == u'-';
    while (exponent < kExponentReadLimit && isDigit(at(i)))
      exponent = exponent * 10 + (at(i++) - u'0');
    if (negativeExponent) exponent = -exponent;
  }
  while (at(i) == u' ') ++i;
  if (at(i) != u'\0') return number;

  number.powerOfTen = exponent - fractionDigits + pendingZeros;
  number.valid = true;
  return number;
}

// significand × 10^power with both factors exact in the extended format, so
// that the one multiplication or division rounds once: the correctly rounded
// value of the text. The significand is exact below 2^64 (at most 19
// significant digits), 10^k for k <= 27. A power above 27 lends its surplus
// to the significand while that stays below 2^64, which covers every text of
// at most 19 digits (trailing zeros included) whose power of ten as written
// lies within 10^27. Returns false for the texts beyond.
bool ExactValue(const ScannedNumber& number, long double& magnitude) {
  if (number.significantDigits > kExactDigits || number.powerOfTen < -kExactPowerOfTen)
    return false;
  std::uint64_t significand = number.significand;
  std::int64_t power = number.powerOfTen;
  if (power > kExactPowerOfTen) {
    const std::int64_t surplus = power - kExactPowerOfTen;
    if (surplus > kExactDigits || significand > ~std::uint64_t{0} / detail::kPow10Integer[surplus])
      return false;
    significand *= detail::kPow10Integer[surplus];
    power = kExactPowerOfTen;
  }
  const long double exact = static_cast<long double>(significand);
  magnitude = power >= 0 ? exact * kPow10Small[power] : exact / kPow10Small[-power];
  return true;
}

// value / 10^k for k > 0, the divisor split so that no step overflows:
// value < 10^40 here, so a quotient that could still be non-zero needs at
// most 10^(2 × 4932), taken as two factors each no larger than 10^4932. The
// first division keeps the quotient normal (or it is so small that the second
// one gives 0), so only the last one rounds into the subnormal range.
long double DivideByPowerOfTen(long double value, std::int64_t k) {
  if (k <= kLargestPowerOfTen) return value / PowerOfTen(k);
  return value / PowerOfTen(k - kLargestPowerOfTen) / PowerOfTen(kLargestPowerOfTen);
}

// Texts beyond the exact range: more than 19 significant digits, or a power
// of ten past 10^±27. The significant digits are accumulated one by one as
// value × 10 + digit, the first 19 of them exactly. From the 41st on the
// accumulated value exceeds 2^129, whose unit in the last place (at least
// 2^66) dwarfs any digit: value × 10 + digit then rounds to value × 10, so
// those digits only count into the power of ten. That also keeps a text of
// thousands of digits from overflowing before its exponent is applied.
long double SlowValue(std::u16string_view text, const ScannedNumber& number) {
  long double value = 0;
  std::int64_t taken = 0;
  std::uint64_t exactPart = 0;
  bool seenNonZero = false;
  const std::int64_t wanted = std::min<std::int64_t>(number.significantDigits, kAccumulatedDigits);
  for (std::size_t i = number.mantissaBegin; taken < wanted; ++i) {
    const char16_t c = text[i];
    if (c < u'0' || c > u'9') continue;  // the separator
    seenNonZero = seenNonZero || c != u'0';
    if (!seenNonZero) continue;
    ++taken;
    if (taken <= kExactDigits) {
      exactPart = exactPart * 10 + static_cast<std::uint64_t>(c - u'0');
      value = static_cast<long double>(exactPart);
    } else {
      value = value * 10 + static_cast<long double>(c - u'0');
    }
  }
  // Zeros after the last significant digit are never accumulated: powerOfTen
  // counts them, so 1 with 30 zeros is 1 × 10^30, one rounding, instead of a
  // chain of roundings from 10^28 on.
  const std::int64_t power = number.powerOfTen + number.significantDigits - taken;
  return power >= 0 ? value * PowerOfTen(power) : DivideByPowerOfTen(value, -power);
}

// UTF-8 for the message. A lone surrogate has no UTF-8 form and a NUL would
// end the message early for every reader of what(), so both show as U+FFFD.
std::string ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> read = ReadCodePoint(text, i);
    const char32_t c = read && *read != 0 ? *read : 0xFFFD;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

[[noreturn]] void ThrowInvalid(std::u16string_view text) {
  throw EConvertError("'" + ToUtf8(text) + "' is not a valid floating point value");
}

}  // namespace

EConvertError::EConvertError(std::string messageUtf8)
    : message_(std::make_shared<const std::string>(std::move(messageUtf8))) {}

const char* EConvertError::what() const noexcept {
  return message_->c_str();
}

long double StrToFloat(std::u16string_view text, const TFormatSettings& settings) {
  const ScannedNumber number = Scan(text, settings.DecimalSeparator);
  if (!number.valid) ThrowInvalid(text);

  long double magnitude;
  if (number.significantDigits == 0) {
    magnitude = 0;  // zero times any power of ten, however large
  } else if (!ExactValue(number, magnitude)) {
    magnitude = SlowValue(text, number);
    if (!std::isfinite(magnitude)) ThrowInvalid(text);
  }
  return number.negative ? -magnitude : magnitude;
}

}  // namespace pinwell::text
