// The replies of every mode, seen by a plain client over loopback from the
// real pinwell-server binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerHarness.h"
#include "protocol/LineProtocol.h"

namespace pinwell::server {
namespace {

using test::Ending;
using test::ExitReport;
using test::kQuietWait;
using test::LoopbackClient;
using test::Received;
using test::ServerProcess;

struct Exchange {
  std::string request;  // bytes as sent, line end included
  std::string reply;    // the line expected back, line end included
};

// One server per test, one connection ready on it.
class ServerExchange : public ::testing::Test {
 protected:
  void Start(const std::vector<std::string>& arguments = {}) {
    server_ = std::make_unique<ServerProcess>(arguments);
    ASSERT_TRUE(server_->Listening());
    client_ = std::make_unique<LoopbackClient>(server_->Port());
    ASSERT_TRUE(client_->Connected());
  }

  void ExpectExchanges(const std::vector<Exchange>& exchanges) {
    for (const Exchange& exchange : exchanges) {
      ASSERT_TRUE(client_->SendBytes(exchange.request));
      const Received reply = client_->ReadLine();
      EXPECT_EQ(reply.ending, Ending::Line) << "request " << exchange.request;
      EXPECT_EQ(reply.bytes, exchange.reply) << "request " << exchange.request;
    }
  }

  void ExpectNothingMore() {
    const Received late = client_->ReadLine(kQuietWait);
    EXPECT_EQ(late.ending, Ending::Timeout);
    EXPECT_EQ(late.bytes, "");
  }

  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<LoopbackClient> client_;
};

TEST_F(ServerExchange, EchoNamesThePressedPointWithTheFlagCycling) {
  Start();
  ExpectExchanges({
      {"100 200\r\n", "1100 200\r\n"},
      {"100.5 7\n", "0100.5 7\r\n"},  // a bare LF ends a request too
      {"-5 -7\r\n", "x-5 -7\r\n"},
      {"1e2 3e1\r\n", "11e2 3e1\r\n"},  // the cycle starts over
      {"hello\r\n", "0hello\r\n"},      // not a pair: echoed after the flag
      {"\r\n", "x\r\n"},
      {"1 2\r\r\n", "11 2\r\r\n"},  // only the CR right before the LF is the line end
  });
  ExpectNothingMore();
}

TEST_F(ServerExchange, RequestSplitOverTwoSendsIsAnsweredOnceComplete) {
  Start();
  ASSERT_TRUE(client_->SendBytes("100 2"));
  ExpectNothingMore();  // no answer to half a line
  ExpectExchanges({{"00\r\n", "1100 200\r\n"}});
}

TEST_F(ServerExchange, TwoRequestsInOneSendGetTwoRepliesInOrder) {
  Start();
  ASSERT_TRUE(client_->SendBytes("1 2\r\n3 4\n"));
  EXPECT_EQ(client_->ReadLine().bytes, "11 2\r\n");
  EXPECT_EQ(client_->ReadLine().bytes, "03 4\r\n");
  ExpectNothingMore();
}

TEST_F(ServerExchange, EachClientIsServedOnItsOwnWithItsOwnCycle) {
  Start();
  ASSERT_TRUE(client_->SendBytes("5 6"));  // a half request must not hold up the other client

  LoopbackClient other(server_->Port());
  ASSERT_TRUE(other.Connected());
  ASSERT_TRUE(other.SendBytes("7 8\r\n"));
  EXPECT_EQ(other.ReadLine().bytes, "17 8\r\n");

  ExpectExchanges({{"\r\n", "15 6\r\n"}});
}

TEST_F(ServerExchange, FixedRepliesComeInTurnAndCycle) {
  Start({"--reply", "x1 2", "--reply", "0100,5 7"});
  ExpectExchanges({
      {"10 10\r\n", "x1 2\r\n"},
      {"anything\r\n", "0100,5 7\r\n"},
      {"10 10\r\n", "x1 2\r\n"},
  });

  LoopbackClient other(server_->Port());
  ASSERT_TRUE(other.SendBytes("10 10\r\n"));
  EXPECT_EQ(other.ReadLine().bytes, "x1 2\r\n") << "a new connection starts the cycle anew";
}

TEST_F(ServerExchange, DoubleAnswersTheFirstRequestWithTwoLinesOnly) {
  Start({"--mode", "double"});
  ExpectExchanges({{"10 20\r\n", "110 20\r\n"}});
  EXPECT_EQ(client_->ReadLine().bytes, "010 20\r\n");
  ExpectExchanges({{"30 40\r\n", "x30 40\r\n"}});
  ExpectNothingMore();
}

struct EndingCase {
  const char* mode;
  std::string bytesBeforeEnd;
  Ending ending;
};

TEST_F(ServerExchange, ConnectionEndingModes) {
  const EndingCase cases[] = {
      {"close-before", "", Ending::Closed},
      {"close-mid", "1100", Ending::Closed},  // half of "1100 200", no line end
      {"reset", "", Ending::Reset},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.mode);
    Start({"--mode", c.mode});
    ASSERT_TRUE(client_->SendBytes("100 200\r\n"));
    const Received rest = client_->ReadToEnd();
    EXPECT_EQ(rest.ending, c.ending);
    EXPECT_EQ(rest.bytes, c.bytesBeforeEnd);
  }
}

TEST_F(ServerExchange, ReplyLineContentModes) {
  const struct {
    const char* mode;
    std::string reply;
  } cases[] = {
      {"long-line",
       std::string(protocol::kMaxLineLength + 1, '#') + "11 2\r\n"},  // one byte past the limit
      {"high-bytes",
       "\xC3"
       "1 2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    Start({"--mode", c.mode});
    ExpectExchanges({{"1 2\r\n", c.reply}});
  }
}

TEST_F(ServerExchange, SilentReadsButNeverAnswers) {
  Start({"--mode", "silent"});
  ASSERT_TRUE(client_->SendBytes("1 2\r\n3 4\r\n"));
  ExpectNothingMore();
}

TEST_F(ServerExchange, RequestWithoutLineEndBeyondOneMebibyteDropsTheClient) {
  Start();
  // The server may drop the client before all of it is taken; only the
  // outcome matters.
  client_->SendBytes(std::string((std::size_t{1} << 20) + 1, '7'));
  const Received rest = client_->ReadToEnd();
  EXPECT_NE(rest.ending, Ending::Timeout);
  EXPECT_EQ(rest.bytes, "");

  const ExitReport report = server_->StopWith(SIGTERM);
  EXPECT_NE(report.standardError.find("without a line end"), std::string::npos)
      << report.standardError;
}

}  // namespace
}  // namespace pinwell::server
