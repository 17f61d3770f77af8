#pragma once

// Drives the real pinwell-server binary from tests: starts it on 127.0.0.1
// with port 0, learns the port from its listening line, and talks to it
// through a plain POSIX socket, or lets the window connect to it. Every wait
// is bounded.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "Loopback.h"

namespace pinwell::test {

using namespace std::chrono_literals;

// How long "nothing arrives" is watched for.
inline constexpr std::chrono::milliseconds kQuietWait = 200ms;

struct ExitReport {
  bool exited = false;  // false: it had to be killed after the wait ran out
  int exitCode = -1;    // valid when exited
  std::string standardOutput;
  std::string standardError;
};

// Runs pinwell-server with these arguments and waits for it to end on its own.
ExitReport RunServerToExit(const std::vector<std::string>& arguments);

class ServerProcess {
 public:
  // Starts pinwell-server 127.0.0.1 0 followed by the extra arguments and
  // waits for its listening line; fails the current test if none comes.
  explicit ServerProcess(const std::vector<std::string>& extraArguments = {});
  ~ServerProcess();  // stops the server if a test has not
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // 0 when it never printed its listening line.
  std::uint16_t Port() const { return port_; }
  bool Listening() const { return port_ > 0; }

  // One line of the server's standard error, up to its LF; empty when none
  // comes within the wait.
  std::string ReadLogLine();
  // Closes the reading end of the server's standard error, as a log reader
  // such as `head -n 1` does when it has seen enough.
  void CloseLog();

  // Sends the signal and waits for the process to end; SIGTERM closes every
  // connection first. Safe from another thread than the one that started it,
  // and a no-op once the server has ended.
  ExitReport StopWith(int signalNumber);

 private:
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  int stderrFd_ = -1;
  std::uint16_t port_ = 0;
  std::string stdoutSeen_;
  std::string stderrUnread_;  // read from standard error, past the last line taken
};

enum class Ending {
  Line,     // a complete line (up to its LF) arrived
  Closed,   // the server's orderly close (FIN)
  Reset,    // the connection was reset (RST)
  Timeout,  // the wait ran out first
};

std::ostream& operator<<(std::ostream& out, Ending ending);  // readable test failures

struct Received {
  std::string bytes;
  Ending ending;
};

class LoopbackClient {
 public:
  explicit LoopbackClient(int port);  // connects to 127.0.0.1; fails the test if it cannot
  ~LoopbackClient();
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  bool Connected() const { return fd_ >= 0; }

  // All bytes, in one send() unless the socket takes less. False when the
  // connection refuses them.
  bool SendBytes(const std::string& bytes);

  // The bytes up to and including the next LF; bytes after it are kept
  // for the next call. On close, reset or timeout: what came before.
  Received ReadLine(std::chrono::milliseconds wait = kDefaultWait);

  // Everything until the server closes or resets, or the wait runs out.
  Received ReadToEnd(std::chrono::milliseconds wait = kDefaultWait);

 private:
  // Receives once, waiting at most until the deadline: nothing when bytes
  // were appended to pending_, otherwise how the wait ended.
  std::optional<Ending> ReceiveSome(std::chrono::steady_clock::time_point deadline);
  Received TakePending(Ending ending);

  int fd_ = -1;
  std::string pending_;
};

}  // namespace pinwell::test
