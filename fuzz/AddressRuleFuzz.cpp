// The host text rule: every text ends as four address bytes or as one call of
// the resolver (or, for a text no resolver could take, as "Host not found."
// without a call), and every spelling of four byte values that the dotted
// rule accepts reads back as those four bytes.
//
// Input: the first byte picks the half. Even: the rest, two bytes a UTF-16
// unit, is an arbitrary host text. Odd: the rest spells four values.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "link/AddressRule.h"
#include "link/ErrorNumbers.h"
#include "link/HostLookup.h"
#include "link/LinkError.h"

namespace pinwell::fuzz {
namespace {

using link::Ipv4Address;

[[noreturn]] void Violated(const char* property, std::u16string_view host) {
  std::fprintf(stderr, "property violated: %s\nhost units:", property);
  for (char16_t unit : host) std::fprintf(stderr, " %04X", static_cast<unsigned>(unit));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Reads the fuzz bytes from the front; runs dry as zeros.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Next() { return at_ < size_ ? data_[at_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// An address outside anything this target could reach; it is only compared.
constexpr Ipv4Address kResolvedAddress{127, 0, 0, 9};

void CheckAnyText(std::u16string_view host) {
  std::vector<std::string> asked;
  const link::Resolver stub = [&asked](const std::string& name) {
    asked.push_back(name);
    return link::Resolution{0, 0, {kResolvedAddress}};
  };
  const auto dotted = link::ParseDottedAddress(host);
  const auto name = link::AsciiHostName(host);
  try {
    const Ipv4Address found = link::FindServerAddress(host, stub);
    if (dotted) {
      if (found != *dotted || !asked.empty())
        Violated("a dotted address is taken as it stands", host);
    } else if (link::IsLocalhostName(host)) {
      if (found != Ipv4Address{127, 0, 0, 1} || !asked.empty())
        Violated("localhost is 127.0.0.1 by name", host);
    } else {
      if (asked.size() != 1 || !name || asked.front() != *name || found != kResolvedAddress)
        Violated("any other text goes to the resolver once, as its resolver name", host);
    }
  } catch (const link::SocketError& error) {
    if (dotted || name || !asked.empty() || error.Code() != link::kWsaHostNotFound)
      Violated("only a text with no resolver name fails, as host not found, unasked", host);
  }
  // A resolver name is plain ASCII without NUL: it goes to getaddrinfo as a C
  // string.
  if (name) {
    for (char c : *name) {
      if (c == '\0' || static_cast<unsigned char>(c) > 0x7F)
        Violated("the resolver name is ASCII without NUL", host);
    }
  }
}

// What may stand around a field: blanks and control characters.
constexpr char16_t kPadding[] = {u' ',    u'\t',   u'\n',   u'\r',   u'\0',
                                 u'\x1F', u'\x7F', u'\x85', u'\x9F', u'\x01'};

void AppendPadding(std::u16string& out, Bytes& in) {
  const unsigned count = in.Next() % 3;
  for (unsigned i = 0; i < count; ++i) out += kPadding[in.Next() % std::size(kPadding)];
}

void AppendHex(std::u16string& out, unsigned value, bool upper) {
  const char16_t* digits = upper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  std::u16string reversed;
  do {
    reversed += digits[value % 16];
    value /= 16;
  } while (value != 0);
  out.append(reversed.rbegin(), reversed.rend());
}

// One field spelling `value` in a form the dotted rule accepts (for a value
// up to 255), chosen by the fuzz bytes.
std::u16string SpellField(unsigned value, Bytes& in) {
  const std::uint8_t form = in.Next();
  std::u16string field;
  AppendPadding(field, in);
  // A plus sign fits any value; a minus sign only zero.
  if (form & 0x01) field += value == 0 && (form & 0x02) ? u'-' : u'+';
  const unsigned leadingZeros = (form >> 2) % 4;
  constexpr const char16_t* kHexPrefixes[] = {u"$", u"x", u"X", u"0x", u"0X"};
  const unsigned base = (form >> 4) % 7;  // 0, 1: decimal; 2..6: one of the hex prefixes
  if (base < 2) {
    field.append(leadingZeros, u'0');
    for (char c : std::to_string(value)) field += static_cast<char16_t>(c);
  } else {
    field += kHexPrefixes[base - 2];
    field.append(leadingZeros, u'0');
    AppendHex(field, value, form & 0x80);
  }
  AppendPadding(field, in);
  return field;
}

std::u16string Join(const std::vector<std::u16string>& fields, bool closingDot) {
  std::u16string host;
  for (std::size_t i = 0; i < fields.size(); ++i) host += (i > 0 ? u"." : u"") + fields[i];
  if (closingDot) host += u'.';
  return host;
}

void ExpectRefused(const std::u16string& host, const char* property) {
  if (link::ParseDottedAddress(host)) Violated(property, host);
  CheckAnyText(host);
}

void CheckSpelledAddress(Bytes& in) {
  Ipv4Address expected{};
  std::vector<std::u16string> fields;
  for (std::uint8_t& value : expected) {
    value = in.Next();
    fields.push_back(SpellField(value, in));
  }
  const std::uint8_t shape = in.Next();
  const bool closingDot = shape & 1;
  const std::u16string host = Join(fields, closingDot);
  const auto read = link::ParseDottedAddress(host);
  if (!read || *read != expected)
    Violated("a spelled dotted address reads as its four values", host);

  // Near misses of the same text are no dotted address.
  const std::size_t field = (shape >> 1) % 4;
  std::vector<std::u16string> changed = fields;
  switch ((shape >> 3) % 4) {
    case 0:
      ExpectRefused(Join(fields, true) + u'.', "only one dot may close the address");
      break;
    case 1: {
      const unsigned beyond = 256 + in.Next() * 256u + in.Next();
      changed[field] = SpellField(beyond, in);
      ExpectRefused(Join(changed, closingDot), "a field past 255 is refused");
      break;
    }
    case 2:
      changed[field] = u"-" + std::u16string(1, static_cast<char16_t>(u'1' + in.Next() % 9));
      ExpectRefused(Join(changed, closingDot), "a negative field other than zero is refused");
      break;
    case 3:
      changed.erase(changed.begin() + static_cast<std::ptrdiff_t>(field));
      ExpectRefused(Join(changed, closingDot), "three fields are no address");
      break;
  }
}

// Splits one input as described at the top of the file and checks it.
void TestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  Bytes in(data + 1, size - 1);
  if (data[0] & 1) {
    CheckSpelledAddress(in);
    return;
  }
  std::u16string host;
  while (!in.Empty()) {
    const std::uint8_t low = in.Next();
    host += static_cast<char16_t>(low | (in.Next() << 8));
  }
  CheckAnyText(host);
}

}  // namespace
}  // namespace pinwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pinwell::fuzz::TestOneInput(data, size);
  return 0;
}
