#pragma once

// The command line of pinwell-server.

#include <netinet/in.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/LineProtocol.h"

namespace pinwell::server {

struct Mode;

// A command line the server refuses; its message says what is wrong.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ServerOptions {
  std::string addressText = "127.0.0.1";
  in_addr address{htonl(INADDR_LOOPBACK)};     // addressText, numeric
  std::uint16_t port = protocol::kServerPort;  // 0 lets the system pick a free port
  const Mode* mode = nullptr;                  // never null after ParseOptions
  std::vector<std::string> replies;            // the texts of mode "fixed", without line ends
  bool verbose = false;
  bool showHelp = false;
};

// Reads the arguments after the program name. Throws UsageError on anything
// it cannot take as meant: unknown options, a missing value, a bad address
// or port, an unknown mode, --reply with a mode other than "fixed", "fixed"
// without --reply, a reply text holding a line end, or a third positional
// argument. Nothing is looked up on the network: "localhost" is taken as
// 127.0.0.1 by name, everything else must be a numeric IPv4 address.
ServerOptions ParseOptions(const std::vector<std::string_view>& arguments);

// The --help text, modes included.
std::string UsageText();

}  // namespace pinwell::server
