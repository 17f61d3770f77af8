/*
 * Checks FloatToStr against a table of expected texts and against a slow exact reference rule.
 * ExactDecimal turns a long double into all of its decimal digits through BigUnsigned arithmetic.
 * RoundTo rounds those digits twice, first to 18 digits with ties to even and then to 15 digits
 * half-up, and ReferenceFloatToStr writes the result in fixed or scientific form with the given
 * separator. The reference tests pass boundary singles, random singles and random extended values
 * through ExpectMatchesReference.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "BigUnsigned.h"
#include "NumberTextHelpers.h"
#include "text/NumberText.h"

namespace pinwell::text {
namespace {

using reference::BigUnsigned;
using test::Widen;
using test::WithSeparator;

// ---- The slow exact reference

// magnitude = 0.digits × 10^exponent, exactly.
struct Decimal {
  std::string digits;
  int exponent = 0;
};

// frexp gives a fraction in [0.5, 1), so fraction × 2^64 lies below 2^64 and fits the integer m,
// with magnitude = m × 2^binaryExponent; magnitude must be positive.
Decimal ExactDecimal(long double magnitude) {
  int binaryExponent = 0;
  const long double fraction = std::frexp(magnitude, &binaryExponent);
  const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
  binaryExponent -= 64;

  BigUnsigned integer(significand);
  Decimal decimal;
  if (binaryExponent >= 0) {
    // Taken only for magnitudes of at least 2^64, where every digit is a whole-number digit.
    integer.ShiftLeft(binaryExponent);
    decimal.digits = integer.Decimal();
    decimal.exponent = static_cast<int>(decimal.digits.size());
  } else {
    // m × 2^-k = m × 5^k × 10^-k
    integer.MultiplyByPower(5, -binaryExponent);
    decimal.digits = integer.Decimal();
    // For 0.5: m = 2^63 and binaryExponent = -64, so the digits are 5 followed by 63 zeros, 64 of
    // them, and exponent 64 - 64 = 0 gives 0.5 × 10^0.
    decimal.exponent = static_cast<int>(decimal.digits.size()) + binaryExponent;
  }
  return decimal;
}

// Keeps `keep` digits: to nearest with ties to even, or half-up on the first
// dropped digit.
void RoundTo(Decimal& decimal, std::size_t keep, bool halfUp) {
  std::string& digits = decimal.digits;
  // keep must be at least 1, since digits[keep - 1] is read.
  if (digits.size() <= keep) return;
  const char next = digits[keep];
  const bool restNonZero = digits.find_first_not_of('0', keep + 1) != std::string::npos;
  const bool lastOdd = (digits[keep - 1] - '0') % 2 == 1;
  // Ties to even rounds an exact 5 with only zeros after it up only when the last kept digit is
  // odd; half-up looks at the first dropped digit alone.
  const bool up = halfUp ? next >= '5' : next > '5' || (next == '5' && (restNonZero || lastOdd));
  digits.resize(keep);
  if (!up) return;
  std::size_t i = keep;
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  // Carry through all nines: 999999999999999.5 has 15 nines and a 5, which become 1 followed by 14
  // zeros, with the exponent raised from 15 to 16.
  if (i == 0) {
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    ++decimal.exponent;
  } else {
    ++digits[i - 1];
  }
}

std::u16string ReferenceFloatToStr(long double value, char16_t separator) {
  if (std::isnan(value)) return u"NAN";
  if (std::isinf(value)) return value < 0 ? u"-INF" : u"INF";
  if (value == 0) return u"0";

  Decimal decimal = ExactDecimal(std::fabs(value));
  // The 18-digit step can make a 5 that was not there: digits ending 499|96 become ...500, and the
  // half-up step then rounds up.
  RoundTo(decimal, 18, false);
  RoundTo(decimal, 15, true);
  std::string& d = decimal.digits;
  // The digits are never all zeros, since the value is nonzero.
  d.erase(d.find_last_not_of('0') + 1);
  const int e = decimal.exponent;
  const std::u16string sep(1, separator);

  std::u16string text = value < 0 ? u"-" : u"";
  // e is the exponent of 0.d × 10^e: 2^-10 = 0.0009765625 has e = -3 and stays fixed; 2^-14 has e
  // = -4 and is written with exponent e - 1 = -5.
  if (e > 15 || e < -3) {
    text += Widen(d.substr(0, 1));
    if (d.size() > 1) text += sep + Widen(d.substr(1));
    text += u"E" + Widen(std::to_string(e - 1));
  } else if (e >= 1) {
    std::string whole = d.substr(0, static_cast<std::size_t>(e));
    // Pads with zeros when the digits are fewer than e: "1" with e = 3 gives "100".
    whole.resize(static_cast<std::size_t>(e), '0');
    text += Widen(whole);
    if (d.size() > static_cast<std::size_t>(e))
      text += sep + Widen(d.substr(static_cast<std::size_t>(e)));
  } else {
    // For e <= 0, -e zeros come between the separator and the digits.
    text += u"0" + sep + Widen(std::string(static_cast<std::size_t>(-e), '0') + d);
  }
  return text;
}

// ---- Table

struct FormatCase {
  long double value;
  char16_t separator;
  const char* expected;
};

const FormatCase kFormatCases[] = {
    {100, u'.', "100"},
    {598, u',', "598"},  // whole numbers never show the separator
    {0, u'.', "0"},
    {-0.0L, u'.', "0"},
    {-1, u'.', "-1"},
    {100.5, u'.', "100.5"},
    {100.5, u',', "100,5"},
    {-12.25, u',', "-12,25"},
    {2921.809814453125L, u'.',
     "2921.80981445313"},  // 16th digit an exact 5: up, where %.15g ends in 2
    {0x9.e06521462cf9b0fp-3L, u'.',
     "1.23456789012346"},  // ...45499896...: 18 digits end 500, then up
    {0xa.000000000002d09p-1L, u'.', "5.00000000000001"},  // 5.00000000000000499990...
    {0.0009765625L, u'.', "0.0009765625"},                // 2^-10, E = -3: still fixed
    {0.00006103515625L, u'.', "6.103515625E-5"},          // 2^-14, E = -4: scientific
    {0.00006103515625L, u',', "6,103515625E-5"},
    {-0.5L, u'.', "-0.5"},
    {999999999999999.0L, u'.', "999999999999999"},  // largest fixed whole number
    {1e15L, u'.', "1E15"},
    {999999999999999.5L, u'.', "1E15"},  // carry through fifteen nines
    {123456789012345678.0L, u'.', "1.23456789012346E17"},
    {12345678901234549951.0L, u'.',
     "1.23456789012346E19"},  // whole: 18 digits ...499|51 round to ...500
    {1.0L / 3, u'.', "0.333333333333333"},
    {-2.0L / 3, u',', "-0,666666666666667"},
    {0.1F, u'.', "0.100000001490116"},
    {std::numeric_limits<float>::max(), u'.', "3.40282346638529E38"},
    {std::numeric_limits<float>::denorm_min(), u'.', "1.40129846432482E-45"},
    {std::numeric_limits<long double>::max(), u'.', "1.18973149535723E4932"},
    {std::numeric_limits<long double>::denorm_min(), u'.', "3.64519953188247E-4951"},
    {std::numeric_limits<long double>::quiet_NaN(), u'.', "NAN"},
    {-std::numeric_limits<long double>::quiet_NaN(), u'.', "NAN"},  // never with a sign
    {std::numeric_limits<long double>::infinity(), u'.', "INF"},
    {-std::numeric_limits<long double>::infinity(), u'.', "-INF"},
};

TEST(FloatToStrTest, FormatsTheTable) {
  for (const FormatCase& c : kFormatCases) {
    EXPECT_EQ(FloatToStr(c.value, WithSeparator(c.separator)), Widen(c.expected))
        << "value " << static_cast<double>(c.value);
  }
}

TEST(FloatToStrTest, WritesANonAsciiSeparatorAndOnlyAsciiOtherwise) {
  // The separator appears only where there is a fraction to write; 1e-10 has one digit and none.
  EXPECT_EQ(FloatToStr(-100.5, WithSeparator(u'\u066B')), u"-100\u066B5");
  EXPECT_EQ(FloatToStr(1e-10L, WithSeparator(u'\u066B')), u"1E-10");
}

// ---- Against the exact reference

// Compares every value and reports the first few differences in full.
void ExpectMatchesReference(const std::vector<long double>& values, char16_t separator) {
  const TFormatSettings settings = WithSeparator(separator);
  int mismatches = 0;
  for (const long double value : values) {
    const std::u16string expected = ReferenceFloatToStr(value, separator);
    const std::u16string actual = FloatToStr(value, settings);
    // Every mismatch is counted, but only the first ten are shown in full; the final check gives
    // the total.
    if (actual != expected && ++mismatches <= 10) {
      ADD_FAILURE() << "value " << std::hexfloat << value << ": expected "
                    << ::testing::PrintToString(expected) << ", got "
                    << ::testing::PrintToString(actual);
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size() << " values";
}

std::vector<long double> SingleBoundaries() {
  std::vector<long double> values;
  // Each boundary is added with its neighbours toward zero and toward infinity.
  const auto add = [&](float f) {
    for (float v :
         {f, std::nextafter(f, 0.0F), std::nextafter(f, std::numeric_limits<float>::infinity())})
      values.push_back(v);
  };
  // Every power of two from the smallest subnormal 2^-149 to 2^127.
  for (int k = -149; k <= 127; ++k) add(std::ldexp(1.0F, k));
  // Computed in long double, then rounded to the float nearest each power of ten.
  for (int k = -45; k <= 38; ++k) add(static_cast<float>(std::pow(10.0L, k)));
  // Bit patterns with a zero exponent field are subnormals, so 1 through 2999 are the smallest
  // positive ones.
  for (std::uint32_t bits = 1; bits < 3000; ++bits)  // the smallest subnormals
    values.push_back(std::bit_cast<float>(bits));
  // 0x007FFFFF is the largest subnormal pattern; the loop counts 3000 patterns down from it.
  for (std::uint32_t bits = 0x007FFFFFu; bits > 0x007FFFFFu - 3000; --bits)  // the largest ones
    values.push_back(std::bit_cast<float>(bits));
  add(std::numeric_limits<float>::min());
  add(std::numeric_limits<float>::max());
  add(999999986991104.0F);  // the single nearest 10^15, still 15 digits
  return values;
}

TEST(FloatToStrReferenceTest, SingleBoundariesMatchTheExactRule) {
  ExpectMatchesReference(SingleBoundaries(), u'.');
}

TEST(FloatToStrReferenceTest, RandomSinglesMatchTheExactRule) {
  std::mt19937 random(20240611);
  std::vector<long double> values;
  for (int i = 0; i < 200000; ++i) {
    const float f = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    // NaN patterns are skipped; infinities and both signs of every other value stay in.
    if (!std::isnan(f)) values.push_back(f);
  }
  // Coordinates: fractions of a window's size, where fixed form with up to 15
  // digits is the rule.
  std::uniform_real_distribution<float> coordinate(-5000.0F, 5000.0F);
  for (int i = 0; i < 50000; ++i) values.push_back(coordinate(random));
  ExpectMatchesReference(values, u',');
}

TEST(FloatToStrReferenceTest, RandomExtendedValuesMatchTheExactRule) {
  // Long double values that no double holds take the slower path; a few span
  // the whole range.
  std::mt19937_64 random(77);
  std::vector<long double> values;
  for (int i = 0; i < 3000; ++i) {
    // Setting the top bit makes a normalized 64-bit significand, so ldexp by exponent - 63 gives a
    // value in [2^exponent, 2^(exponent + 1)).
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    // The first 2950 exponents lie in -100..100; the last 50 lie in -16380..16379, across nearly
    // the whole range.
    const int exponent = i < 2950 ? static_cast<int>(random() % 201) - 100
                                  : static_cast<int>(random() % 32760) - 16380;
    values.push_back(std::ldexp(static_cast<long double>(significand), exponent - 63));
  }
  ExpectMatchesReference(values, u'.');
}

}  // namespace
}  // namespace pinwell::text
