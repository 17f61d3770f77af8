#include "app/X11.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
// xcb's XKB header names a field `explicit`, a word C++ reserves, as Qt's
// own keyboard code meets it too.
#define explicit explicit_  // NOLINT
#include <xcb/xkb.h>
#undef explicit

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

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

// The lookup of the server's clock among the SYNC counters, once asked for.
std::optional<xcb_sync_list_system_counters_cookie_t> clockLookup;

void StartClockLookup(xcb_connection_t* connection) {
  if (clockLookup) return;
  const xcb_query_extension_reply_t* sync = xcb_get_extension_data(connection, &xcb_sync_id);
  if (sync != nullptr && sync->present != 0)
    clockLookup = xcb_sync_list_system_counters(connection);
}

// The server's clock as a SYNC counter. Found once.
std::optional<xcb_sync_counter_t> ServerTimeCounter(xcb_connection_t* connection) {
  static const std::optional<xcb_sync_counter_t> counter =
      [connection]() -> std::optional<xcb_sync_counter_t> {
    StartClockLookup(connection);
    if (!clockLookup) return std::nullopt;
    ReplyPtr<xcb_sync_list_system_counters_reply_t> reply(
        xcb_sync_list_system_counters_reply(connection, *clockLookup, nullptr), &std::free);
    if (!reply) return std::nullopt;
    // Each counter: its id (4 bytes), resolution (8), the length of its name
    // (2) and the name, padded to a multiple of 4 bytes. Read by hand: xcb's
    // iterator steps over the padding wrongly and finds the names shifted.
    const char* at = reinterpret_cast<const char*>(reply.get() + 1);
    const char* const end = at + std::size_t{reply->length} * 4;
    for (std::uint32_t i = 0; i < reply->counters_len && end - at >= 14; ++i) {
      std::uint32_t id = 0;
      std::uint16_t length = 0;
      std::memcpy(&id, at, sizeof id);
      std::memcpy(&length, at + 12, sizeof length);
      if (end - at - 14 < length) break;
      if (std::string_view(at + 14, length) == "SERVERTIME") return id;
      at += (14 + length + 3) & ~std::size_t{3};
    }
    return std::nullopt;
  }();
  return counter;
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

void PrepareInputMarks() {
  // Without waiting: the answer is in by the first mark.
  if (xcb_connection_t* connection = Connection()) StartClockLookup(connection);
}

std::optional<unsigned> SendInputMark() {
  xcb_connection_t* connection = Connection();
  if (connection == nullptr) return std::nullopt;
  const std::optional<xcb_sync_counter_t> clock = ServerTimeCounter(connection);
  if (!clock) return std::nullopt;
  return xcb_sync_query_counter(connection, *clock).sequence;
}

std::optional<std::uint32_t> InputMarkTime(unsigned ticket) {
  xcb_connection_t* connection = Connection();
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (connection == nullptr || xcb_poll_for_reply(connection, ticket, &reply, &error) == 0)
    return std::nullopt;
  std::free(error);
  const ReplyPtr<xcb_sync_query_counter_reply_t> counter(
      static_cast<xcb_sync_query_counter_reply_t*>(reply), &std::free);
  // Server times are the low 32 bits of the counter.
  if (!counter) return std::nullopt;
  return counter->counter_value.lo;
}

void DropInputMark(unsigned ticket) {
  if (xcb_connection_t* connection = Connection()) xcb_discard_reply(connection, ticket);
}

void NarrowKeyboardStateEvents() {
  xcb_connection_t* connection = Connection();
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
