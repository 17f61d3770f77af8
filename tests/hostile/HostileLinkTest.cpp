// The link under volume and abortive closes: megabytes of reply lines for one
// request, and a reset that lands in the middle of a long send.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "HostilePeers.h"
#include "LinkFixture.h"
#include "SignalCounter.h"
#include "link/ErrorNumbers.h"

namespace pinwell::link {
namespace {

using test::ExpectFailure;
using test::FloodPeer;
using test::LinkTest;
using test::SocketText;

constexpr std::size_t kPendingBound = kMaxLineLength + kReceiveChunk;

// Line `index` of the flood: its number, then filler up to `length`
// bytes, CR LF.
std::string FloodLine(std::size_t index, std::size_t length) {
  std::string line = "line " + std::to_string(index) + " ";
  line.resize(length, static_cast<char>('a' + index % 26));
  return line + "\r\n";
}

TEST(HostileLink, MegabytesOfLinesForOneRequestComeOnePerExchangeInOrder) {
  constexpr std::size_t kLines = 1024;
  constexpr std::size_t kLength = 8 * 1024 - 2;  // 8 KiB a line with its CR LF: 8 MiB in all
  FloodPeer peer(
      [](std::size_t index) { return index < kLines ? FloodLine(index, kLength) : std::string(); });
  TIdTCPClient client;
  client.Host = u"127.0.0.1";
  client.Port = peer.Port();
  client.ReadTimeout = static_cast<int>(test::kDefaultWait.count());
  client.Connect();
  IOHandler& io = client.Socket();
  const test::IOHandlerTestPeer seen(io);

  std::size_t largestPending = 0;
  for (std::size_t exchange = 0; exchange < kLines; ++exchange) {
    io.WriteLn(u"1 1");
    const std::u16string line = io.ReadLn();
    const std::string expected = FloodLine(exchange, kLength);
    ASSERT_EQ(line, std::u16string(expected.begin(), expected.end() - 2))
        << "exchange " << exchange;
    largestPending = std::max(largestPending, seen.PendingSize());
    ASSERT_LE(seen.PendingSize(), kPendingBound);
  }
  EXPECT_TRUE(peer.WaitFinished(std::chrono::seconds(5)));
  EXPECT_EQ(seen.PendingSize(), 0u);
  EXPECT_TRUE(peer.Failure().empty()) << peer.Failure();
  RecordProperty("largest_pending_bytes", std::to_string(largestPending));
}

class HostileLinkTest : public LinkTest {};

TEST_F(HostileLinkTest, ResetInTheMiddleOfALongSendFailsItWithTheSocketErrorAndNoSignal) {
  const test::SignalCounter sigpipes(SIGPIPE);
  Connect();
  // A request far larger than the socket buffers, so the reset lands while
  // the send still waits for room.
  const std::u16string request(std::size_t{32} * 1024 * 1024, u'7');
  server_.ReceiveBytes(std::size_t{256} * 1024);
  server_.Reset();
  IOHandler& io = client_.Socket();
  try {
    io.WriteLn(request);
    ADD_FAILURE() << "the send went through a reset connection";
  } catch (const SocketError& error) {
    // The reset itself, or the refusal of the next part once it was seen.
    EXPECT_TRUE(error.Code() == kWsaConnectionReset || error.Code() == kWsaShutdown)
        << error.what();
  }
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  // A socket error leaves the connection as it was: the next send tries the
  // same socket and fails there too.
  EXPECT_TRUE(Peer().SocketOpen());
  EXPECT_FALSE(Peer().ClosedGracefully());
  ExpectFailure<SocketError>(
      [&] { io.WriteLn(u"1 2"); },
      SocketText(kWsaShutdown, "Cannot send or receive after socket is closed."));
  EXPECT_EQ(sigpipes.Count(), 0) << "a send raised SIGPIPE";
}

}  // namespace
}  // namespace pinwell::link
