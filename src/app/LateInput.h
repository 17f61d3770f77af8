#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <QAbstractNativeEventFilter>

class QWindow;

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
// for an input mark (X11.h). The server reports the mark in order with its
// input and stamps it with the same clock as the input, so an event whose
// server time is no later than the mark's may have been made before the
// handler returned, and one made afterwards carries a later time. Until the
// mark has come back, every event counts as possibly late. Where there is no
// X server to ask, nothing is ever late here.
class LateInput : public QAbstractNativeEventFilter {
 public:
  // Sends the X server's input marks for `window`, which must outlive this.
  explicit LateInput(const QWindow& window);
  // Sends marks through `sendMark` (true: one is on its way); MarkSeen
  // reports them back. For tests.
  explicit LateInput(std::function<bool()> sendMark);
  ~LateInput() override;

  LateInput(const LateInput&) = delete;
  LateInput& operator=(const LateInput&) = delete;

  // A handler that may have blocked has just returned.
  void HandlerReturned();
  // A mark stamped with the server time `time` has arrived.
  void MarkSeen(std::uint32_t time);
  // Whether an event stamped with the server time `time` may have waited.
  bool MayHaveWaited(std::uint64_t time) const;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  const QWindow* window_ = nullptr;  // whose marks the native events carry
  std::function<bool()> sendMark_;
  int marksOnTheirWay_ = 0;
  std::optional<std::uint32_t> lastMark_;
};

}  // namespace pinwell::app
