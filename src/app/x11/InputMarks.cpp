#include <xcb/sync.h>
#include <xcb/xcbext.h>

#include <cstring>
#include <string_view>

#include "app/x11/WindowSystem.h"
#include "app/x11/Xcb.h"

namespace pinwell::app {
namespace {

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
    const xcb::Reply<xcb_sync_list_system_counters_reply_t> reply(
        xcb_sync_list_system_counters_reply(connection, *clockLookup, nullptr));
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

}  // namespace

void PrepareInputMarks() {
  // Without waiting: the answer is in by the first mark.
  if (xcb_connection_t* connection = xcb::Connection()) StartClockLookup(connection);
}

std::optional<unsigned> SendInputMark() {
  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return std::nullopt;
  const std::optional<xcb_sync_counter_t> clock = ServerTimeCounter(connection);
  if (!clock) return std::nullopt;
  return xcb_sync_query_counter(connection, *clock).sequence;
}

std::optional<std::uint32_t> InputMarkTime(unsigned ticket) {
  xcb_connection_t* connection = xcb::Connection();
  void* reply = nullptr;
  xcb_generic_error_t* error = nullptr;
  if (connection == nullptr || xcb_poll_for_reply(connection, ticket, &reply, &error) == 0)
    return std::nullopt;
  const xcb::Reply<xcb_generic_error_t> refused(error);
  const xcb::Reply<xcb_sync_query_counter_reply_t> counter(
      static_cast<xcb_sync_query_counter_reply_t*>(reply));
  // Server times are the low 32 bits of the counter.
  if (!counter) return std::nullopt;
  return counter->counter_value.lo;
}

void DropInputMark(unsigned ticket) {
  if (xcb_connection_t* connection = xcb::Connection()) xcb_discard_reply(connection, ticket);
}

}  // namespace pinwell::app
