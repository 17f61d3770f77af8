// Request lines out and reply lines in over a real loopback connection: the
// bytes on the wire, how replies are cut, the length limit, and every way
// the exchange can fail.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "LinkFixture.h"
#include "SignalCounter.h"

namespace pinwell::link {
namespace {

using test::ExpectFailure;
using test::LinkTest;
using test::Printable;
using test::SocketText;

const std::string kClosedText = "Connection Closed Gracefully.";
const std::string kTooLongText = "Max line length exceeded.";

TEST_F(LinkTest, WriteLnSendsOneAsciiBytePerUnitThenCrLfInOneSegment) {
  struct Case {
    std::u16string text;
    std::string wire;
  };
  const Case cases[] = {
      {u"12 34", "12 34\r\n"},
      {u"", "\r\n"},
      {u"100 200", "100 200\r\n"},
      {u"1\u00B75 2,5", "1?5 2,5\r\n"},  // a character outside ASCII costs one '?'
      {u"\U0001F600", "??\r\n"},         // a surrogate pair costs two
      {u"\x7F\x80", "\x7F?\r\n"},
      {std::u16string(u"a\0b", 3), std::string("a\0b\r\n", 5)},
  };
  Connect();
  std::size_t total = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    server_.ReceiveBytes(total + c.wire.size());  // the server already waits for the line
    client_.Socket().WriteLn(c.text);
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
    EXPECT_EQ(server_.Received().substr(total), c.wire);
    // One send per line: with Nagle's algorithm on, a line split over two
    // sends would arrive in two pieces, the second after a delayed ack.
    EXPECT_EQ(server_.ReceivedChunks().back(), c.wire);
    total += c.wire.size();
  }
}

TEST_F(LinkTest, ReadLnCutsRepliesAtTheFirstLineFeed) {
  struct Case {
    std::string wire;
    std::u16string text;
  };
  const Case cases[] = {
      {"abc\n", u"abc"},
      {"abc\r\n", u"abc"},
      {"abc\r\r\n", u"abc\r"},  // only the CR right before the LF goes
      {"\r\n", u""},
      {"\n", u""},
      {"a\rb\n", u"a\rb"},  // a lone CR ends nothing
      {"\xC3\xA9\n", u"\uFFFD\uFFFD"},
      {"\x7F\x80\xFF\n", u"\x7F\uFFFD\uFFFD"},
      {std::string("a\0b\n", 4), std::u16string(u"a\0b", 3)},
      {"1100 200\r\n", u"1100 200"},
  };
  Connect();
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    server_.Send(c.wire);
    EXPECT_EQ(client_.Socket().ReadLn(), c.text);
    EXPECT_EQ(Peer().PendingSize(), 0u);
  }
}

struct LengthCase {
  std::size_t bytes;  // before the terminator
  const char* terminator;
  bool fits;
};

class LineLengthTest : public LinkTest, public ::testing::WithParamInterface<LengthCase> {};

TEST_P(LineLengthTest, LimitsTheBytesBeforeTheLineFeedCountingACr) {
  const LengthCase c = GetParam();
  const std::string wire = std::string(c.bytes, 'x') + c.terminator;
  Connect();
  server_.Send(wire);
  if (c.fits) {
    EXPECT_EQ(client_.Socket().ReadLn(), std::u16string(c.bytes, u'x'));
    EXPECT_EQ(Peer().PendingSize(), 0u);
    return;
  }
  // Nothing is removed, so the same line fails again, without a read.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ExpectFailure<MaxLineLengthExceeded>([&] { client_.Socket().ReadLn(); }, kTooLongText);
    EXPECT_EQ(Peer().PendingBytes(), wire);
  }
}

INSTANTIATE_TEST_SUITE_P(
    AroundTheLimit, LineLengthTest,
    ::testing::Values(LengthCase{16383, "\r\n", true}, LengthCase{16384, "\n", true},
                      LengthCase{16384, "\r\n", false}, LengthCase{16385, "\n", false}),
    [](const auto& info) {
      return std::to_string(info.param.bytes) +
             (info.param.terminator[0] == '\r' ? "BytesAndCrLf" : "BytesAndLf");
    });

TEST_F(LinkTest, ReadLnKeepsWaitingWithAFullLineAndFailsOnTheNextByte) {
  client_.ReadTimeout = 200;
  Connect();
  server_.Send(std::string(16384, 'x'));
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  // Still within the limit: the read waits for more, here until its time-out.
  ExpectFailure<SocketError>([&] { client_.Socket().ReadLn(); },
                             SocketText(10060, "Connection timed out."));
  EXPECT_EQ(Peer().PendingSize(), 16384u);

  server_.Send("x");
  AwaitServerThenClient();
  ExpectFailure<MaxLineLengthExceeded>([&] { client_.Socket().ReadLn(); }, kTooLongText);
  EXPECT_EQ(Peer().PendingSize(), 16385u);
}

TEST_F(LinkTest, PendingInputStaysBoundedWhenNoLineFeedComes) {
  const std::size_t bound = kMaxLineLength + kReceiveChunk;
  Connect();
  server_.Send(std::string(4 * bound, 'x'));
  ExpectFailure<MaxLineLengthExceeded>([&] { client_.Socket().ReadLn(); }, kTooLongText);
  const std::size_t taken = Peer().PendingSize();
  EXPECT_LE(taken, bound);
  // Every later read fails at once and takes nothing more.
  for (int press = 0; press < 4; ++press) {
    ExpectFailure<MaxLineLengthExceeded>([&] { client_.Socket().ReadLn(); }, kTooLongText);
    EXPECT_EQ(Peer().PendingSize(), taken);
  }
}

TEST_F(LinkTest, ConnectedTestTakesWaitingLinesOnlyUpToTheBound) {
  const std::size_t bound = kMaxLineLength + kReceiveChunk;
  std::string lines;
  while (lines.size() < 3 * bound) lines += "1 2\r\n";
  Connect();
  server_.Send(lines);
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  // Each press takes more of what is waiting, never past the bound.
  for (int press = 0; press < 4; ++press) {
    EXPECT_THROW(client_.Connect(), AlreadyConnected);
    EXPECT_LE(Peer().PendingSize(), bound);
  }
  EXPECT_EQ(Peer().PendingSize(), bound);
  EXPECT_EQ(Peer().PendingBytes(), lines.substr(0, bound));
}

TEST_F(LinkTest, ALineInSegmentsIsReturnedWholeAndSurplusStaysPending) {
  client_.ReadTimeout = -1;  // no limit; the close queued below bounds the wait
  Connect();
  server_.SendSegments({"12", "00 2", "00\r", "\n13"});
  server_.Close();
  EXPECT_EQ(client_.Socket().ReadLn(), u"1200 200");
  EXPECT_EQ(Peer().PendingBytes(), "13");
  // The rest never becomes a line: the close ends it, and it stays pending.
  ExpectFailure<ConnectionClosedGracefully>([&] { client_.Socket().ReadLn(); }, kClosedText);
  EXPECT_EQ(Peer().PendingBytes(), "13");
}

TEST_F(LinkTest, ExtraReplyLinesAnswerLaterRequests) {
  Connect();
  // The handler keeps its own flag: it runs on the server's thread, and the
  // fourth request is answered after the client has read its reply ahead,
  // when this body may already have returned.
  server_.ReplyToLines(
      test::FakeServer::kUntilEndOfStream, [first = true](const std::string& line) mutable {
        std::string reply = first ? "first\r\nextra\r\n" : "answer to " + line + "\r\n";
        first = false;
        return reply;
      });
  IOHandler& io = client_.Socket();
  const std::u16string expected[] = {u"first", u"extra", u"answer to 2", u"answer to 3"};
  for (int press = 0; press < 4; ++press) {
    io.WriteLn(std::u16string(1, static_cast<char16_t>(u'1' + press)));
    EXPECT_EQ(io.ReadLn(), expected[press]);
  }
}

TEST_F(LinkTest, CloseBeforeTheReplyFailsTheReadAndClosesTheSocket) {
  Connect();
  server_.ReplyToLines(1, [](const std::string&) { return std::string(); });
  server_.Close();
  IOHandler& io = client_.Socket();
  io.WriteLn(u"1 2");
  ExpectFailure<ConnectionClosedGracefully>([&] { io.ReadLn(); }, kClosedText);
  EXPECT_TRUE(Peer().ClosedGracefully());
  EXPECT_FALSE(Peer().SocketOpen());
  EXPECT_EQ(Peer().PendingSize(), 0u);
}

TEST_F(LinkTest, CloseInsideAReplyKeepsThePartialLineAndStopsSending) {
  Connect();
  server_.ReplyToLines(1, [](const std::string&) { return std::string("12"); });
  server_.ShutdownSending();   // end of stream, but still listening
  server_.AwaitEndOfStream();  // ends when the client closes its side
  IOHandler& io = client_.Socket();
  io.WriteLn(u"1 2");
  ExpectFailure<ConnectionClosedGracefully>([&] { io.ReadLn(); }, kClosedText);
  EXPECT_EQ(Peer().PendingBytes(), "12");
  ExpectFailure<ConnectionClosedGracefully>([&] { io.WriteLn(u"3 4"); }, kClosedText);
  ExpectFailure<ConnectionClosedGracefully>([&] { io.ReadLn(); }, kClosedText);
  EXPECT_EQ(Peer().PendingBytes(), "12");
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(server_.Received(), "1 2\r\n");  // nothing after the close was seen
}

TEST_F(LinkTest, CloseNotYetSeenLetsTheLineGoAndFailsTheRead) {
  Connect();
  server_.ShutdownSending();
  AwaitServerThenClient();
  IOHandler& io = client_.Socket();
  io.WriteLn(u"5 6");
  ExpectFailure<ConnectionClosedGracefully>([&] { io.ReadLn(); }, kClosedText);
  server_.ReceiveBytes(5);
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(server_.Received(), "5 6\r\n");
}

TEST_F(LinkTest, CloseRightAfterAReplyFailsTheNextExchange) {
  Connect();
  server_.ReplyToLines(1, [](const std::string& line) { return line + "\r\n"; });
  server_.Close();
  IOHandler& io = client_.Socket();
  io.WriteLn(u"1 2");
  EXPECT_EQ(io.ReadLn(), u"1 2");
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  try {
    io.WriteLn(u"3 4");
    io.ReadLn();
    ADD_FAILURE() << "a reply after the server closed";
  } catch (const LinkError& e) {
    const std::string text = e.what();
    EXPECT_TRUE(text == kClosedText || text.rfind("Socket Error # ", 0) == 0) << text;
  }
}

TEST_F(LinkTest, ResetBeforeASendFailsItWithTheSocketErrorAndNoSignal) {
  const test::SignalCounter sigpipes(SIGPIPE);
  Connect();
  server_.Reset();
  AwaitServerThenClient();
  IOHandler& io = client_.Socket();
  ExpectFailure<SocketError>([&] { io.WriteLn(u"1 2"); },
                             SocketText(10054, "Connection reset by peer."));
  // The socket stays; the next send fails again, on a connection that can no
  // longer send.
  EXPECT_TRUE(Peer().SocketOpen());
  EXPECT_FALSE(Peer().ClosedGracefully());
  ExpectFailure<SocketError>([&] { io.WriteLn(u"1 2"); },
                             SocketText(10058, "Cannot send or receive after socket is closed."));
  EXPECT_EQ(sigpipes.Count(), 0) << "a send raised SIGPIPE";
}

TEST_F(LinkTest, ResetDuringAReadFailsItWithTheSocketError) {
  Connect();
  server_.ReceiveBytes(5);
  server_.Reset();
  IOHandler& io = client_.Socket();
  io.WriteLn(u"1 2");
  ExpectFailure<SocketError>([&] { io.ReadLn(); }, SocketText(10054, "Connection reset by peer."));
  EXPECT_TRUE(Peer().SocketOpen());
  EXPECT_FALSE(Peer().ClosedGracefully());
}

}  // namespace
}  // namespace pinwell::link
