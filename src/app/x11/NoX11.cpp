// The window system's answers in a build without X11: there is nothing to
// ask, so every query answers nothing and the callers go by what Qt reports.

#include "app/x11/WindowSystem.h"

namespace pinwell::app {
namespace {

int queryPointerCalls = 0;

}  // namespace

std::optional<PointerPixels> QueryPointer(const QWindow& /*window*/) {
  ++queryPointerCalls;
  return std::nullopt;
}

int QueryPointerCalls() {
  return queryPointerCalls;
}

std::optional<QRect> ClientAreaPixels(const QWindow& /*window*/) {
  return std::nullopt;
}

void PrepareInputMarks() {}

std::optional<unsigned> SendInputMark() {
  return std::nullopt;
}

std::optional<std::uint32_t> InputMarkTime(unsigned /*ticket*/) {
  return std::nullopt;
}

void DropInputMark(unsigned /*ticket*/) {}

void NarrowKeyboardStateEvents() {}

void InstallWindowKeepers(QWidget& /*window*/, QSize /*units*/) {}

}  // namespace pinwell::app
