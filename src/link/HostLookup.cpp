#include "link/HostLookup.h"

#include <arpa/inet.h>
#include <idn2.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <memory>

#include "link/ErrorNumbers.h"
#include "link/LinkError.h"
#include "text/CodePoint.h"

namespace pinwell::link {
namespace {

bool IsAscii(std::u16string_view text) noexcept {
  for (char16_t c : text) {
    if (c > 0x7F) return false;
  }
  return true;
}

// Code points for the IDNA conversion; nothing for a broken surrogate pair.
std::optional<std::u32string> DecodeCodePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::optional<char32_t> codePoint = text::ReadCodePoint(text, i);
    if (!codePoint) return std::nullopt;
    out += *codePoint;
  }
  return out;
}

}  // namespace

Resolution ResolveWithSystem(const std::string& asciiName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  Resolution result;
  result.status = getaddrinfo(asciiName.c_str(), nullptr, &hints, &found);
  if (result.status != 0) {
    result.savedErrno = errno;
    return result;
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> owner(found, &freeaddrinfo);
  for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
    const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    const std::uint32_t hostOrder = ntohl(in->sin_addr.s_addr);
    result.addresses.push_back(
        {static_cast<std::uint8_t>(hostOrder >> 24), static_cast<std::uint8_t>(hostOrder >> 16),
         static_cast<std::uint8_t>(hostOrder >> 8), static_cast<std::uint8_t>(hostOrder)});
  }
  return result;
}

std::optional<std::string> AsciiHostName(std::u16string_view host) {
  if (host.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  // ASCII names go as typed, blanks and all; only a name with other
  // characters needs its ASCII-compatible form.
  if (IsAscii(host)) return std::string(host.begin(), host.end());
  const auto codePoints = DecodeCodePoints(host);
  if (!codePoints) return std::nullopt;
  char* ascii = nullptr;
  if (idn2_to_ascii_4z(reinterpret_cast<const std::uint32_t*>(codePoints->c_str()), &ascii,
                       IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return std::nullopt;
  }
  std::string name(ascii);
  idn2_free(ascii);
  return name;
}

Ipv4Address FindServerAddress(std::u16string_view host, const Resolver& resolver) {
  if (const auto address = ParseDottedAddress(host)) return *address;
  if (IsLocalhostName(host)) return {127, 0, 0, 1};
  const auto name = AsciiHostName(host);
  if (!name) throw SocketError(kWsaHostNotFound);
  const Resolution found = resolver(*name);
  if (found.status != 0) throw SocketError(SocketErrorFromResolver(found.status, found.savedErrno));
  if (found.addresses.empty()) throw SocketError(kWsaHostNotFound);
  return found.addresses.front();
}

}  // namespace pinwell::link
