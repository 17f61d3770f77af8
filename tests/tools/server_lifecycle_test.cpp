// Starting and stopping the real pinwell-server binary: its arguments, its
// refusals, and its clean end on a signal.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "server_harness.h"

namespace pinwell::server {
namespace {

using test::Ending;
using test::ExitReport;
using test::LoopbackClient;
using test::run_server_to_exit;
using test::ServerProcess;

// Each of the two signals gets its own server. The first echo answer puts flag "1" before the
// request, and a reply to "1 2" shows the server accepted the client before the stop.
TEST(ServerLifecycle, StopSignalClosesClientsAndExitsWithZero) {
  for (const int signal_number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal_number);
    ServerProcess server;
    ASSERT_TRUE(server.listening());
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send_bytes("1 2\r\n"));
    ASSERT_EQ(client.read_line().bytes, "11 2\r\n");  // the client is surely taken

    const ExitReport report = server.stop_with(signal_number);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.exit_code, 0);
    // An orderly close (FIN) is expected, not a reset left by an exiting process.
    EXPECT_EQ(client.read_to_end().ending, Ending::closed);
  }
}

struct RefusedCase {
  std::vector<std::string> arguments;
  std::string message_part;
};

TEST(ServerLifecycle, BadArgumentsAreRefusedWithAMessage) {
  // Each case pairs arguments with a part of the message standard error must hold. Every case must
  // end with exit status 2.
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
  for (const RefusedCase& c : cases) {
    const ExitReport report = run_server_to_exit(c.arguments);
    SCOPED_TRACE(c.message_part);
    EXPECT_TRUE(report.exited);
    EXPECT_EQ(report.exit_code, 2);
    EXPECT_NE(report.standard_error.find("pinwell-server: "), std::string::npos);
    EXPECT_NE(report.standard_error.find(c.message_part), std::string::npos)
        << report.standard_error;
    EXPECT_EQ(report.standard_output, "") << "a refused start must not look like a listening one";
  }
}

// Holds a listening loopback socket on a port the system picks, then asks the server for that same
// port, so its bind has to fail with exit status 1.
TEST(ServerLifecycle, PortInUseIsReportedAndExitsNonZero) {
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The zero-initialised sin_port asks the system for any free port; getsockname then reads which
  // one it gave.
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size), 0);

  const ExitReport report =
      run_server_to_exit({"127.0.0.1", std::to_string(ntohs(address.sin_port))});
  ::close(holder);
  EXPECT_TRUE(report.exited);
  EXPECT_EQ(report.exit_code, 1);
  EXPECT_NE(report.standard_error.find("cannot bind"), std::string::npos) << report.standard_error;
}

TEST(ServerLifecycle, HelpExitsWithZeroAndListsEveryMode) {
  const ExitReport report = run_server_to_exit({"--help"});
  EXPECT_EQ(report.exit_code, 0);
  // rfind with position 0 can only match at the start, so this checks that the output begins with
  // the usage line.
  EXPECT_EQ(report.standard_output.rfind("Usage: pinwell-server", 0), 0u) << report.standard_output;
  // Each mode must appear at the start of an indented line followed by a blank, so one name found
  // inside another's text does not count.
  for (const char* mode : {"echo", "fixed", "double", "close-before", "close-mid", "reset",
                           "long-line", "high-bytes", "silent"})
    EXPECT_NE(report.standard_output.find(std::string("\n  ") + mode + " "), std::string::npos)
        << mode;
}

TEST(ServerLifecycle, VerboseLogsConnectionsAndRequestsOnStandardError) {
  ServerProcess server({"--verbose"});
  ASSERT_TRUE(server.listening());
  {
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.send_bytes("3 4\r\n"));
    ASSERT_EQ(client.read_line().bytes, "13 4\r\n");
  }
  const ExitReport report = server.stop_with(SIGTERM);
  EXPECT_NE(report.standard_error.find("connected"), std::string::npos) << report.standard_error;
  // The log escapes CR and LF as \x0D and \x0A, so the whole reply fits on one log line.
  EXPECT_NE(report.standard_error.find("request \"3 4\" -> \"13 4\\x0D\\x0A\""), std::string::npos)
      << report.standard_error;
}

// The log is only a view of the service: when whoever reads it goes away
// (`pinwell-server -v 2>&1 >/dev/null | head -n 1`), later log lines are
// lost, but every client is still answered.
TEST(ServerLifecycle, ClosedLogLeavesTheServiceRunning) {
  ServerProcess server({"--verbose"});
  ASSERT_TRUE(server.listening());
  LoopbackClient first(server.port());
  ASSERT_TRUE(first.connected());
  // Reading a line first proves the log pipe worked before it is closed.
  EXPECT_NE(server.read_log_line().find("connected"), std::string::npos);
  server.close_log();

  ASSERT_TRUE(first.send_bytes("1 2\r\n"));
  EXPECT_EQ(first.read_line().bytes, "11 2\r\n");
  // Every new connection starts its own flag cycle, so each first answer carries flag "1".
  for (const std::string position : {"3 4", "5 6"}) {  // a second and a third client
    SCOPED_TRACE(position);
    LoopbackClient client(server.port());
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.send_bytes(position + "\r\n"));
    EXPECT_EQ(client.read_line().bytes, "1" + position + "\r\n");
  }

  const ExitReport report = server.stop_with(SIGTERM);
  EXPECT_TRUE(report.exited) << "it was ended by a signal, or had to be killed";
  EXPECT_EQ(report.exit_code, 0);
}

}  // namespace
}  // namespace pinwell::server
