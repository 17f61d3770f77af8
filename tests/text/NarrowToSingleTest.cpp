#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "text/NumberText.h"

namespace pinwell::text {
namespace {

std::uint32_t Bits(float value) {
  return std::bit_cast<std::uint32_t>(value);
}

struct NarrowCase {
  long double value;
  std::uint32_t expectedBits;
};

constexpr long double kTinyNudge =
    0x1p-60L;  // well below half a single unit, well above the extended one

const NarrowCase kNarrowCases[] = {
    {1, 0x3F800000u},
    {1 + 0x1p-24L, 0x3F800000u},               // tie between 1 and 1 + 2^-23: to the even 1
    {1 + 3 * 0x1p-24L, 0x3F800002u},           // tie: to the even 1 + 2^-22
    {1 + 0x1p-24L + kTinyNudge, 0x3F800001u},  // just above the tie
    {-(1 + 0x1p-24L), 0xBF800000u},
    {0x1.fffffep127L, 0x7F7FFFFFu},                 // largest single
    {0x1.fffffep127L + 0x1p103L, 0x7F800000u},      // tie above it rounds to even: infinity
    {0x1.fffffep127L + 0x0.fffp103L, 0x7F7FFFFFu},  // below the tie stays finite
    {1e39L, 0x7F800000u},
    {-1e600L, 0xFF800000u},
    {std::numeric_limits<long double>::max(), 0x7F800000u},
    {0x1p-149L, 0x00000001u},  // smallest subnormal
    {0x1p-150L, 0x00000000u},  // half of it: tie to the even zero
    {0x1p-150L + 0x1p-200L, 0x00000001u},
    {-0x1p-150L, 0x80000000u},     // a negative zero
    {3 * 0x1p-150L, 0x00000002u},  // 1.5 units: tie to even 2
    {0x1.7p-140L, 0x000002E0u},    // an exact subnormal
    {(0x1p23L - 0.5L) * 0x1p-149L,
     0x00800000u},  // largest subnormal's tie rounds up to the smallest normal
    {1e-50L, 0x00000000u},
    {-0.0L, 0x80000000u},
    {std::numeric_limits<long double>::denorm_min(), 0x00000000u},
    {std::numeric_limits<long double>::infinity(), 0x7F800000u},
    {-std::numeric_limits<long double>::infinity(), 0xFF800000u},
};

TEST(NarrowToSingleTest, RoundsToNearestTiesToEven) {
  for (const NarrowCase& c : kNarrowCases)
    EXPECT_EQ(Bits(NarrowToSingle(c.value)), c.expectedBits) << std::hexfloat << c.value;
  EXPECT_TRUE(std::isnan(NarrowToSingle(std::numeric_limits<long double>::quiet_NaN())));
  EXPECT_TRUE(std::isnan(NarrowToSingle(std::numeric_limits<long double>::signaling_NaN())));
}

// Random extended values over the whole single range and beyond, compared
// with the processor's own conversion in the default rounding mode; the
// narrowing itself must not raise a single flag, where the processor's
// conversion raises inexact, overflow and underflow.
TEST(NarrowToSingleTest, MatchesTheProcessorWithoutRaisingFlags) {
  std::mt19937_64 random(99);
  std::vector<long double> values;
  for (int i = 0; i < 200000; ++i) {
    const std::uint64_t significand = random() | (std::uint64_t{1} << 63);
    const int exponent = static_cast<int>(random() % 320) - 170;
    const long double value = std::ldexp(static_cast<long double>(significand), exponent - 63);
    values.push_back(random() % 2 ? value : -value);
  }
  std::vector<std::uint32_t> expected;
  expected.reserve(values.size());
  for (const long double value : values) expected.push_back(Bits(static_cast<float>(value)));

  std::feclearexcept(FE_ALL_EXCEPT);
  std::vector<std::uint32_t> actual;
  actual.reserve(values.size() + std::size(kNarrowCases) + 1);
  for (const long double value : values) actual.push_back(Bits(NarrowToSingle(value)));
  for (const NarrowCase& c : kNarrowCases) actual.push_back(Bits(NarrowToSingle(c.value)));
  actual.push_back(Bits(NarrowToSingle(std::numeric_limits<long double>::signaling_NaN())));
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);

  int mismatches = 0;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (actual[i] != expected[i] && ++mismatches <= 10)
      ADD_FAILURE() << std::hexfloat << values[i] << ": expected " << std::hex << expected[i]
                    << ", got " << actual[i];
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(NarrowToSingleTest, IgnoresTheRoundingMode) {
  const int saved = std::fegetround();
  ASSERT_EQ(std::fesetround(FE_UPWARD), 0);
  const float up = NarrowToSingle(1 + 0x1p-30L);
  ASSERT_EQ(std::fesetround(FE_TOWARDZERO), 0);
  const float down = NarrowToSingle(0x1.fffffep127L + 0x1p103L);
  std::fesetround(saved);
  EXPECT_EQ(Bits(up), 0x3F800000u);
  EXPECT_EQ(Bits(down), 0x7F800000u);
}

}  // namespace
}  // namespace pinwell::text
