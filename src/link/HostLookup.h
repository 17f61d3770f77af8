#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/AddressRule.h"

namespace pinwell::link {

// What a name lookup gave: status 0 with the addresses in the resolver's
// order, or a getaddrinfo status (EAI_*) with, for EAI_SYSTEM, the errno
// saved right after the call.
struct Resolution {
  int status = 0;
  int savedErrno = 0;
  std::vector<Ipv4Address> addresses;
};

// Looks up IPv4 stream addresses for an ASCII host name. Blocking. The seam
// through which tests stand in for the system's resolver.
using Resolver = std::function<Resolution(const std::string& asciiName)>;

// getaddrinfo for AF_INET / SOCK_STREAM. Blocks for as long as the system's
// resolver takes; never throws for a lookup failure (that is in the result).
Resolution ResolveWithSystem(const std::string& asciiName);

// The name the resolver is asked for: the host text itself when it is ASCII,
// else its IDNA ASCII form. Nothing when the text cannot be a host name at
// all (a NUL, which would cut the name short, a broken surrogate, or a name
// IDNA rejects).
std::optional<std::string> AsciiHostName(std::u16string_view host);

// The server's address for a host text: a dotted address as it stands,
// "localhost" in any case as 127.0.0.1, anything else from the resolver,
// asked anew on every call, first address only. Blocks while the resolver
// works. Throws SocketError (kWsaHostNotFound, "Host not found.", when there
// is no address, else the resolver's number).
Ipv4Address FindServerAddress(std::u16string_view host, const Resolver& resolver);

}  // namespace pinwell::link
