// Thousands of presses in a row through the real window against the
// reference server: every request is answered, every mark is stored where
// the reply puts it, in the size its flag asks for.
#define QTEST_QPA_MOUSE_HANDLING
#include <signal.h>

#include "IOHandlerTestPeer.h"
#include "ServerHarness.h"
#include "WindowFixture.h"

namespace pinwell {
namespace {

using test::ServerProcess;
using test::WindowTest;

class ManyPressesTest : public WindowTest {};

TEST_F(ManyPressesTest, ThousandsOfPressesAreAllAnsweredAndStored) {
  ServerProcess server({"--mode", "echo"});
  ASSERT_TRUE(server.Listening()) << "the reference server did not start";
  ConnectTo(server.Port());
  ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();

  // The echo server places each mark at its own press, reaching right and
  // down from there. Pressing from the bottom right towards the top left
  // keeps every later press off the earlier marks.
  constexpr int kColumns = 60;
  constexpr int kRows = 50;
  constexpr int kStep = 9;
  const float sizes[] = {20, 1, 50};  // the server's flags cycle 1, 0, x
  std::size_t press = 0;
  for (int row = kRows - 1; row >= 0; --row) {
    for (int column = kColumns - 1; column >= 0; --column, ++press) {
      const QPoint at{5 + column * kStep, 5 + row * kStep};
      Press(at);
      ASSERT_TRUE(errors_.isEmpty())
          << "press " << press << ": " << errors_.join(u'|').toStdString();
      ASSERT_EQ(window_->Marks().Size(), press + 1) << "press " << press;
      const marks::Mark m = window_->Marks()[press];
      ASSERT_EQ(m.x, at.x());
      ASSERT_EQ(m.y, at.y());
      ASSERT_EQ(m.width, sizes[press % 3]);
      ASSERT_EQ(m.height, sizes[press % 3]);
    }
  }
  EXPECT_EQ(window_->Marks().Size(), std::size_t{kColumns} * kRows);
  EXPECT_EQ(test::IOHandlerTestPeer(window_->IdTCPClient1.Socket()).PendingSize(), 0u);
  const test::ExitReport ending = server.StopWith(SIGTERM);
  EXPECT_TRUE(ending.exited);
  EXPECT_EQ(ending.exitCode, 0);
}

}  // namespace
}  // namespace pinwell
