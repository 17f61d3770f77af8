#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pinwell::link {

// An IPv4 address as its four bytes, most significant first.
using Ipv4Address = std::array<std::uint8_t, 4>;

// Reads a host text as a dotted IPv4 address, or gives nothing when the text
// is not one (it then goes to the resolver). Four fields cut at dots; one dot
// after the fourth field is tolerated. Each field, with blanks and control
// characters around it removed, is a whole number 0..255: optional sign, then
// decimal digits or hexadecimal digits after "$", "x" or "0x". Leading zeros
// stay decimal, which is why the C library's inet_aton (octal for them) cannot
// stand in: "010.0.0.1" must reach 10.0.0.1.
// Pure: no resolver, no allocation, never throws.
std::optional<Ipv4Address> ParseDottedAddress(std::u16string_view host) noexcept;

// True for "localhost" in any mix of ASCII letter case, and nothing else
// (no trimming: " localhost" is a name for the resolver).
bool IsLocalhostName(std::u16string_view host) noexcept;

}  // namespace pinwell::link
