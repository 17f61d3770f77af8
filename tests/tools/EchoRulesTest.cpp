// The request rules of mode echo, checked in-process: which requests count
// as a coordinate pair, and how much of any other request comes back.

#include <gtest/gtest.h>

#include <string>

#include "ReplyModes.h"

namespace pinwell::server {
namespace {

struct PairCase {
  std::string_view request;
  bool isPair;
};

TEST(EchoRules, RecognisesTheClientsNumberTextsJoinedByOneBlank) {
  const PairCase cases[] = {
      {"100 200", true},    {"-5 -7", true},     {"+5 7", true},
      {"100.5 7", true},    {"1e2 3E+1", true},  // exponents, either case, signed
      {".5 5.", true},                           // a digit on one side of the point is enough
      {"100,5 200", false},                      // only "." separates decimals
      {"100  200", false},                       // two blanks
      {" 100 200", false},  {"100 200 ", false}, {"100 200 300", false},
      {"100\t200", false},  {"100", false},      {"", false},
      {". 5", false},       {"1e 2", false},  // an exponent needs digits
      {"- 5", false},       {"1x 2", false},
  };
  for (const PairCase& c : cases)
    EXPECT_EQ(IsCoordinatePair(c.request), c.isPair) << "request \"" << c.request << "\"";
}

TEST(EchoRules, CutsOnlyRequestsThatAreNotPairs) {
  const std::string longOther(1000, 'a');
  EXPECT_EQ(EchoText(longOther, "0"), "0" + longOther.substr(0, kMaxEchoedOtherBytes));

  // A pair is the pressed point: cutting it would move the mark.
  const std::string longPair = std::string(400, '1') + " " + std::string(400, '2');
  EXPECT_EQ(EchoText(longPair, "x"), "x" + longPair);
}

}  // namespace
}  // namespace pinwell::server
