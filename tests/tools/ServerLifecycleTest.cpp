// Starting and stopping the real pinwell-server binary: its arguments, its
// refusals, and its clean end on a signal.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Loopback.h"
#include "ServerHarness.h"

namespace pinwell::server {
namespace {

using test::Ending;
using test::ExitReport;
using test::LoopbackClient;
using test::RunServerToExit;
using test::ServerProcess;

// Both stop signals get a fresh server each, and each must end with a normal exit of status 0
// while closing an already connected client in an orderly way.
TEST(ServerLifecycle, StopSignalClosesClientsAndExitsWithZero) {
  for (const int signalNumber : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signalNumber);
    ServerProcess server;
    ASSERT_TRUE(server.Listening());
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.SendBytes("1 2\r\n"));
    // The echoed reply proves the server has accepted and served this client before the signal, so
    // the later close belongs to the stop and not to a refused connection.
    ASSERT_EQ(client.ReadLine().bytes, "11 2\r\n");  // the client is surely taken

    const ExitReport report = server.StopWith(signalNumber);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.exitCode, 0);
    EXPECT_EQ(client.ReadToEnd().ending, Ending::Closed);
  }
}

// Arguments for one refused start, and a fragment that its standard error must contain.
struct RefusedCase {
  std::vector<std::string> arguments;
  std::string messagePart;
};

TEST(ServerLifecycle, BadArgumentsAreRefusedWithAMessage) {
  const RefusedCase cases[] = {
      {{"--mode", "loud"}, "unknown mode 'loud'"},
      {{"--mode"}, "--mode needs a value"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"example.org"}, "numeric IPv4 address"},  // never resolved
      {{"127.0.0.1", "65536"}, "PORT must be"},
      {{"127.0.0.1", "80x"}, "PORT must be"},
      {{"127.0.0.1", ""}, "PORT must be"},
      {{"127.0.0.1", "0", "extra"}, "too many arguments"},
      {{"--mode", "fixed"}, "needs at least one --reply"},
      {{"--mode", "echo", "--reply", "1 2"}, "only used by mode fixed"},
      {{"--reply", "1 2\n3 4"}, "line feed"},
  };
  // A refusal always exits with status 2, which keeps bad arguments apart from the status 1 of a
  // failed bind.
  for (const RefusedCase& c : cases) {
    const ExitReport report = RunServerToExit(c.arguments);
    SCOPED_TRACE(c.messagePart);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.exitCode, 2);
    EXPECT_NE(report.standardError.find("pinwell-server: "), std::string::npos);
    EXPECT_NE(report.standardError.find(c.messagePart), std::string::npos) << report.standardError;
    EXPECT_EQ(report.standardOutput, "") << "a refused start must not look like a listening one";
  }
}

TEST(ServerLifecycle, PortInUseIsReportedAndExitsNonZero) {
  // Port 0 lets the system pick a free loopback port; holding it open makes the server's own bind
  // on it fail, and it is closed only after the server has exited.
  const test::LoopbackSocket holder = test::ListenLoopback(0, 1);
  const ExitReport report = RunServerToExit({"127.0.0.1", std::to_string(holder.port)});
  ::close(holder.fd);
  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.exitCode, 1);
  EXPECT_NE(report.standardError.find("cannot bind"), std::string::npos) << report.standardError;
}

TEST(ServerLifecycle, HelpExitsWithZeroAndListsEveryMode) {
  const ExitReport report = RunServerToExit({"--help"});
  EXPECT_EQ(report.exitCode, 0);
  // rfind at position 0 checks that the output begins with the usage line.
  EXPECT_EQ(report.standardOutput.rfind("Usage: pinwell-server", 0), 0u) << report.standardOutput;
  // Each mode must start a line indented by two blanks and be followed by a blank, so a mode named
  // only inside some other text does not count.
  for (const char* mode : {"echo", "fixed", "double", "close-before", "close-mid", "reset",
                           "long-line", "high-bytes", "silent"})
    EXPECT_NE(report.standardOutput.find(std::string("\n  ") + mode + " "), std::string::npos)
        << mode;
}

TEST(ServerLifecycle, VerboseLogsConnectionsAndRequestsOnStandardError) {
  ServerProcess server({"--verbose"});
  ASSERT_TRUE(server.Listening());
  {
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.SendBytes("3 4\r\n"));
    ASSERT_EQ(client.ReadLine().bytes, "13 4\r\n");
  }
  const ExitReport report = server.StopWith(SIGTERM);
  EXPECT_NE(report.standardError.find("connected"), std::string::npos) << report.standardError;
  // The request is logged without its line end, while the reply's CR LF appears as the escapes
  // \x0D\x0A.
  EXPECT_NE(report.standardError.find("request \"3 4\" -> \"13 4\\x0D\\x0A\""), std::string::npos)
      << report.standardError;
}

// The log is only a view of the service: when whoever reads it goes away
// (`pinwell-server -v 2>&1 >/dev/null | head -n 1`), later log lines are
// lost, but every client is still answered.
TEST(ServerLifecycle, ClosedLogLeavesTheServiceRunning) {
  ServerProcess server({"--verbose"});
  ASSERT_TRUE(server.Listening());
  LoopbackClient first(server.Port());
  ASSERT_TRUE(first.Connected());
  // Reading the connect line first shows that the log worked before it is closed.
  EXPECT_NE(server.ReadLogLine().find("connected"), std::string::npos);
  server.CloseLog();

  ASSERT_TRUE(first.SendBytes("1 2\r\n"));
  EXPECT_EQ(first.ReadLine().bytes, "11 2\r\n");
  // Each of these is a new connection, so its flag cycle starts over at 1, hence the expected "1"
  // + position.
  for (const std::string position : {"3 4", "5 6"}) {  // a second and a third client
    SCOPED_TRACE(position);
    LoopbackClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_TRUE(client.SendBytes(position + "\r\n"));
    EXPECT_EQ(client.ReadLine().bytes, "1" + position + "\r\n");
  }

  const ExitReport report = server.StopWith(SIGTERM);
  EXPECT_TRUE(report.exited) << "it was ended by a signal, or had to be killed";
  EXPECT_EQ(report.exitCode, 0);
}

}  // namespace
}  // namespace pinwell::server
