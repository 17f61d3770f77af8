#include "app/x11/UnitSizeKeeper.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/x11/WindowSystem.h"
#include "app/x11/Xcb.h"

namespace pinwell::app {
namespace {

// WM_NORMAL_HINTS as ICCCM lays it out: 18 cardinals, the first the flags.
constexpr std::size_t kSizeHintsLength = 18;
constexpr std::uint32_t kUserSize = 1U << 1;
constexpr std::uint32_t kMinimumSize = 1U << 4;
constexpr std::uint32_t kMaximumSize = 1U << 5;
constexpr std::uint32_t kResizeIncrement = 1U << 6;
constexpr std::size_t kSizeField = 3;
constexpr std::size_t kMinimumField = 5;
constexpr std::size_t kMaximumField = 7;

// Far below a pixel, far above the rounding error of a size times or over a
// scale.
constexpr qreal kPixelTolerance = 1e-6;

// The device pixels for a length in units: as many as cover it, rounded up,
// unless Qt would take that many as one unit more. Qt reads a window of P
// pixels as P / scale units rounded half up, so at 1.6 the 876 pixels that
// cover 547 units read as 548, and 875 (546.875 units) read as 547. A
// product or quotient that misses a boundary only by the error of the
// arithmetic is taken as on it.
std::uint32_t PixelsForUnits(qreal units, qreal scale) {
  const qreal covering = std::ceil(units * scale - kPixelTolerance);
  const bool readAsOneMore = covering / scale >= units + 0.5 - kPixelTolerance;
  return static_cast<std::uint32_t>(readAsOneMore ? covering - 1 : covering);
}

void SetSize(std::uint32_t* fields, QSizeF units, qreal scale) {
  fields[0] = PixelsForUnits(units.width(), scale);
  fields[1] = PixelsForUnits(units.height(), scale);
}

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
std::optional<QSize> RequestClientSize(const QWindow& window, QSizeF units) {
  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const qreal scale = window.devicePixelRatio();
  std::array<std::uint32_t, kSizeHintsLength> fields{};
  SetSize(&fields[kSizeField], units, scale);

  const xcb::Reply<xcb_get_property_reply_t> hints(
      xcb_get_property_reply(connection,
                             xcb_get_property(connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS,
                                              XCB_ATOM_WM_SIZE_HINTS, 0, kSizeHintsLength),
                             nullptr));
  if (hints && hints->format == 32 &&
      xcb_get_property_value_length(hints.get()) == static_cast<int>(sizeof(fields))) {
    std::array<std::uint32_t, kSizeHintsLength> old{};
    std::memcpy(old.data(), xcb_get_property_value(hints.get()), sizeof(old));
    std::copy(old.begin() + kMinimumField, old.end(), fields.begin() + kMinimumField);
    fields[0] = (old[0] & ~kResizeIncrement) | kUserSize;
    if (fields[0] & kMinimumSize) SetSize(&fields[kMinimumField], window.minimumSize(), scale);
    if (fields[0] & kMaximumSize) SetSize(&fields[kMaximumField], window.maximumSize(), scale);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, kSizeHintsLength, fields.data());
  }
  xcb_configure_window(connection, id, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       &fields[kSizeField]);
  xcb_flush(connection);
  return QSize(static_cast<int>(fields[kSizeField]), static_cast<int>(fields[kSizeField + 1]));
}

}  // namespace

UnitSizeKeeper::UnitSizeKeeper(QWidget* window, QSize units)
    : QObject(window), window_(window), units_(units) {
  QWindow* handle = window->windowHandle();
  Q_ASSERT(handle != nullptr);
  scale_ = handle->devicePixelRatio();
  connect(handle, &QWindow::screenChanged, this, &UnitSizeKeeper::ScaleChanged);
  window->installEventFilter(this);
}

bool UnitSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
  // The show event comes before the window is mapped and Qt has told the
  // window manager its size: fit it once that is done.
  if (watched == window_ && event->type() == QEvent::Show && !shown_) {
    shown_ = true;
    QMetaObject::invokeMethod(this, &UnitSizeKeeper::Fit, Qt::QueuedConnection);
  }
  return false;
}

void UnitSizeKeeper::ScaleChanged() {
  const qreal scale = window_->windowHandle()->devicePixelRatio();
  if (scale == scale_) return;
  // The window still has the pixels of the old scale. Unless they are the
  // ones asked for (which may cover a fraction of a unit more), the user
  // gave the window its size, and that is its size in units now.
  const std::optional<QRect> area = ClientAreaPixels(*window_->windowHandle());
  if (area && area->size() != requested_) units_ = QSizeF(area->size()) / scale_;
  scale_ = scale;
  // Qt has yet to tell the window its size at the new scale; fit after that.
  if (shown_) QMetaObject::invokeMethod(this, &UnitSizeKeeper::Fit, Qt::QueuedConnection);
}

void UnitSizeKeeper::Fit() {
  // A maximized or full-screen window has the size the window manager gives it.
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  // Asked even where the window has these pixels already: a window manager
  // may still be about to cut them down to Qt's resize step.
  requested_ = RequestClientSize(*window_->windowHandle(), units_).value_or(QSize());
}

}  // namespace pinwell::app
