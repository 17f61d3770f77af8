#pragma once

// The listening socket, the stop signals and the poll() loop that serves
// every client on the one thread.

#include <cstdint>
#include <string>

#include "ServerOptions.h"
#include "link/UniqueFd.h"

namespace pinwell::server {

struct Listener {
  link::UniqueFd socket;
  std::string address;  // as bound, numeric
  std::uint16_t port;   // as bound: the system's pick when 0 was asked for
};

// Binds and listens with SO_REUSEADDR, so a restart does not wait out the
// old connections' TIME_WAIT. Throws std::runtime_error saying what failed.
Listener OpenListener(const ServerOptions& options);

// Makes SIGINT and SIGTERM readable on the returned descriptor (a self-pipe),
// so the loop sees a stop request in its poll() without any race. Throws
// std::runtime_error when the pipe or the handlers cannot be set up.
link::UniqueFd WatchStopSignals();

// Serves clients until stopSignals becomes readable; then returns, and
// every client socket is closed. Throws std::runtime_error if poll() fails.
void Serve(const Listener& listener, const link::UniqueFd& stopSignals,
           const ServerOptions& options);

}  // namespace pinwell::server
