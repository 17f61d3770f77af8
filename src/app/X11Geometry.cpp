#include "app/X11Geometry.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QGuiApplication>
#include <QWindow>

namespace pinwell::app {
namespace {

xcb_connection_t* X11Connection() {
  const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 != nullptr ? x11->connection() : nullptr;
}

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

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

}  // namespace

std::optional<QRect> ClientAreaPixels(const QWindow& window) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const std::unique_ptr<xcb_get_geometry_reply_t, FreeReply> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!geometry) return std::nullopt;
  const std::unique_ptr<xcb_translate_coordinates_reply_t, FreeReply> origin(
      xcb_translate_coordinates_reply(
          connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::optional<QSize> RequestClientSize(const QWindow& window, QSizeF units) {
  xcb_connection_t* connection = X11Connection();
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const qreal scale = window.devicePixelRatio();
  std::array<std::uint32_t, kSizeHintsLength> fields{};
  SetSize(&fields[kSizeField], units, scale);

  const std::unique_ptr<xcb_get_property_reply_t, FreeReply> hints(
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

}  // namespace pinwell::app
