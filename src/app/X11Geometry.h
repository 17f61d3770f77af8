#pragma once

#include <optional>

#include <QRect>
#include <QSize>
#include <QSizeF>

class QWindow;

namespace pinwell::app {

// The window's client area as the X server has it, in device pixels. Qt
// answers in window units rounded to whole numbers, which at a fractional
// display scale loses the part of a unit the area really has. Under any other
// platform these answer nothing or do nothing.

// The client area's position on the screen (relative to the root window) and
// its size. Blocks for two round trips to the X server.
std::optional<QRect> ClientAreaPixels(const QWindow& window);

// Asks for the client area that Qt reads as exactly `units` at the window's
// display scale: each side in the whole device pixels that cover it, or one
// fewer where Qt would read those as a unit more. Qt tells the window
// manager to resize the window only in steps of the scale rounded to whole
// pixels, from a base of 0, and its size limits in pixels of the scale it was
// at when it last told: a window manager would cut an odd size down to the
// step below, or keep a limit from another monitor. So the step is dropped
// and the limits are given anew at this scale first. Returns the pixels asked
// for at once; they arrive as a resize of the window. Under another platform
// it asks nothing and returns nothing.
std::optional<QSize> RequestClientSize(const QWindow& window, QSizeF units);

}  // namespace pinwell::app
