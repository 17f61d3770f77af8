#pragma once

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QPoint>

class QWindow;

namespace pinwell::app {

// What only the X server can say exactly, asked directly where Qt answers in
// rounded or filtered form. Under any other platform (Wayland, offscreen)
// these answer nothing, and the callers fall back on what Qt reports.

// The pointer's position now, in device pixels: relative to the window's
// client area and to the screen. Qt's QCursor::pos() answers in whole logical
// units, already rounded, which loses the half units of a display scale of 2.
// Blocks for one round trip to the X server.
struct PointerPixels {
  QPoint inWindow;
  QPoint onScreen;
};
std::optional<PointerPixels> QueryPointer(const QWindow& window);

// How often QueryPointer has been called in this process, answered or not:
// what tests read to see which presses cost a round trip.
int QueryPointerCalls();

// Asks the X server, without waiting, to send the window an input mark: an
// event that reaches this program after every input event the server made
// before it. False where there is no X server.
bool SendInputMark(const QWindow& window);

// The server time of an input mark, when a native event (as a
// QAbstractNativeEventFilter receives it) is one for this window.
std::optional<std::uint32_t> InputMarkTime(const QByteArray& eventType, const void* message,
                                           const QWindow& window);

// Whether a native event (as a QAbstractNativeEventFilter receives it) is the
// window manager's close request, WM_DELETE_WINDOW, for this window.
bool IsCloseRequest(const QByteArray& eventType, const void* message, const QWindow& window);

}  // namespace pinwell::app
