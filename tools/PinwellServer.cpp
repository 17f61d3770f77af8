// pinwell-server: the reference server for trying Pinwell, and the scripted
// peer of its tests and demonstrations. See --help.

#include <signal.h>

#include <exception>
#include <iostream>
#include <string_view>
#include <vector>

#include "ReplyModes.h"
#include "ServerLoop.h"
#include "ServerOptions.h"

namespace {

// Exit statuses, as --help lists them.
constexpr int kExitCannotServe = 1;
constexpr int kExitBadArguments = 2;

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
    options = ParseOptions(std::vector<std::string_view>(argv + 1, argv + argc));
  } catch (const UsageError& error) {
    std::cerr << "pinwell-server: " << error.what() << "\nTry 'pinwell-server --help'.\n";
    return kExitBadArguments;
  }
  if (options.showHelp) {
    std::cout << UsageText();
    return 0;
  }

  try {
    // Signals first, so a stop request that comes right after the
    // listening line is never lost.
    const pinwell::link::UniqueFd stopSignals = WatchStopSignals();
    const Listener listener = OpenListener(options);
    // Flushed at once: a script or test waits for this line to learn the port.
    std::cout << "pinwell-server: listening on " << listener.address << " port " << listener.port
              << ", mode " << options.mode->name << std::endl;
    Serve(listener, stopSignals, options);
  } catch (const std::exception& error) {
    std::cerr << "pinwell-server: " << error.what() << "\n";
    return kExitCannotServe;
  }
  return 0;
}
