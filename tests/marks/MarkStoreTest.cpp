#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include "marks/MarkStore.h"

// Every operator new and delete of this program goes through the allocator
// here, which keeps count of the heap it holds: the store is measured from
// outside, by what it costs, not by its own account.
namespace {
std::atomic<std::size_t> heapBytesInUse{0};
}  // namespace

void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  heapBytesInUse += malloc_usable_size(block);
  return block;
}

// Out of line: inlined into a delete expression, GCC would take the free()
// for a mismatch with the expression's new.
[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (block != nullptr) heapBytesInUse -= malloc_usable_size(block);
  std::free(block);
}

void operator delete(void* block, std::size_t /*size*/) noexcept {
  operator delete(block);
}

// The array forms too: a sanitizer's runtime brings its own, which would
// otherwise take the store's blocks of marks past the count.
void* operator new[](std::size_t size) {
  return operator new(size);
}

void operator delete[](void* block) noexcept {
  operator delete(block);
}

void operator delete[](void* block, std::size_t /*size*/) noexcept {
  operator delete(block);
}

namespace pinwell::marks {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::optional<std::size_t> kNone;

// The rule the index must agree with, the slow way: every mark, newest first.
std::optional<std::size_t> LinearHit(const std::vector<Mark>& marks, float px, float py) {
  if (!(std::fabs(px) <= MarkStore::kReach && std::fabs(py) <= MarkStore::kReach))
    return std::nullopt;
  for (std::size_t i = marks.size(); i-- > 0;) {
    const Mark& m = marks[i];
    if (m.x <= px && px <= m.x + m.width && m.y <= py && py <= m.y + m.height) return i;
  }
  return std::nullopt;
}

MarkStore StoreOf(const std::vector<Mark>& marks) {
  MarkStore store;
  for (const Mark& m : marks) store.Add(m);
  return store;
}

TEST(MarkStoreHit, NewestMarkContainingThePointEdgesIncluded) {
  MarkStore store = StoreOf({
      {100, 100, 20, 20},  // 0
      {110, 110, 50, 50},  // 1: over the lower right of 0
      {115, 115, 1, 1},    // 2: a dot on both
      {200.5f, 7, 1, 1},   // 3
      {-5, -7, 20, 20},    // 4: partly off the window
      {200.5f, 7, 1, 1},   // 5: the same reply as 3 again
  });
  struct Case {
    float x, y;
    std::optional<std::size_t> expected;
    const char* why;
  };
  const Case cases[] = {
      {100, 100, 0, "top left corner"},
      {120, 100, 0, "top right corner: x + width is inside"},
      {100, 120, 0, "bottom left corner"},
      {121, 100, kNone, "just right"},
      {99, 100, kNone, "just left"},
      {100, 99, kNone, "just above"},
      {120, 120, 1, "0's corner lies under the newer 1"},
      {160, 160, 1, "far corner of 1"},
      {161, 160, kNone, "just beyond 1"},
      {115, 115, 2, "dot's top left"},
      {116, 116, 2, "a 1 by 1 mark holds four whole points"},
      {117, 117, 1, "next to the dot"},
      {115.5f, 115.5f, 2, "fractional, inside the dot"},
      {119.5f, 105, 0, "fractional, inside"},
      {120.5f, 105, kNone, "fractional, half a unit right"},
      {99.5f, 100, kNone, "fractional, half a unit left"},
      {200, 7, kNone, "left of a mark at x 200.5"},
      {201, 7, 5, "the repeat is in front"},
      {201.5f, 8, 5, "far corner of a fractional mark"},
      {202, 8, kNone, "right of it"},
      {200.75f, 7.25f, 5, "fractional inside a fractional mark"},
      {-1, -1, 4, "where a leave event lands"},
      {-5, -7, 4, "negative corner"},
      {-6, 0, kNone, "left of the negative mark"},
      {15, 13, 4, "far corner of the negative mark"},
      {15.5f, 0, kNone, "fractional, right of it"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(store.Hit(c.x, c.y), c.expected) << c.x << "," << c.y << ": " << c.why;
}

TEST(MarkStoreHit, MarksOutOfReachAreHeldButNeverHit) {
  const Mark held[] = {
      {kInf, 10, 20, 20},           {-kInf, 10, 20, 20},  {10, kInf, 20, 20},
      {10, -kInf, 50, 50},          {kNaN, 10, 20, 20},   {10, 10, kNaN, 20},
      {-kInf, 10, kInf, 20},        {1e7f, 1e7f, 50, 50}, {-1e30f, 0, 20, 20},
      {3e38f, 3e38f, 3e38f, 3e38f},
  };
  MarkStore store;
  store.Add({10, 10, 20, 20});
  store.Settle();
  const std::size_t heapBefore = heapBytesInUse;
  for (int round = 0; round < 10000; ++round)
    for (const Mark& m : held) store.Add(m);
  store.Settle();
  const std::size_t heapAfter = heapBytesInUse;

  ASSERT_EQ(store.Size(), 1 + 10000 * std::size(held));
  for (std::size_t i = 0; i < std::size(held); ++i) {
    const Mark& kept = store[1 + i];
    // Bit for bit on purpose: a NaN or a -0 must come back as it went in.
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison)
    EXPECT_EQ(std::memcmp(&kept, &held[i], sizeof(Mark)), 0) << i;
  }
  // They cost their storage (in blocks of 4096 marks, each with the
  // allocator's few bytes of its own) and no index.
  EXPECT_LE(heapAfter - heapBefore, (10000 * std::size(held) + 4096) * sizeof(Mark) + 4096);

  struct Case {
    float x, y;
    std::optional<std::size_t> expected;
  };
  const Case cases[] = {
      {15, 15, 0},
      {10, 30, 0},
      {kInf, 15, kNone},
      {-kInf, 15, kNone},
      {kNaN, 15, kNone},
      {15, kNaN, kNone},
      {1e7f + 10, 1e7f + 10, kNone},
      {3e38f, 3e38f, kNone},
      {kInf, kInf, kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(store.Hit(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST(MarkStoreHit, AMarkReachingInFromFarAwayIsHitWithinReach) {
  MarkStore store = StoreOf({{-2e6f, 300, 3e6f, 20}, {10, 300, kInf, 20}});
  EXPECT_EQ(store.Hit(0, 310), 0u);
  EXPECT_EQ(store.Hit(10, 310), 1u);
  EXPECT_EQ(store.Hit(-1e6f, 320), 0u);
  EXPECT_EQ(store.Hit(1e6f, 310), 1u);
  EXPECT_EQ(store.Hit(-1.5e6f, 310), kNone) << "beyond reach, though inside the rectangle";
}

// As big as the reach on both axes: 2^15 x 2^15 cells, were it entered in
// every one it touches.
TEST(MarkStoreHit, AMarkCoveringTheWholeReachIsHeldAndHitLikeAnyOther) {
  MarkStore store = StoreOf({{10, 10, 20, 20}, {-2e6f, -2e6f, 4e6f, 4e6f}, {15, 15, 1, 1}});
  EXPECT_EQ(store.Hit(15, 15), 2u);
  EXPECT_EQ(store.Hit(12, 12), 1u) << "the large mark is in front of the older small one";
  EXPECT_EQ(store.Hit(-1e6f, 1e6f), 1u);
  EXPECT_EQ(store.Hit(-1, -1), 1u);
  EXPECT_EQ(store.Hit(2e6f, 0), kNone) << "beyond reach";
}

TEST(MarkStoreReshape, TheNewestMarkIsBuiltInStepsAndHitAsItStandsUntilSettled) {
  MarkStore store;
  store.Add({300, 300, 20, 20});
  const std::size_t i = store.Add({0, 0, 50, 50});
  Mark m = store[i];  // reading a mark does not settle it
  m.x = 100;
  store.Reshape(i, m);
  EXPECT_EQ(store.Hit(140, 40), i) << "a hit test sees the mark as it stands";
  EXPECT_EQ(store.SettledSize(), 1u) << "and leaves it unsettled";
  m.y = 200;
  store.Reshape(i, m);
  EXPECT_EQ(store.Hit(140, 40), kNone);
  m.width = m.height = 20;
  store.Reshape(i, m);
  store.Settle();
  EXPECT_EQ(store.SettledSize(), 2u);

  EXPECT_EQ(store.Hit(100, 200), i);
  EXPECT_EQ(store.Hit(120, 220), i);
  EXPECT_EQ(store.Hit(25, 25), kNone) << "the default place must not stay in the index";
  EXPECT_EQ(store.Hit(130, 200), kNone) << "nor the default size";
  EXPECT_EQ(store.Hit(310, 310), 0u);
}

TEST(MarkStoreReshape, AHalfMadeMarkIsFinalOnceTheNextOneIsAdded) {
  MarkStore store;
  const std::size_t first = store.Add({0, 0, 50, 50});
  store.Reshape(first, {100, 0, 50, 50});  // y never came
  store.Add({400, 400, 1, 1});
  EXPECT_EQ(store.Hit(150, 50), first);
  EXPECT_EQ(store.Hit(25, 25), kNone);
  EXPECT_THROW(store.Reshape(first, {0, 0, 1, 1}), std::logic_error);
}

TEST(MarkStoreReshape, RefusedForAnyButTheUnsettledNewest) {
  struct Case {
    const char* name;
    void (*prepare)(MarkStore&);
    std::size_t index;
  };
  const Case cases[] = {
      {"empty store", [](MarkStore&) {}, 0},
      {"an older mark",
       [](MarkStore& s) {
         s.Add({1, 1, 1, 1});
         s.Add({2, 2, 2, 2});
       },
       0},
      {"past the end",
       [](MarkStore& s) {
         s.Add({1, 1, 1, 1});
       },
       1},
      {"after settle",
       [](MarkStore& s) {
         s.Add({1, 1, 1, 1});
         s.Settle();
       },
       0},
  };
  for (const Case& c : cases) {
    MarkStore store;
    c.prepare(store);
    const std::vector<Mark> before = [&] {
      std::vector<Mark> v;
      for (std::size_t i = 0; i < store.Size(); ++i) v.push_back(store[i]);
      return v;
    }();
    EXPECT_THROW(store.Reshape(c.index, {7, 7, 7, 7}), std::logic_error) << c.name;
    ASSERT_EQ(store.Size(), before.size()) << c.name;
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(store[i].x, before[i].x) << c.name;
  }
}

// Marks sized like the window's, plus the odd large one that spans many
// cells, over a region given per phase; half on whole numbers, half not.
Mark RandomMark(std::mt19937& rng, float left, float top, float right, float bottom) {
  std::uniform_real_distribution<float> x(left, right), y(top, bottom);
  std::uniform_int_distribution<int> pick(0, 99);
  const int kind = pick(rng);
  const float size = kind < 33 ? 20.0f : kind < 66 ? 1.0f : kind < 98 ? 50.0f : 0.0f;
  Mark m{x(rng), y(rng), size, size};
  if (kind >= 98) {
    m.width = x(rng) - left;  // large and thin, or wide
    m.height = std::uniform_real_distribution<float>(0.0f, 300.0f)(rng);
  }
  if (pick(rng) < 50) {
    m.x = std::round(m.x);
    m.y = std::round(m.y);
  } else if (pick(rng) < 50) {
    m.x = std::round(m.x * 4) / 4;  // quarters: fractional yet exact
  }
  return m;
}

TEST(MarkStoreHit, AgreesWithALinearScanAsTheStoreGrowsOutward) {
  struct Phase {
    int marks;
    float left, top, right, bottom;  // where marks land and queries fall
    const char* what;
  };
  const Phase phases[] = {
      {3000, -60, -60, 599, 491, "the window, slightly off its top left"},
      {1500, -300, -300, 4000, 3000, "past the first chunks and the map's negative margin"},
      {1500, -2000, -2000, 20000, 18000, "past the map on all sides"},
  };
  std::mt19937 rng(20240611);
  std::vector<Mark> reference;
  MarkStore store;
  for (const Phase& phase : phases) {
    for (int batch = 0; batch < phase.marks; batch += 500) {
      for (int i = 0; i < 500; ++i) {
        reference.push_back(RandomMark(rng, phase.left, phase.top, phase.right, phase.bottom));
        store.Add(reference.back());
      }
      std::uniform_real_distribution<float> x(phase.left - 60, phase.right + 60);
      std::uniform_real_distribution<float> y(phase.top - 60, phase.bottom + 60);
      int hits = 0;
      for (int q = 0; q < 4000; ++q) {
        float px = x(rng), py = y(rng);
        if (q % 4 != 3) {  // mostly whole numbers, as the pointer gives them
          px = std::round(px);
          py = std::round(py);
        }
        if (q % 50 == 0) px = -1;
        const auto expected = LinearHit(reference, px, py);
        hits += expected.has_value();
        ASSERT_EQ(store.Hit(px, py), expected) << phase.what << " at " << px << "," << py;
      }
      EXPECT_GT(hits, 0) << phase.what;
      EXPECT_LT(hits, 4000) << phase.what;
    }
    // Edges and corners of the newest marks, exactly and just outside.
    for (std::size_t i = reference.size() - 200; i < reference.size(); ++i) {
      const Mark& m = reference[i];
      const float xs[] = {m.x, m.x + m.width, std::nextafter(m.x, -kInf),
                          std::nextafter(m.x + m.width, kInf)};
      const float ys[] = {m.y, m.y + m.height, std::nextafter(m.y, -kInf),
                          std::nextafter(m.y + m.height, kInf)};
      for (float px : xs)
        for (float py : ys)
          ASSERT_EQ(store.Hit(px, py), LinearHit(reference, px, py)) << phase.what << " mark " << i;
    }
  }
}

TEST(MarkStoreMemory, AMillionMarksOnTheWindowStayWithinBudget) {
  std::mt19937 rng(7);
  constexpr std::size_t n = 1'000'000;
  std::vector<Mark> marks;
  marks.reserve(n);
  for (std::size_t i = 0; i < n; ++i) marks.push_back(RandomMark(rng, 0, 0, 599, 491));

  const std::size_t heapBefore = heapBytesInUse;
  MarkStore store;
  for (const Mark& m : marks) store.Add(m);
  store.Settle();
  const std::size_t heapUsed = heapBytesInUse - heapBefore;
  EXPECT_GE(heapUsed, n * sizeof(Mark)) << "the measure must see the marks themselves";
  EXPECT_LE(heapUsed / n, 64u);
}

}  // namespace
}  // namespace pinwell::marks
