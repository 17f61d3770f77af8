// The host text rule: which texts are dotted addresses, and what reaches the
// resolver. Pure functions; nothing here touches the network.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "LinkFixture.h"
#include "link/AddressRule.h"
#include "link/HostLookup.h"

namespace pinwell::link {
namespace {

using test::ExpectFailure;
using test::FakeResolver;
using test::Printable;
using test::SocketText;

struct DottedCase {
  std::u16string text;
  std::optional<Ipv4Address> address;
};

TEST(AddressRule, ReadsDottedAddressesInTheOldIntegerSyntax) {
  const DottedCase cases[] = {
      {u"127.0.0.1", Ipv4Address{127, 0, 0, 1}},
      {u"255.255.255.255", Ipv4Address{255, 255, 255, 255}},
      {u" 127.1.2.3", Ipv4Address{127, 1, 2, 3}},        // blank before the first field
      {u"1 .\t2\t. 3\r\n.4 ", Ipv4Address{1, 2, 3, 4}},  // blanks and controls around fields
      {u"\x7F"
       u"1.2.3.4\x85",
       Ipv4Address{1, 2, 3, 4}},                 // DEL and C1 controls are controls too
      {u"010.0.0.1", Ipv4Address{10, 0, 0, 1}},  // leading zeros stay decimal
      {u"0000000000000000000001.2.3.4", Ipv4Address{1, 2, 3, 4}},
      {u"1.2.3.4.", Ipv4Address{1, 2, 3, 4}},  // one closing dot
      {u"1.2.3.4 .", Ipv4Address{1, 2, 3, 4}},
      {u"$ff.x10.0X1f.0xA", Ipv4Address{255, 16, 31, 10}},  // hexadecimal, either case
      {u"+1.-0.+$0a.-0x0", Ipv4Address{1, 0, 10, 0}},       // signs; minus zero is zero
      {u"1.2.3.4..", std::nullopt},                         // more than one closing dot
      {u"1.2.3.4.5", std::nullopt},                         // a fifth field
      {u"1.2.3", std::nullopt},                             // three fields
      {u"1.2.3.", std::nullopt},                            // empty fourth field
      {u"1..3.4", std::nullopt},                            // empty field
      {u"1.2.3. \t", std::nullopt},                         // empty once trimmed
      {u"", std::nullopt},
      {u"256.0.0.1", std::nullopt},
      {u"1.2.3.$100", std::nullopt},
      {u"-1.0.0.0", std::nullopt},
      {u"99999999999999999999.0.0.1", std::nullopt},  // far out of range, no overflow
      {u"1.2.3.4:1235", std::nullopt},                // a port behind a colon
      {u"::1", std::nullopt},
      {u"::ffff:127.0.0.1", std::nullopt},
      {u"1.2.3.0x", std::nullopt},  // prefix without digits
      {u"1.2.3.$", std::nullopt},
      {u"1.2.3.+", std::nullopt},
      {u"1.2.3.--1", std::nullopt},
      {u"1.2.3.1 2", std::nullopt},  // blank inside a field
      {u"1.2.3.0o7", std::nullopt},
      {u"1.2.3.1e1", std::nullopt},
      {u"1.2.3.\uFF14", std::nullopt},  // a full-width digit is no digit
      {u"a.b.c.d", std::nullopt},
  };
  for (const DottedCase& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    EXPECT_EQ(ParseDottedAddress(c.text), c.address);
  }
}

// Where the server's address comes from, per host text: the text itself,
// 127.0.0.1 for "localhost", or the resolver, asked for which name.
TEST(HostLookup, SendsOnlyNamesToTheResolverInTheirAsciiForm) {
  struct Case {
    std::u16string host;
    std::optional<std::string> asked;    // nothing: the resolver must not be asked
    std::optional<Ipv4Address> address;  // nothing: "Host not found."
  };
  const Ipv4Address fromResolver{10, 0, 0, 7};
  const Case cases[] = {
      {u"192.0.2.1", std::nullopt, Ipv4Address{192, 0, 2, 1}},
      {u"lOcAlHoSt", std::nullopt, Ipv4Address{127, 0, 0, 1}},
      {u" localhost", " localhost", fromResolver},  // blanks and all
      {u"localhost.", "localhost.", fromResolver},
      {u"server one", "server one", fromResolver},
      {u"::1", "::1", fromResolver},
      {u"127.0.0.1:1235", "127.0.0.1:1235", fromResolver},
      {u"1.2.3.4.5", "1.2.3.4.5", fromResolver},
      {u"b\u00FCcher.example", "xn--bcher-kva.example", fromResolver},
      {u"B\u00DCCHER.example", "xn--bcher-kva.example", fromResolver},
      {u"\U0001F600.example", std::nullopt, std::nullopt},  // IDNA rejects it: no such host
      {u"\xD800.example", std::nullopt, std::nullopt},      // a broken surrogate
      {std::u16string(u"local\0host", 10), std::nullopt,
       std::nullopt},  // a NUL would cut the name short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.host));
    FakeResolver resolver;
    resolver.answer = {0, 0, {fromResolver, {10, 0, 0, 8}}};  // the first address is the one used
    if (c.address) {
      EXPECT_EQ(FindServerAddress(c.host, resolver.Seam()), *c.address);
    } else {
      ExpectFailure<SocketError>([&] { FindServerAddress(c.host, resolver.Seam()); },
                                 SocketText(11001, "Host not found."));
    }
    EXPECT_EQ(resolver.asked,
              c.asked ? std::vector<std::string>{*c.asked} : std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace pinwell::link
