// pinwell-server: the reference server for trying Pinwell, and the scripted
// peer of its tests and demonstrations. See --help.

#include <signal.h>

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "reply_modes.h"
#include "server_loop.h"
#include "server_options.h"

namespace {

// Exit statuses, as --help lists them.
constexpr int exit_cannot_serve = 1;
constexpr int exit_bad_arguments = 2;

}  // namespace

int main(int argc, char** argv) {
  using namespace pinwell::server;

  // The log is only a view of the service: once its reader goes away (a pipe
  // into `head`, a closed terminal), a write to it must fail, not end the
  // server. The failed stream then drops every later log line, and serving
  // goes on. Sends pass MSG_NOSIGNAL as well, so a client gone away is
  // covered even where this is undone.
  ::signal(SIGPIPE, SIG_IGN);

  ServerOptions options;
  try {
    options = parse_options(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "pinwell-server: " << error.what() << "\nTry 'pinwell-server --help'.\n";
    return exit_bad_arguments;
  }
  if (options.show_help) {
    std::cout << usage_text();
    return 0;
  }

  try {
    // Signals first, so a stop request that comes right after the
    // listening line is never lost.
    const UniqueFd stop_signals = watch_stop_signals();
    const Listener listener = open_listener(options);
    // Flushed at once: a script or test waits for this line to learn the port.
    std::cout << "pinwell-server: listening on " << listener.address << " port " << listener.port
              << ", mode " << options.mode->name << std::endl;
    serve(listener, stop_signals, options);
  } catch (const std::exception& error) {
    std::cerr << "pinwell-server: " << error.what() << "\n";
    return exit_cannot_serve;
  }
  return 0;
}
