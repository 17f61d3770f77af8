// The pending input: lines taken from the front, the search for the line
// feed resumed where it stopped.
#include <gtest/gtest.h>

#include <string>

#include "link/PendingInput.h"

namespace pinwell::link {
namespace {

TEST(PendingInput, ResumesTheSearchWhereItStopped) {
  PendingInput input;
  input.Append("ab");
  EXPECT_EQ(input.FindLineFeed(), std::nullopt);
  EXPECT_EQ(input.Searched(), 2u);
  input.Append("c");
  EXPECT_EQ(input.FindLineFeed(), std::nullopt);
  EXPECT_EQ(input.Searched(), 3u);
  input.Append("\nrest");
  EXPECT_EQ(input.FindLineFeed(), 3u);
  input.Consume(4);
  EXPECT_EQ(input.View(), "rest");
  EXPECT_EQ(input.Searched(), 0u);  // the rest has not been searched yet
}

TEST(PendingInput, KeepsBytesInOrderAcrossTakesAndAppends) {
  // Many lines arriving in odd pieces, taken one at a time while more
  // arrive: every line comes out whole and in order.
  std::string expected;
  for (int i = 0; i < 2000; ++i) expected += "line " + std::to_string(i) + "\n";
  PendingInput input;
  std::string taken;
  std::size_t fed = 0;
  std::size_t piece = 1;
  while (taken.size() < expected.size()) {
    if (fed < expected.size()) {
      const std::size_t size = std::min(piece, expected.size() - fed);
      input.Append(std::string_view(expected).substr(fed, size));
      fed += size;
      piece = piece % 37 + 1;
    }
    while (const auto lineFeed = input.FindLineFeed()) {
      taken += input.View().substr(0, *lineFeed + 1);
      input.Consume(*lineFeed + 1);
    }
    ASSERT_EQ(input.View(), std::string_view(expected).substr(taken.size(), fed - taken.size()));
  }
  EXPECT_EQ(taken, expected);
  EXPECT_TRUE(input.Empty());
}

}  // namespace
}  // namespace pinwell::link
