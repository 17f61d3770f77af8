// Which pointer events may have waited behind a blocking handler, told by the
// window system's input marks: a table of what happens and what is asked.
// Marks come back in the order they were asked for; every one is collected or
// dropped, none left behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/input/LateInput.h"

namespace pinwell {
namespace {

struct Step {
  // kMarkSeen: the oldest mark still on its way comes back with `time`.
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
    unsigned sent = 0;
    // With the case's other records, ahead of the LateInput whose callbacks
    // use it.
    // cppcheck-suppress variableScope
    std::map<unsigned, std::optional<std::uint32_t>> server;  // ticket -> time, once back
    std::set<unsigned> done;                                  // collected or dropped
    {
      app::LateInput late(app::LateInput::Marks{
          .send = [&]() -> std::optional<unsigned> {
            if (!c.markable) return std::nullopt;
            server[++sent];
            return sent;
          },
          .time = [&](unsigned ticket) -> std::optional<std::uint32_t> {
            EXPECT_FALSE(done.contains(ticket)) << "ticket " << ticket << " used again";
            if (server.at(ticket)) done.insert(ticket);
            return server.at(ticket);
          },
          .drop =
              [&](unsigned ticket) {
                done.insert(ticket);
              }});
      for (const Step& step : c.steps) {
        switch (step.kind) {
          case S::kHandlerReturned:
            late.HandlerReturned();
            break;
          case S::kMarkSeen:
            for (auto& [ticket, time] : server) {
              if (!time) {
                time = step.time;
                break;
              }
            }
            break;
          case S::kAsk:
            EXPECT_EQ(late.MayHaveWaited(step.time), step.mayHaveWaited) << "at " << step.time;
            break;
        }
      }
    }
    EXPECT_EQ(done.size(), sent) << "marks left behind";
  }
}

}  // namespace
}  // namespace pinwell
