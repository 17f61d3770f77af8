// The connect attempt against a real loopback peer: the checks and their
// order, the life of the I/O handler, the connected test, and the host text
// rule with a stand-in resolver.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "LinkFixture.h"

namespace pinwell::link {
namespace {

using test::ExpectFailure;
using test::HandlerOf;
using test::IOHandlerTestPeer;
using test::LinkTest;
using test::Printable;
using test::SocketText;

TEST_F(LinkTest, ConnectOpensAConnectionAndSendsNothing) {
  {
    TIdTCPClient fresh;
    fresh.Host = u"127.0.0.1";
    fresh.Port = server_.Port();
    fresh.ReadTimeout = 1234;
    EXPECT_EQ(HandlerOf(fresh), nullptr);
    EXPECT_THROW(fresh.Socket(), NotConnected);

    server_.Accept();
    fresh.Connect();
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();

    const IOHandlerTestPeer io(fresh.Socket());
    EXPECT_EQ(io.State(), ConnectionState::Connected);
    EXPECT_TRUE(io.SocketOpen());
    EXPECT_FALSE(io.ClosedGracefully());
    EXPECT_EQ(io.PendingSize(), 0u);
    EXPECT_EQ(io.Host(), u"127.0.0.1");
    EXPECT_EQ(io.Port(), server_.Port());
    EXPECT_EQ(io.ReadTimeout(), 1234);
  }
  // The client is gone: the server sees the end of the stream and no byte
  // before it.
  server_.AwaitEndOfStream();
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_TRUE(server_.EndOfStreamSeen());
  EXPECT_EQ(server_.Received(), "");
}

TEST_F(LinkTest, ConnectWhileConnectedFailsFirstAndLeavesTheConnectionAlone) {
  Connect();
  IOHandler* io = HandlerOf(client_);
  const IOHandlerTestPeer seen(*io);
  const int socket = seen.NativeSocket();

  client_.Host = u"";  // the connected check comes before the host check
  ExpectFailure<AlreadyConnected>([&] { client_.Connect(); }, "Already connected.");
  EXPECT_EQ(HandlerOf(client_), io);
  // The peer reads the handler's socket afresh, and the connect between may
  // have replaced it; cppcheck takes the two reads for one value.
  // cppcheck-suppress knownConditionTrueFalse
  EXPECT_EQ(seen.NativeSocket(), socket);
  EXPECT_EQ(seen.State(), ConnectionState::Connected);
  EXPECT_EQ(client_.Host, u"");
}

TEST_F(LinkTest, ConnectMovesArrivedBytesIntoThePendingInputUnread) {
  Connect();
  server_.Send("12 34\r\n");
  AwaitServerThenClient();

  EXPECT_THROW(client_.Connect(), AlreadyConnected);
  EXPECT_EQ(Peer().PendingBytes(), "12 34\r\n");
  EXPECT_EQ(client_.Socket().ReadLn(), u"12 34");
}

// A fixture for the presses that must connect anew.
class ReconnectTest : public LinkTest {
 protected:
  // Presses the button and expects a new connection on the same handler,
  // with nothing of the old one pending.
  void ExpectConnectsAnew() {
    IOHandler* io = HandlerOf(client_);
    server_.Accept();
    client_.Connect();
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
    EXPECT_EQ(HandlerOf(client_), io);
    const IOHandlerTestPeer seen(*io);
    EXPECT_EQ(seen.State(), ConnectionState::Connected);
    EXPECT_TRUE(seen.SocketOpen());
    EXPECT_EQ(seen.PendingSize(), 0u);
    EXPECT_EQ(server_.AcceptedCount(), 2u);
  }
};

// How the server ends a connection after sending bytes the client has not
// read, and whether a read meets that end before the button is pressed.
struct UnreadCase {
  const char* name;
  std::string bytes;
  bool reset;            // RST instead of the orderly close
  std::string readText;  // empty: no read before the button; else the read's failure
};

void PrintTo(const UnreadCase& c, std::ostream* os) {
  *os << c.name;
}

class UnreadBytesTest : public ReconnectTest, public ::testing::WithParamInterface<UnreadCase> {};

// Unread bytes hold the connection while it is open; once its end has been
// seen, no read can return them any more (a send fails first), so the next
// press connects anew on the same handler.
TEST_P(UnreadBytesTest, HoldTheConnectionOnlyUntilItsEndIsSeen) {
  const UnreadCase& c = GetParam();
  Connect();
  IOHandler* io = HandlerOf(client_);
  const IOHandlerTestPeer seen(*io);
  server_.Send(c.bytes);
  AwaitServerThenClient();
  ExpectFailure<AlreadyConnected>([&] { client_.Connect(); }, "Already connected.");
  EXPECT_EQ(seen.PendingBytes(), c.bytes);
  EXPECT_EQ(seen.State(), ConnectionState::Connected);

  c.reset ? server_.Reset() : server_.Close();
  AwaitServerThenClient();
  if (!c.readText.empty()) {
    ExpectFailure<LinkError>([&] { io->ReadLn(); }, c.readText);
    EXPECT_EQ(seen.PendingBytes(), c.bytes);
  }
  ExpectConnectsAnew();
}

INSTANTIATE_TEST_SUITE_P(
    ServerEnds, UnreadBytesTest,
    ::testing::Values(UnreadCase{"TwoLinesThenClose", "1 2\n3 4\r\n", false, ""},
                      UnreadCase{"PartialLineThenClose", "12", false, ""},
                      UnreadCase{"PartialLineThenCloseSeenByARead", "12", false,
                                 "Connection Closed Gracefully."},
                      UnreadCase{"PartialLineThenReset", "12", true, ""},
                      UnreadCase{"PartialLineThenResetSeenByARead", "12", true,
                                 SocketText(10054, "Connection reset by peer.")}),
    [](const auto& info) { return std::string(info.param.name); });

// Lines and the close can arrive together, before anything has looked at the
// socket. One receive returns the lines and not the close behind them, so the
// first press keeps the connection and the lines stay readable; the next
// look meets the close, and the press after it connects anew.
TEST_F(ReconnectTest, LinesArrivingWithTheCloseStayReadable) {
  Connect();
  server_.Send("1 2\n3 4\r\n");
  server_.Close();
  AwaitServerThenClient();
  ExpectFailure<AlreadyConnected>([&] { client_.Connect(); }, "Already connected.");
  EXPECT_EQ(Peer().PendingBytes(), "1 2\n3 4\r\n");
  EXPECT_EQ(client_.Socket().ReadLn(), u"1 2");
  ExpectConnectsAnew();
}

// A first pending line longer than a reply may be can never be read, nor
// anything behind it: the next press connects anew, whether the server keeps
// the connection open or has closed it.
struct OverlongCase {
  const char* name;
  std::string bytes;
  bool close;
};

void PrintTo(const OverlongCase& c, std::ostream* os) {
  *os << c.name;
}

class OverlongLineTest : public ReconnectTest,
                         public ::testing::WithParamInterface<OverlongCase> {};

TEST_P(OverlongLineTest, LetsTheNextConnectStartOver) {
  const OverlongCase& c = GetParam();
  Connect();
  IOHandler* io = HandlerOf(client_);
  server_.Send(c.bytes);
  if (c.close) server_.Close();
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  // Until then every read fails at once and keeps the bytes.
  for (int press = 0; press < 2; ++press)
    ExpectFailure<MaxLineLengthExceeded>([&] { io->ReadLn(); }, "Max line length exceeded.");

  // The old connection is shut down before the new one opens.
  if (!c.close) server_.AwaitEndOfStream();
  ExpectConnectsAnew();
}

INSTANTIATE_TEST_SUITE_P(
    ServerKeepsOrCloses, OverlongLineTest,
    ::testing::Values(
        OverlongCase{"TooLongBeforeItsLineFeed", std::string(kMaxLineLength + 1, 'x') + "\n",
                     false},
        OverlongCase{"TooLongWithoutALineFeed", std::string(kMaxLineLength + 1, 'x'), false},
        OverlongCase{"TooLongThenClose", std::string(kMaxLineLength + 1, 'x') + "\n1 2\n", true}),
    [](const auto& info) { return std::string(info.param.name); });

class ServerCloseTest : public ReconnectTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerCloseTest, IsNoticedByTheNextConnectWhichReconnectsOnTheSameHandler) {
  const bool reset = GetParam();
  Connect();
  reset ? server_.Reset() : server_.Close();
  AwaitServerThenClient();
  ExpectConnectsAnew();
}

INSTANTIATE_TEST_SUITE_P(EndOfStreamOrReset, ServerCloseTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Reset" : "EndOfStream"; });

TEST_F(LinkTest, ReconnectClosesTheOldSocketBeforeOpeningTheNewOne) {
  Connect();
  server_.ShutdownSending();
  AwaitServerThenClient();
  // Runs on the old connection: it only ends when the client closes its side.
  server_.AwaitEndOfStream();
  server_.Accept();
  client_.Connect();
  EXPECT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(server_.AcceptedCount(), 2u);
}

TEST_F(LinkTest, EmptyHostFailsWithoutCreatingOrReleasingTheHandler) {
  client_.Host = u"";
  ExpectFailure<HostRequired>([&] { client_.Connect(); }, "A Host is required");
  EXPECT_EQ(HandlerOf(client_), nullptr);

  client_.Host = u"127.0.0.1";
  Connect();
  IOHandler* io = HandlerOf(client_);
  const IOHandlerTestPeer seen(*io);
  server_.Close();
  AwaitServerThenClient();
  client_.Host = u"";
  EXPECT_THROW(client_.Connect(), HostRequired);
  // The handler stays; the connected test before the check still noticed the
  // close.
  EXPECT_EQ(HandlerOf(client_), io);
  EXPECT_TRUE(seen.ClosedGracefully());
  EXPECT_FALSE(seen.SocketOpen());
}

TEST_F(LinkTest, AFailedAttemptLeavesNoHandlerBeforeAndAfterASuccessfulOne) {
  test::RefusingPort refusing;
  auto expectRefused = [&] {
    client_.Port = refusing.Port();
    ExpectFailure<SocketError>([&] { client_.Connect(); },
                               SocketText(10061, "Connection refused."));
    EXPECT_EQ(HandlerOf(client_), nullptr);
  };

  expectRefused();

  client_.Port = server_.Port();
  Connect();
  server_.Close();
  AwaitServerThenClient();
  expectRefused();
  ExpectFailure<NotConnected>([&] { client_.Socket(); }, "Not connected.");
}

TEST_F(LinkTest, TimedConnectGivesUpWhenNothingAnswers) {
  // A listener that never accepts: once its backlog is full, further
  // handshakes go unanswered.
  test::FakeServer full;
  std::vector<std::unique_ptr<TIdTCPClient>> clients;
  for (int attempt = 0; attempt < 64; ++attempt) {
    TIdTCPClient& next = *clients.emplace_back(std::make_unique<TIdTCPClient>());
    next.Host = u"127.0.0.1";
    next.Port = full.Port();
    next.ConnectTimeout = 200;
    try {
      next.Connect();
    } catch (const SocketError& e) {
      EXPECT_EQ(e.what(), SocketText(10060, "Connection timed out."));
      EXPECT_EQ(HandlerOf(next), nullptr);
      return;
    }
  }
  FAIL() << "the backlog never filled";
}

TEST_F(LinkTest, AddressesAndLocalhostConnectWithoutTheResolver) {
  // Each of these reads as 127.0.0.1; a misreading would go to the stand-in
  // resolver and fail, never to another address.
  for (const std::u16string host :
       {u"127.0.0.1", u"localhost", u"LOCALHOST", u"LocalHost", u"\t127 . 0 .0. 1 ", u"127.0.0.1.",
        u"0x7F.$0.x0.+1", u"127.-0.0.0X1"}) {
    SCOPED_TRACE(Printable(host));
    TIdTCPClient fresh;
    fresh.Host = host;
    fresh.Port = server_.Port();
    fresh.SetResolver(resolver_.Seam());
    server_.Accept();
    fresh.Connect();
    EXPECT_TRUE(server_.WaitIdle()) << server_.Failure();
  }
  EXPECT_TRUE(resolver_.asked.empty());
}

TEST_F(LinkTest, ResolverFailuresFailTheAttemptWithTheirNumber) {
  struct Case {
    Resolution answer;
    std::string text;
  };
  const Case cases[] = {
      {{EAI_NONAME, 0, {}}, SocketText(11001, "Host not found.")},
      {{EAI_AGAIN, 0, {}}, SocketText(11002, "")},
      {{EAI_FAIL, 0, {}}, SocketText(11003, "")},
      {{EAI_SYSTEM, EMFILE, {}}, SocketText(10024, "Too many open files.")},
      {{0, 0, {}}, SocketText(11001, "Host not found.")},  // a lookup with no address at all
  };
  client_.Host = u"pinwell.test";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    resolver_.answer = c.answer;
    ExpectFailure<SocketError>([&] { client_.Connect(); }, c.text);
    EXPECT_EQ(HandlerOf(client_), nullptr);
  }
  // Asked anew at every attempt, and always for the name as typed.
  EXPECT_EQ(resolver_.asked, std::vector<std::string>(std::size(cases), "pinwell.test"));
}

TEST_F(LinkTest, AnInternationalNameIsResolvedInItsAsciiForm) {
  resolver_.answer = {0, 0, {{127, 0, 0, 1}}};
  client_.Host = u"B\u00FCcher.example";
  Connect();
  EXPECT_EQ(Peer().State(), ConnectionState::Connected);
  EXPECT_EQ(resolver_.asked, std::vector<std::string>{"xn--bcher-kva.example"});
}

}  // namespace
}  // namespace pinwell::link
