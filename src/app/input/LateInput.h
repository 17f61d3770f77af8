#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pinwell::app {

// Tells whether a pointer event may have waited behind a handler that kept
// the event loop from running (a network exchange, a connect, an error box).
// Only such an event needs the pointer's position of the moment it is
// processed from the window system; for any other, the event's own position
// is that same number, and asking would cost a round trip for nothing. Where
// there is no X server to ask, nothing is ever late.
class LateInput {
 public:
  // How marks are asked for and collected, by ticket, as WindowSystem.h does.
  struct Marks {
    std::function<std::optional<unsigned>()> send;               // none: no mark to be had
    std::function<std::optional<std::uint32_t>(unsigned)> time;  // none: on its way
    std::function<void(unsigned)> drop;
  };

  // The X server's marks.
  LateInput();
  explicit LateInput(Marks marks);
  ~LateInput();

  LateInput(const LateInput&) = delete;
  LateInput& operator=(const LateInput&) = delete;

  // A handler that may have blocked has just returned.
  void HandlerReturned();
  // Whether an event stamped with the server time `time` may have waited.
  bool MayHaveWaited(std::uint64_t time);

 private:
  Marks marks_;
  // The mark of the last handler while it is on its way; an earlier one is
  // dropped, as the later mark covers all it would.
  std::optional<unsigned> onItsWay_;
  std::optional<std::uint32_t> lastMark_;
};

}  // namespace pinwell::app
