/*
 * Reads a host text as a dotted IPv4 address and tests it for the localhost name, both over UTF-16
 * views without allocating. Each field cut at a dot goes through ReadByteField, which trims it,
 * reads a sign, then a base prefix, then digits; the first field that fails rejects the whole
 * text.
 */
#include "link/AddressRule.h"

namespace pinwell::link {
namespace {

// Space and everything below it, DEL, and the C1 controls 0x80..0x9F are trimmed.
bool IsBlankOrControl(char16_t c) noexcept {
  return c <= u' ' || (c >= 0x7F && c <= 0x9F);
}

// Letters are read in either case; a digit at or above the base gives -1, so in base 10 the letter
// 'a' is rejected.
int DigitValue(char16_t c, int base) noexcept {
  int value = -1;
  if (c >= u'0' && c <= u'9')
    value = c - u'0';
  else if (c >= u'a' && c <= u'f')
    value = c - u'a' + 10;
  else if (c >= u'A' && c <= u'F')
    value = c - u'A' + 10;
  return value < base ? value : -1;
}

std::optional<std::uint8_t> ReadByteField(std::u16string_view field) noexcept {
  while (!field.empty() && IsBlankOrControl(field.front())) field.remove_prefix(1);
  while (!field.empty() && IsBlankOrControl(field.back())) field.remove_suffix(1);

  bool negative = false;
  if (!field.empty() && (field.front() == u'+' || field.front() == u'-')) {
    negative = field.front() == u'-';
    field.remove_prefix(1);
  }
  int base = 10;
  // '$', 'x' or 'X' switches to hex first and "0x" is checked next, so "0" or "012" stay decimal,
  // and a bare "0x" leaves an empty field that is rejected below.
  if (!field.empty() && (field.front() == u'$' || field.front() == u'x' || field.front() == u'X')) {
    base = 16;
    field.remove_prefix(1);
  } else if (field.size() >= 2 && field[0] == u'0' && (field[1] == u'x' || field[1] == u'X')) {
    base = 16;
    field.remove_prefix(2);
  }
  if (field.empty()) return std::nullopt;

  // Saturate just above the byte range: every further digit keeps the value
  // out of range, and no digit count can overflow the int.
  int value = 0;
  for (char16_t c : field) {
    const int digit = DigitValue(c, base);
    if (digit < 0) return std::nullopt;
    // Example: "0x1F" gives 1*16+15 = 31; "300" reaches 300, is pinned at 256 and rejected.
    value = value * base + digit;
    if (value > 255) value = 256;
  }
  // "-0" is zero; any other negative number is out of range.
  if (value > 255 || (negative && value != 0)) return std::nullopt;
  return static_cast<std::uint8_t>(value);
}

}  // namespace

std::optional<Ipv4Address> ParseDottedAddress(std::u16string_view host) noexcept {
  Ipv4Address address{};
  std::size_t fieldStart = 0;
  for (std::size_t i = 0; i < address.size(); ++i) {
    const std::size_t dot = host.find(u'.', fieldStart);
    const bool last = i + 1 == address.size();
    // Example: "1.2.3" fails at its third field, which needs a dot after it; "1.2.3.4." passes,
    // and "1.2.3.4.5" fails just below.
    if (!last && dot == std::u16string_view::npos) return std::nullopt;
    const std::size_t fieldEnd = dot == std::u16string_view::npos ? host.size() : dot;
    const auto value = ReadByteField(host.substr(fieldStart, fieldEnd - fieldStart));
    if (!value) return std::nullopt;
    address[i] = *value;
    // After the fourth field only a single closing dot may follow.
    if (last && dot != std::u16string_view::npos && dot + 1 != host.size()) return std::nullopt;
    fieldStart = fieldEnd + 1;
  }
  return address;
}

bool IsLocalhostName(std::u16string_view host) noexcept {
  constexpr std::u16string_view kLocalhost = u"localhost";
  // Only ASCII A..Z are folded, so no other case mapping can make a match.
  if (host.size() != kLocalhost.size()) return false;
  for (std::size_t i = 0; i < host.size(); ++i) {
    char16_t c = host[i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kLocalhost[i]) return false;
  }
  return true;
}

}  // namespace pinwell::link
