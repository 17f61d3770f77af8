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
