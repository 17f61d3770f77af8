#include "app/x11/WindowSystem.h"

// xcb's XKB header names a field `explicit`, a word C++ reserves, as Qt's
// own keyboard code meets it too.
#define explicit explicit_  // NOLINT
#include <xcb/xkb.h>
#undef explicit

#include <QWindow>

#include "app/x11/Xcb.h"

namespace pinwell::app {
namespace {

int queryPointerCalls = 0;

}  // namespace

int QueryPointerCalls() {
  return queryPointerCalls;
}

std::optional<PointerPixels> QueryPointer(const QWindow& window) {
  ++queryPointerCalls;
  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return std::nullopt;
  const xcb::Reply<xcb_query_pointer_reply_t> reply(xcb_query_pointer_reply(
      connection, xcb_query_pointer(connection, static_cast<xcb_window_t>(window.winId())),
      nullptr));
  // On another screen of the display the window-relative position is not given.
  if (!reply || !reply->same_screen) return std::nullopt;
  return PointerPixels{{reply->win_x, reply->win_y}, {reply->root_x, reply->root_y}};
}

std::optional<QRect> ClientAreaPixels(const QWindow& window) {
  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return std::nullopt;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb::Reply<xcb_get_geometry_reply_t> geometry(
      xcb_get_geometry_reply(connection, xcb_get_geometry(connection, id), nullptr));
  if (!geometry) return std::nullopt;
  const xcb::Reply<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(
      connection, xcb_translate_coordinates(connection, id, geometry->root, 0, 0), nullptr));
  if (!origin) return std::nullopt;
  return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

void NarrowKeyboardStateEvents() {
  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return;
  const xcb_query_extension_reply_t* keyboard = xcb_get_extension_data(connection, &xcb_xkb_id);
  if (keyboard == nullptr || keyboard->present == 0) return;
  // The state notifications only, each sent when a part Qt reads changes: the
  // modifiers' base, latched and locked parts and the group's, and the
  // effective ones they make. Other kinds of notification stay as Qt chose.
  xcb_xkb_select_events_details_t details{};
  details.affectState = 0x3fff;  // every part of the state
  details.stateDetails = XCB_XKB_STATE_PART_MODIFIER_STATE | XCB_XKB_STATE_PART_MODIFIER_BASE |
                         XCB_XKB_STATE_PART_MODIFIER_LATCH | XCB_XKB_STATE_PART_MODIFIER_LOCK |
                         XCB_XKB_STATE_PART_GROUP_STATE | XCB_XKB_STATE_PART_GROUP_BASE |
                         XCB_XKB_STATE_PART_GROUP_LATCH | XCB_XKB_STATE_PART_GROUP_LOCK;
  xcb_xkb_select_events_aux(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_EVENT_TYPE_STATE_NOTIFY,
                            /*clear=*/0, /*selectAll=*/0,
                            /*affectMap=*/0, /*map=*/0, &details);
}

}  // namespace pinwell::app
