// The line protocol's pieces, each against a table: the request line a press
// makes, the cut of a reply line into its flag and fields, the size a flag
// gives a mark.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "protocol/LineProtocol.h"

namespace pinwell::protocol {
namespace {

TEST(LineProtocol, RequestLineIsTheTwoNumberTextsJoinedByOneBlank) {
  const struct {
    float x;
    float y;
    char16_t separator;
    std::u16string_view line;
  } cases[] = {
      {100, 200, u'.', u"100 200"},
      {0, -7, u'.', u"0 -7"},
      {100.5f, 7, u',', u"100,5 7"},  // the locale's separator, whatever it is
  };
  for (const auto& c : cases) EXPECT_EQ(RequestLine(c.x, c.y, {c.separator}), c.line);
}

struct CutCase {
  std::u16string_view reply;
  std::u16string_view flag;
  std::u16string_view x;
  std::u16string_view y;
};

TEST(LineProtocol, ReplyIsCutIntoFlagAndFields) {
  const CutCase cases[] = {
      {u"1100 200", u"1", u"100", u"200"},
      {u"0100.5 7", u"0", u"100.5", u"7"},
      {u"01e2 3e1", u"0", u"1e2", u"3e1"},
      {u"x100 200", u"x", u"100", u"200"},
      {u" 100 200", u" ", u"100", u"200"},  // a reply without a flag loses a character to it
      {u"1100  200", u"1", u"100", u" 200"},
      {u"1100 200 ", u"1", u"100", u"200 "},
      {u"1-5 -7", u"1", u"-5", u"-7"},
      {u"1 100 200", u"1", u"", u"100 200"},  // the blank right after the flag ends an empty x
      {u"1100", u"1", u"", u"100"},           // no blank: no x, the rest is y
      {u"1", u"1", u"", u""},
      {u"", u"", u"", u""},
      {u"1100 200 300", u"1", u"100", u"200 300"},
      {u"1100,5 200", u"1", u"100,5", u"200"},
      {u"11E39 5", u"1", u"1E39", u"5"},
      {u"1-1E600 5", u"1", u"-1E600", u"5"},
      {u"x12\r 5", u"x", u"12\r", u"5"},  // a CR inside the line is just a character
      {std::u16string_view(u"x12\0"
                           u"34 5",
                           8),
       u"x",
       std::u16string_view(u"12\0"
                           u"34",
                           5),
       u"5"},
      {u"\uFFFD1 2", u"\uFFFD", u"1", u"2"},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.reply));
    const ReplyFields fields = CutReply(c.reply);
    EXPECT_EQ(fields.flag, c.flag);
    EXPECT_EQ(fields.x, c.x);
    EXPECT_EQ(fields.y, c.y);
  }
}

TEST(LineProtocol, OnlyTheFlagsOneAndZeroSizeTheMark) {
  const struct {
    std::u16string_view flag;
    std::optional<float> side;  // none: the mark keeps its default size
  } cases[] = {
      {u"1", 20},
      {u"0", 1},
      {u"x", std::nullopt},
      {u"", std::nullopt},
      {u" ", std::nullopt},
      {u"\uFFFD", std::nullopt},
      {u"10", std::nullopt},  // the flag must be exactly "1" or "0"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.flag));
    const std::optional<MarkSize> size = MarkSizeForFlag(c.flag);
    ASSERT_EQ(size.has_value(), c.side.has_value());
    if (!size) continue;
    EXPECT_EQ(size->width, *c.side);
    EXPECT_EQ(size->height, *c.side);
  }
}

}  // namespace
}  // namespace pinwell::protocol
