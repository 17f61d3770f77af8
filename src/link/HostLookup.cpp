#include "link/HostLookup.h"

#include <arpa/inet.h>
#include <dlfcn.h>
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

// libidn2, loaded the first time a host name is not ASCII: nearly every name
// typed is, and linked, the library with libunistring behind it would be
// loaded and bound at every start, before the window is up. Null when it
// cannot be loaded; such a name is then not found.
struct Idn2 {
  decltype(&idn2_to_ascii_4z) toAscii;
  decltype(&idn2_free) free;
};

const Idn2* LoadIdn2() {
  static const Idn2* const loaded = []() -> const Idn2* {
    // Kept for the rest of the process, as a library linked at start would be.
    void* library = dlopen("libidn2.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) return nullptr;
    static const Idn2 functions{
        reinterpret_cast<decltype(&idn2_to_ascii_4z)>(dlsym(library, "idn2_to_ascii_4z")),
        reinterpret_cast<decltype(&idn2_free)>(dlsym(library, "idn2_free"))};
    if (functions.toAscii == nullptr || functions.free == nullptr) return nullptr;
    return &functions;
  }();
  return loaded;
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
  const Idn2* idn2 = LoadIdn2();
  if (idn2 == nullptr) return std::nullopt;
  char* ascii = nullptr;
  if (idn2->toAscii(reinterpret_cast<const std::uint32_t*>(codePoints->c_str()), &ascii,
                    IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL) != IDN2_OK) {
    return std::nullopt;
  }
  std::string name(ascii);
  idn2->free(ascii);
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
