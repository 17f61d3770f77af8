// Which pointer events may have waited behind a blocking handler, told by the
// window system's input marks: a table of what happens and what is asked.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/LateInput.h"

namespace pinwell {
namespace {

struct Step {
  enum Kind { kHandlerReturned, kMarkSeen, kAsk } kind;
  std::uint32_t time = 0;
  bool mayHaveWaited = false;  // kAsk: the answer expected
};

struct LateCase {
  const char* name;
  bool markable;  // a window system that sends marks
  std::vector<Step> steps;
};

constexpr std::uint32_t kBeforeWrap = 0xFFFFFFF0u;

TEST(LateInputTest, EventsUpToTheMarkOfTheLastHandlerMayHaveWaited) {
  using S = Step;
  const LateCase cases[] = {
      {"no handler has run", true, {{S::kAsk, 100, false}}},
      {"a mark on its way: every event may have waited",
       true,
       {{S::kHandlerReturned}, {S::kAsk, 100, true}, {S::kAsk, 99999, true}}},
      {"up to the mark's own millisecond, and not after",
       true,
       {{S::kHandlerReturned},
        {S::kMarkSeen, 500},
        {S::kAsk, 499, true},
        {S::kAsk, 500, true},
        {S::kAsk, 501, false}}},
      {"two handlers: late until both marks are back",
       true,
       {{S::kHandlerReturned},
        {S::kHandlerReturned},
        {S::kMarkSeen, 500},
        {S::kAsk, 600, true},
        {S::kMarkSeen, 700},
        {S::kAsk, 650, true},
        {S::kAsk, 701, false}}},
      {"across the wrap of the server's clock",
       true,
       {{S::kHandlerReturned},
        {S::kMarkSeen, kBeforeWrap},
        {S::kAsk, kBeforeWrap - 1, true},
        {S::kAsk, 5, false}}},
      {"no window system to mark: nothing is late",
       false,
       {{S::kHandlerReturned}, {S::kAsk, 1, false}}},
  };
  for (const LateCase& c : cases) {
    SCOPED_TRACE(c.name);
    app::LateInput late([markable = c.markable] { return markable; });
    for (const Step& step : c.steps) {
      switch (step.kind) {
        case S::kHandlerReturned:
          late.HandlerReturned();
          break;
        case S::kMarkSeen:
          late.MarkSeen(step.time);
          break;
        case S::kAsk:
          EXPECT_EQ(late.MayHaveWaited(step.time), step.mayHaveWaited) << "at " << step.time;
          break;
      }
    }
  }
}

}  // namespace
}  // namespace pinwell
