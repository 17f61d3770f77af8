#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "NumberTextHelpers.h"
#include "ReferenceValue.h"
#include "text/NumberText.h"

namespace pinwell::text {
namespace {

using reference::ReferenceValue;
using test::Widen;
using test::WithSeparator;

std::string Hex(long double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%La", value);
  return text;
}

// Equal as extended values, and with the same sign even for zeros.
::testing::AssertionResult SameValue(long double expected, long double actual) {
  if (expected == actual && std::signbit(expected) == std::signbit(actual))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "expected " << Hex(expected) << ", got " << Hex(actual);
}

// ---- Valid texts

struct ValidCase {
  std::u16string_view text;
  char16_t separator;
  long double expected;
};

constexpr ValidCase kValidCases[] = {
    {u"100", u'.', 100},
    {u"  -12.5  ", u'.', -12.5},
    {u"+7", u'.', 7},
    {u"2.5e-1", u'.', 0.25},
    {u"1E3", u'.', 1000},
    {u".", u'.', 0},
    {u"-.", u'.', -0.0L},  // a lone separator after "-" is a negative zero
    {u"-0", u'.', -0.0L},
    {u"5.", u'.', 5},
    {u".5", u'.', 0.5},
    {u"1E", u'.', 1},
    {u"1E+", u'.', 1},
    {u"1e-", u'.', 1},
    {u" 12 ", u'.', 12},
    {u"12,5", u',', 12.5},
    {u"0012.500e+0001", u'.', 125},
    {u"0.1", u'.', 0xc.ccccccccccccccdp-7L},
    {u"3E-1", u'.', 0x9.99999999999999ap-5L},
    {u"9999999999999999999", u'.', 0x8.ac7230489e7ffffp+60L},   // 19 digits, exact
    {u"18446744073709551615", u'.', 0xf.fffffffffffffffp+60L},  // 2^64 - 1, 20 digits, still exact
    {u"1000000000000000000000000000000E-30", u'.', 1},  // trailing zeros are not significant digits
    {u"0E4999", u'.', 0},                               // zero stays zero however large the power
    {u"1E-4999", u'.', 0},                              // underflow reads as zero
    {u"-1E-4999", u'.', -0.0L},
    {u"0.0000000000000000000000000000000000000000000000000000001E60", u'.', 100000},
    {std::u16string_view(u"12\0abc", 6), u'.', 12},  // a NUL ends the text
};

TEST(StrToFloatTest, ReadsValidTexts) {
  for (const ValidCase& c : kValidCases) {
    long double value = 0;
    ASSERT_NO_THROW(value = StrToFloat(c.text, WithSeparator(c.separator)))
        << ::testing::PrintToString(std::u16string(c.text));
    EXPECT_TRUE(SameValue(c.expected, value)) << ::testing::PrintToString(std::u16string(c.text));
  }
}

// Beyond 19 significant digits or 10^27 the value may differ from the
// correctly rounded one by a few units in the last place; the overflow
// boundary and the subnormal range still hold.
TEST(StrToFloatTest, FarExponentsStayWithinAFewUnitsInTheLastPlace) {
  const struct {
    std::u16string_view text;
    long double expected;
  } cases[] = {
      {u"1E4931", 0xa.c23c22116cbf8a4p+16377L},
      {u"1E600", 0x8.eb39714297efb28p+1990L},
      {u"1E-600", 0xe.5a04aa62b553e9ap-1997L},
      {u"1.18973149535723176502E4932", std::numeric_limits<long double>::max()},
      {u"0.333333333333333333333333333333333333333333333333333333333333", 1.0L / 3},
      {u"1E-4940", 0x0.000000663278e62p-16385L},  // subnormal: exact to its last place
  };
  for (const auto& c : cases) {
    long double value = 0;
    ASSERT_NO_THROW(value = StrToFloat(c.text, WithSeparator(u'.')))
        << ::testing::PrintToString(std::u16string(c.text));
    const long double unit = std::fabs(c.expected) * 0x1p-63L;
    EXPECT_LE(std::fabs(value - c.expected),
              4 * std::max(unit, std::numeric_limits<long double>::denorm_min()))
        << ::testing::PrintToString(std::u16string(c.text)) << " gave " << Hex(value);
  }
}

// ---- Invalid texts

struct InvalidCase {
  std::u16string_view text;
  char16_t separator;
  const char* quoted =
      nullptr;  // the text as the message shows it, in UTF-8, where it is not ASCII
};

constexpr InvalidCase kInvalidCases[] = {
    {u"", u'.'},
    {u" ", u'.'},
    {u"   ", u'.'},
    {u"\t12", u'.'},  // a tab is not a blank
    {u"12\t", u'.'},
    {u"1,5", u'.'},
    {u"1,000", u'.'},  // no thousands separator
    {u"1 000", u'.'},
    {u"200 300", u'.'},
    {u"- 5", u'.'},
    {u"-", u'.'},
    {u"E5", u'.'},
    {u"1.2.3", u'.'},
    {u"0x10", u'.'},
    {u"1E5000", u'.'},   // the exponent stops reading at 500: the last 0 is left over
    {u"1E4999", u'.'},   // read whole, overflows
    {u"1E-5000", u'.'},  // the last 0 left over again, although 10^-5000 would merely underflow
    {u"1E+-5", u'.'},
    {u"INF", u'.'},
    {u"NAN", u'.'},
    {u"12.5", u','},
    {u"100.5", u','},
    {u"12\u00e9", u'.', "12\xc3\xa9"},
    {u"1\U0001F600", u'.', "1\xf0\x9f\x98\x80"},
    {u"1\xD800", u'.', "1\xef\xbf\xbd"},                    // a lone surrogate shows as U+FFFD
    {u"1\xDC00\xD800", u'.', "1\xef\xbf\xbd\xef\xbf\xbd"},  // a pair's halves the wrong way round
    {std::u16string_view(u"x\0y", 3), u'.',
     "x\xef\xbf\xbdy"},  // so does a NUL, which would cut the message
};

TEST(StrToFloatTest, RejectsInvalidTextsNamingThemWhole) {
  for (const InvalidCase& c : kInvalidCases) {
    const std::string quoted =
        c.quoted ? std::string(c.quoted) : std::string(c.text.begin(), c.text.end());
    const std::string expected = "'" + quoted + "' is not a valid floating point value";
    try {
      const long double value = StrToFloat(c.text, WithSeparator(c.separator));
      ADD_FAILURE() << "accepted " << ::testing::PrintToString(std::u16string(c.text)) << " as "
                    << value;
    } catch (const EConvertError& error) {
      EXPECT_EQ(error.what(), expected);
    }
  }
}

// ---- Against the exact reference

TEST(StrToFloatReferenceTest, ShortTextsAreCorrectlyRounded) {
  std::mt19937_64 random(4711);
  const auto pick = [&](int low, int high) {
    return low + static_cast<int>(random() % (high - low + 1));
  };
  int mismatches = 0;
  for (int i = 0; i < 30000; ++i) {
    // Up to 19 digits, written with leading zeros, a separator somewhere and
    // an exponent that makes the power of ten p.
    const int digitCount = pick(1, 19);
    std::string digits(static_cast<std::size_t>(pick(0, 2)), '0');
    digits += static_cast<char>('1' + random() % 9);
    for (int d = 1; d < digitCount; ++d) digits += static_cast<char>('0' + random() % 10);
    const std::uint64_t n = std::stoull(digits);
    const int p = pick(-27, 27);
    const int fractionDigits = pick(0, static_cast<int>(digits.size()));
    const int exponent = p + fractionDigits;
    const bool negative = random() % 2 == 0;

    std::string text =
        std::string(static_cast<std::size_t>(pick(0, 2)), ' ') + (negative ? "-" : "");
    const auto wholeDigits = digits.size() - static_cast<std::size_t>(fractionDigits);
    text += digits.substr(0, wholeDigits);
    if (fractionDigits > 0 || random() % 2 == 0) {
      text += ',';
      text += digits.substr(wholeDigits);
    }
    if (exponent != 0 || random() % 2 == 0) {
      text += random() % 2 ? 'E' : 'e';
      if (exponent >= 0 && random() % 2) text += '+';
      text += std::to_string(exponent);
    }

    const long double magnitude = ReferenceValue(n, p);
    const long double expected = negative ? -magnitude : magnitude;
    const long double actual = StrToFloat(Widen(text), WithSeparator(u','));
    if (!SameValue(expected, actual) && ++mismatches <= 10)
      ADD_FAILURE() << text << ": " << SameValue(expected, actual).message();
  }
  EXPECT_EQ(mismatches, 0);
}

}  // namespace
}  // namespace pinwell::text
