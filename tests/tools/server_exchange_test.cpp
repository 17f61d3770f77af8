// The replies of every mode, seen by a plain client over loopback from the
// real pinwell-server binary.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server_harness.h"

namespace pinwell::server {
namespace {

using test::Ending;
using test::ExitReport;
using test::LoopbackClient;
using test::quiet_wait;
using test::Received;
using test::ServerProcess;

struct Exchange {
  std::string request;  // bytes as sent, line end included
  std::string reply;    // the line expected back, line end included
};

// One server per test, one connection ready on it.
class ServerExchange : public ::testing::Test {
 protected:
  void start(const std::vector<std::string>& arguments = {}) {
    server_ = std::make_unique<ServerProcess>(arguments);
    ASSERT_TRUE(server_->listening());
    client_ = std::make_unique<LoopbackClient>(server_->port());
    ASSERT_TRUE(client_->connected());
  }

  void expect_exchanges(const std::vector<Exchange>& exchanges) {
    for (const Exchange& exchange : exchanges) {
      ASSERT_TRUE(client_->send_bytes(exchange.request));
      const Received reply = client_->read_line();
      EXPECT_EQ(reply.ending, Ending::line) << "request " << exchange.request;
      EXPECT_EQ(reply.bytes, exchange.reply) << "request " << exchange.request;
    }
  }

  void expect_nothing_more() {
    const Received late = client_->read_line(quiet_wait);
    EXPECT_EQ(late.ending, Ending::timeout);
    EXPECT_EQ(late.bytes, "");
  }

  std::unique_ptr<ServerProcess> server_;
  std::unique_ptr<LoopbackClient> client_;
};

TEST_F(ServerExchange, EchoNamesThePressedPointWithTheFlagCycling) {
  start();
  expect_exchanges({
      {"100 200\r\n", "1100 200\r\n"},
      {"100.5 7\n", "0100.5 7\r\n"},  // a bare LF ends a request too
      {"-5 -7\r\n", "x-5 -7\r\n"},
      {"1e2 3e1\r\n", "11e2 3e1\r\n"},  // the cycle starts over
      {"hello\r\n", "0hello\r\n"},      // not a pair: echoed after the flag
      {"\r\n", "x\r\n"},
      {"1 2\r\r\n", "11 2\r\r\n"},  // only the CR right before the LF is the line end
  });
  expect_nothing_more();
}

TEST_F(ServerExchange, RequestSplitOverTwoSendsIsAnsweredOnceComplete) {
  start();
  ASSERT_TRUE(client_->send_bytes("100 2"));
  expect_nothing_more();  // no answer to half a line
  expect_exchanges({{"00\r\n", "1100 200\r\n"}});
}

TEST_F(ServerExchange, TwoRequestsInOneSendGetTwoRepliesInOrder) {
  start();
  ASSERT_TRUE(client_->send_bytes("1 2\r\n3 4\n"));
  EXPECT_EQ(client_->read_line().bytes, "11 2\r\n");
  EXPECT_EQ(client_->read_line().bytes, "03 4\r\n");
  expect_nothing_more();
}

TEST_F(ServerExchange, EachClientIsServedOnItsOwnWithItsOwnCycle) {
  start();
  ASSERT_TRUE(client_->send_bytes("5 6"));  // a half request must not hold up the other client

  LoopbackClient other(server_->port());
  ASSERT_TRUE(other.connected());
  ASSERT_TRUE(other.send_bytes("7 8\r\n"));
  EXPECT_EQ(other.read_line().bytes, "17 8\r\n");

  expect_exchanges({{"\r\n", "15 6\r\n"}});
}

TEST_F(ServerExchange, FixedRepliesComeInTurnAndCycle) {
  start({"--reply", "x1 2", "--reply", "0100,5 7"});
  expect_exchanges({
      {"10 10\r\n", "x1 2\r\n"},
      {"anything\r\n", "0100,5 7\r\n"},
      {"10 10\r\n", "x1 2\r\n"},
  });

  LoopbackClient other(server_->port());
  ASSERT_TRUE(other.send_bytes("10 10\r\n"));
  EXPECT_EQ(other.read_line().bytes, "x1 2\r\n") << "a new connection starts the cycle anew";
}

TEST_F(ServerExchange, DoubleAnswersTheFirstRequestWithTwoLinesOnly) {
  start({"--mode", "double"});
  expect_exchanges({{"10 20\r\n", "110 20\r\n"}});
  EXPECT_EQ(client_->read_line().bytes, "010 20\r\n");
  expect_exchanges({{"30 40\r\n", "x30 40\r\n"}});
  expect_nothing_more();
}

struct EndingCase {
  const char* mode;
  std::string bytes_before_end;
  Ending ending;
};

TEST_F(ServerExchange, ConnectionEndingModes) {
  const EndingCase cases[] = {
      {"close-before", "", Ending::closed},
      {"close-mid", "1100", Ending::closed},  // half of "1100 200", no line end
      {"reset", "", Ending::reset},
  };
  for (const EndingCase& c : cases) {
    SCOPED_TRACE(c.mode);
    start({"--mode", c.mode});
    ASSERT_TRUE(client_->send_bytes("100 200\r\n"));
    const Received rest = client_->read_to_end();
    EXPECT_EQ(rest.ending, c.ending);
    EXPECT_EQ(rest.bytes, c.bytes_before_end);
  }
}

TEST_F(ServerExchange, ReplyLineContentModes) {
  const struct {
    const char* mode;
    std::string reply;
  } cases[] = {
      {"long-line",
       std::string(16385, '#') + "11 2\r\n"},  // one byte past what a client must accept
      {"high-bytes",
       "\xC3"
       "1 2\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    start({"--mode", c.mode});
    expect_exchanges({{"1 2\r\n", c.reply}});
  }
}

TEST_F(ServerExchange, SilentReadsButNeverAnswers) {
  start({"--mode", "silent"});
  ASSERT_TRUE(client_->send_bytes("1 2\r\n3 4\r\n"));
  expect_nothing_more();
}

TEST_F(ServerExchange, RequestWithoutLineEndBeyondOneMebibyteDropsTheClient) {
  start();
  // The server may drop the client before all of it is taken; only the
  // outcome matters.
  client_->send_bytes(std::string((std::size_t{1} << 20) + 1, '7'));
  const Received rest = client_->read_to_end();
  EXPECT_NE(rest.ending, Ending::timeout);
  EXPECT_EQ(rest.bytes, "");

  const ExitReport report = server_->stop_with(SIGTERM);
  EXPECT_NE(report.standard_error.find("without a line end"), std::string::npos)
      << report.standard_error;
}

}  // namespace
}  // namespace pinwell::server
