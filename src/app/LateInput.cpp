#include "app/LateInput.h"

#include <QCoreApplication>
#include <QWindow>

#include "app/X11.h"

namespace pinwell::app {

LateInput::LateInput(const QWindow& window)
    : window_(&window), sendMark_([&window] { return SendInputMark(window); }) {
  QCoreApplication::instance()->installNativeEventFilter(this);
}

LateInput::LateInput(std::function<bool()> sendMark) : sendMark_(std::move(sendMark)) {}

LateInput::~LateInput() {
  if (window_ != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void LateInput::HandlerReturned() {
  if (sendMark_()) ++marksOnTheirWay_;
}

void LateInput::MarkSeen(std::uint32_t time) {
  if (marksOnTheirWay_ > 0) --marksOnTheirWay_;
  lastMark_ = time;
}

bool LateInput::MayHaveWaited(std::uint64_t time) const {
  if (marksOnTheirWay_ > 0) return true;
  if (!lastMark_) return false;
  // Server times are milliseconds that wrap around after 49.7 days; the
  // difference of the two, read as signed, orders them across the wrap. The
  // same millisecond counts as before the mark.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - *lastMark_) <= 0;
}

bool LateInput::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/) {
  if (const std::optional<std::uint32_t> time = InputMarkTime(eventType, message, *window_)) {
    MarkSeen(*time);
  }
  return false;
}

}  // namespace pinwell::app
