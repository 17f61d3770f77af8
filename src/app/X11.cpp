#include "app/X11.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

#include <QGuiApplication>
#include <QWindow>

namespace pinwell::app {
namespace {

// The application's connection to the X server, or null on another
// platform. Asked once: finding it costs more than the rest of a pointer
// event's routing, and a process has one application and one platform.
xcb_connection_t* Connection() {
  static xcb_connection_t* const connection = [] {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
  }();
  return connection;
}

template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name, std::size_t length) {
  ReplyPtr<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(
          connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(length), name),
          nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The property whose (empty) change makes the input mark. Asked once.
xcb_atom_t InputMarkAtom(xcb_connection_t* connection) {
  static const xcb_atom_t atom = InternAtom(connection, "_PINWELL_INPUT_MARK", 19);
  return atom;
}

int queryPointerCalls = 0;

}  // namespace

int QueryPointerCalls() {
  return queryPointerCalls;
}

std::optional<PointerPixels> QueryPointer(const QWindow& window) {
  ++queryPointerCalls;
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  ReplyPtr<xcb_query_pointer_reply_t> reply(
      xcb_query_pointer_reply(
          connection, xcb_query_pointer(connection, static_cast<xcb_window_t>(window.winId())),
          nullptr),
      &std::free);
  // On another screen of the display the window-relative position is not given.
  if (!reply || !reply->same_screen) return std::nullopt;
  return PointerPixels{{reply->win_x, reply->win_y}, {reply->root_x, reply->root_y}};
}

bool SendInputMark(const QWindow& window) {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return false;
  // Appending nothing changes no value, but the server still reports the
  // change, stamped with its own time, in order with the input it reports.
  // Not flushed here: Qt sends the request with the repaint that follows the
  // handler, and until the mark is back events only count as late.
  xcb_change_property(connection, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window.winId()),
                      InputMarkAtom(connection), XCB_ATOM_INTEGER, 32, 0, nullptr);
  return true;
}

std::optional<std::uint32_t> InputMarkTime(const QByteArray& eventType, const void* message,
                                           const QWindow& window) {
  if (eventType != "xcb_generic_event_t") return std::nullopt;
  const auto* generic = static_cast<const xcb_generic_event_t*>(message);
  if ((generic->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return std::nullopt;
  const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
  xcb_connection_t* connection = Connection();
  if (connection == nullptr || notify->window != static_cast<xcb_window_t>(window.winId()) ||
      notify->atom != InputMarkAtom(connection))
    return std::nullopt;
  return notify->time;
}

bool IsCloseRequest(const QByteArray& eventType, const void* message, const QWindow& window) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(message);
  if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->window != static_cast<xcb_window_t>(window.winId()) || client->format != 32)
    return false;

  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return false;
  static const xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS", 12);
  static const xcb_atom_t deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW", 16);
  return client->type == protocols && client->data.data32[0] == deleteWindow;
}

}  // namespace pinwell::app
