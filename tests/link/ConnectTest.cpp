// The connect attempt against a real loopback peer: the checks and their
// order, the life of the I/O handler, the connected test, and the host text
// rule with a stand-in resolver.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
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
  // The client is gone: the server sees the end of the stream and no byte before it.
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

TEST_F(LinkTest, UnreadBytesKeepAClosedConnectionConnectedUntilRead) {
  Connect();
  IOHandler* io = HandlerOf(client_);
  const IOHandlerTestPeer seen(*io);
  server_.Send("1 2\n");
  server_.Close();
  AwaitServerThenClient();

  EXPECT_THROW(client_.Connect(), AlreadyConnected);  // takes the bytes
  ASSERT_TRUE(test::WaitUntilReadable(seen.NativeSocket()));
  EXPECT_THROW(client_.Connect(), AlreadyConnected);  // meets the close
  EXPECT_TRUE(seen.ClosedGracefully());
  EXPECT_FALSE(seen.SocketOpen());

  // A complete pending line is still returned after the close...
  EXPECT_EQ(io->ReadLn(), u"1 2");
  // ...and once nothing is pending, the next press connects anew on the same handler.
  server_.Accept();
  client_.Connect();
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(HandlerOf(client_), io);
  EXPECT_EQ(seen.State(), ConnectionState::Connected);
  EXPECT_EQ(server_.AcceptedCount(), 2u);
}

class ServerCloseTest : public LinkTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ServerCloseTest, IsNoticedByTheNextConnectWhichReconnectsOnTheSameHandler) {
  const bool reset = GetParam();
  Connect();
  IOHandler* io = HandlerOf(client_);
  const IOHandlerTestPeer seen(*io);
  reset ? server_.Reset() : server_.Close();
  AwaitServerThenClient();

  server_.Accept();
  client_.Connect();
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(HandlerOf(client_), io);
  EXPECT_EQ(seen.State(), ConnectionState::Connected);
  EXPECT_TRUE(seen.SocketOpen());
  EXPECT_EQ(seen.PendingSize(), 0u);
  EXPECT_EQ(server_.AcceptedCount(), 2u);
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
  // The handler stays; the connected test before the check still noticed the close.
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
