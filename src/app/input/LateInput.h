#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pinwell::app {

// Tells whether a pointer event may have waited behind a handler that kept
// the event loop from running (a network exchange, a connect, an error box).
// Only such an event needs the pointer's position of the moment it is
// processed from the window system; for any other, the event's own position
// is that same number, and asking would cost a round trip for nothing.
//
// The program itself cannot tell which input was made while it was busy. Qt
// reads window system events into queues of its own before delivering them,
// and its event dispatcher says it is about to block before every pass, even
// with input still waiting, so "until the loop goes idle" ends too early.
// The X server can tell: once a handler has returned, the program asks it
// for an input mark (WindowSystem.h), the server's time when it takes the request, on
// the clock it stamps its input with. An event whose server time is no later
// than the mark's may have been made before the handler returned, and one
// made afterwards carries a later time. Until the mark has come back, every
// event counts as possibly late. Where there is no X server to ask, nothing
// is ever late here.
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
