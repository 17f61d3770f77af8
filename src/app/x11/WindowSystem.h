#pragma once

#include <cstdint>
#include <optional>

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;
class QWindow;

namespace pinwell::app {

// What only the window system can say exactly, asked directly where Qt
// answers in rounded or filtered form, and the keepers that hold the window
// to its size in units and to its close requests. Only the X server is asked
// today; under any other platform (Wayland, offscreen), or in a build
// without X11, every query answers nothing, the keepers do nothing, and the
// callers fall back on what Qt reports.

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

// The window's client area as the X server has it, in device pixels: its
// position on the screen and its size. Qt answers in window units rounded to
// whole numbers, which at a fractional display scale loses the part of a
// unit the area really has. Blocks for two round trips.
std::optional<QRect> ClientAreaPixels(const QWindow& window);

// An input mark: the X server's time when it takes the request, on the clock
// it stamps input events with (the SYNC extension's SERVERTIME counter).
// Asked for without waiting; the request goes out with the next flush Qt
// makes. The answer is a reply, not an event, so Qt's event reader keeps it
// for whoever asks and wakes no event loop with it.
//
// PrepareInputMarks starts, without waiting, the lookup the first mark needs.
// SendInputMark answers the ticket to collect the mark with, or nothing where
// the server has no such counter. InputMarkTime answers the mark's time once
// its reply has been read, without waiting (nothing while it is on its way,
// or if the server refused it). Each ticket is collected once, or dropped.
void PrepareInputMarks();
std::optional<unsigned> SendInputMark();
std::optional<std::uint32_t> InputMarkTime(unsigned ticket);
void DropInputMark(unsigned ticket);

// Qt asks the X keyboard extension for every change of the keyboard's state,
// the pointer buttons' included, so each press and each release would wake
// its event loop once more, for an event Qt reads only the modifiers and the
// layout group from. Narrows that subscription to those parts; key events,
// modifiers and layout changes arrive as before. Nothing where the server
// lacks the extension. Blocks for one round trip, once.
void NarrowKeyboardStateEvents();

// Keeps `window`, a top-level widget that has its platform window, at
// `units`, its client area in window units, on every monitor and at every
// display scale; and keeps a close request that a modal box made Qt drop,
// to close the window once the box is gone. Both are owned by the window.
void InstallWindowKeepers(QWidget& window, QSize units);

}  // namespace pinwell::app
