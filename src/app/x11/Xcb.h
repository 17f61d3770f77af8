#pragma once

// The plumbing this folder's xcb calls share; nothing outside it includes
// this header.

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace pinwell::app::xcb {

// The application's connection to the X server, or null on another
// platform. Asked once: finding it costs more than the rest of a pointer
// event's routing, and a process has one application and one platform.
xcb_connection_t* Connection();

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// A reply or an error as xcb hands it over, to be freed by its owner.
template <typename T>
using Reply = std::unique_ptr<T, FreeReply>;

}  // namespace pinwell::app::xcb
