#include "app/input/LateInput.h"

#include <utility>

#include "app/x11/WindowSystem.h"

namespace pinwell::app {

LateInput::LateInput()
    : LateInput(Marks{.send = SendInputMark, .time = InputMarkTime, .drop = DropInputMark}) {
  PrepareInputMarks();
}

LateInput::LateInput(Marks marks) : marks_(std::move(marks)) {}

LateInput::~LateInput() {
  if (onItsWay_) marks_.drop(*onItsWay_);
}

// The program itself cannot tell which input was made while it was busy. Qt
// reads window system events into queues of its own before delivering them,
// and its event dispatcher says it is about to block before every pass, even
// with input still waiting, so "until the loop goes idle" ends too early.
// The X server can tell: once a handler has returned, the program asks it
// for an input mark, the server's time when it takes the request, on the
// clock it stamps its input with. An event whose server time is no later
// than the mark's may have been made before the handler returned, and one
// made afterwards carries a later time. Until the mark has come back, every
// event counts as possibly late.
void LateInput::HandlerReturned() {
  if (onItsWay_) marks_.drop(*onItsWay_);
  onItsWay_ = marks_.send();
}

bool LateInput::MayHaveWaited(std::uint64_t time) {
  if (onItsWay_) {
    const std::optional<std::uint32_t> mark = marks_.time(*onItsWay_);
    if (!mark) return true;
    onItsWay_.reset();
    lastMark_ = mark;
  }
  if (!lastMark_) return false;
  // Server times are milliseconds that wrap around after 49.7 days; the
  // difference of the two, read as signed, orders them across the wrap. The
  // same millisecond counts as before the mark.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - *lastMark_) <= 0;
}

}  // namespace pinwell::app
