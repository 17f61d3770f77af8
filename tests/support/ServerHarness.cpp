/*
 * Starts the server binary with its standard output and error piped back to the test, learns its
 * port from the first output line, and talks to it through a non-blocking loopback client.
 * SpawnServer feeds both ServerProcess and RunServerToExit, and CollectExit ends every run: it
 * drains both pipes until they close or the wait runs out, then reaps the process, killing it if
 * needed. ServerProcess keeps the startup output in stdoutSeen_ so the final report holds it, and
 * buffers standard error past the last line taken. LoopbackClient gathers received bytes in
 * pending_; ReadLine splits lines off it, and ReadToEnd returns it all with the way the connection
 * ended.
 */
#include "ServerHarness.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

namespace pinwell::test {

namespace {

using Clock = std::chrono::steady_clock;

// Truncates to whole milliseconds and clamps a passed deadline to 0, so that poll returns at once
// instead of getting a negative time-out, which it takes as no limit.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Appends one read's worth; false at end of file or on error.
bool ReadSome(int fd, std::string& into) {
  char chunk[4096];
  const ssize_t count = ::read(fd, chunk, sizeof chunk);
  // A count of 0 means the writer closed, and -1 is an error; either way the caller marks that
  // stream as closed.
  if (count <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(count));
  return true;
}

struct Spawned {
  pid_t pid = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
};

Spawned SpawnServer(const std::vector<std::string>& arguments) {
  int out[2];
  int err[2];
  // dup2 clears close-on-exec on the child's descriptors 1 and 2, so only those copies survive the
  // exec, while the original pipe ends close in the child.
  if (::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // argv points into the buffers of words, so words must outlive the spawn call; argv[0] is the
  // binary's path.
  std::vector<std::string> words{PINWELL_SERVER_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Spawned spawned;
  const int error =
      ::posix_spawn(&spawned.pid, PINWELL_SERVER_PATH, &actions, nullptr, argv.data(), environ);
  // The parent closes its write ends right after this, so its reads see end of file once the
  // child's copies close; otherwise CollectExit would wait out its full deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error number instead of setting errno, hence strerror(error).
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << PINWELL_SERVER_PATH << ": " << std::strerror(error);
    ::close(out[0]);
    ::close(err[0]);
    return {};
  }
  spawned.stdoutFd = out[0];
  spawned.stderrFd = err[0];
  return spawned;
}

// Collects both outputs until the process closes them, then reaps it.
// A process still alive when the wait runs out is killed and reported.
ExitReport CollectExit(const Spawned& process, std::string stdoutSoFar) {
  ExitReport report;
  report.standardOutput = std::move(stdoutSoFar);
  const auto deadline = Clock::now() + kDefaultWait;
  bool stdoutOpen = true;
  bool stderrOpen = process.stderrFd >= 0;  // a test may have closed it
  while ((stdoutOpen || stderrOpen) && Clock::now() < deadline) {
    pollfd entries[2] = {{process.stdoutFd, static_cast<short>(stdoutOpen ? POLLIN : 0), 0},
                         {process.stderrFd, static_cast<short>(stderrOpen ? POLLIN : 0), 0}};
    // A time-out or an interrupted poll loops back, where the deadline check ends the loop once it
    // has passed.
    if (::poll(entries, 2, MillisecondsLeft(deadline)) <= 0) continue;
    // Any revents, a hang-up included, leads to a read, and a read that gets end of file marks
    // that stream closed.
    if (entries[0].revents) stdoutOpen = ReadSome(process.stdoutFd, report.standardOutput);
    if (entries[1].revents) stderrOpen = ReadSome(process.stderrFd, report.standardError);
  }
  ::close(process.stdoutFd);
  if (process.stderrFd >= 0) ::close(process.stderrFd);

  int status = 0;
  pid_t reaped = 0;
  // The same deadline as the output wait, checked every 10 ms with WNOHANG.
  while ((reaped = ::waitpid(process.pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    ::poll(nullptr, 0, 10);
  // reaped is 0 while the process still runs and -1 on error; the blocking waitpid after the kill
  // leaves no zombie, and the report keeps exited false.
  if (reaped != process.pid) {
    ::kill(process.pid, SIGKILL);
    ::waitpid(process.pid, &status, 0);
    return report;
  }
  // A process ended by a signal reports exited false with exitCode -1.
  report.exited = WIFEXITED(status);
  report.exitCode = report.exited ? WEXITSTATUS(status) : -1;
  return report;
}

}  // namespace

ExitReport RunServerToExit(const std::vector<std::string>& arguments) {
  const Spawned process = SpawnServer(arguments);
  // SpawnServer has already failed the test; the empty report has exited false.
  if (process.pid < 0) return {};
  return CollectExit(process, {});
}

ServerProcess::ServerProcess(const std::vector<std::string>& extraArguments) {
  // Port 0 lets the server pick a free port, which the listening line then tells.
  std::vector<std::string> arguments{"127.0.0.1", "0"};
  arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
  const Spawned process = SpawnServer(arguments);
  pid_ = process.pid;
  stdoutFd_ = process.stdoutFd;
  stderrFd_ = process.stderrFd;
  // Without a process the descriptors stay -1 and port_ stays 0, so Listening() is false.
  if (pid_ < 0) return;

  const auto deadline = Clock::now() + kDefaultWait;
  // Reads until the first LF; any bytes past it stay in stdoutSeen_ and reach the final report.
  while (stdoutSeen_.find('\n') == std::string::npos) {
    if (!WaitReady(stdoutFd_, POLLIN, deadline) || !ReadSome(stdoutFd_, stdoutSeen_)) {
      ADD_FAILURE() << "pinwell-server printed no listening line; it printed: " << stdoutSeen_;
      return;
    }
  }
  // Static, so it is compiled once for all instances; ^ anchors it to the start of the output, and
  // a line with "port 40123," sets port_ to 40123.
  static const std::regex listeningLine(
      R"(^pinwell-server: listening on 127\.0\.0\.1 port (\d+), mode \S+\n)");
  std::smatch match;
  if (std::regex_search(stdoutSeen_, match, listeningLine))
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
  else
    ADD_FAILURE() << "unexpected listening line: " << stdoutSeen_;
}

// StopWith sets pid_ to -1, so a server that a test already stopped is not stopped again.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) StopWith(SIGKILL);
}

std::string ServerProcess::ReadLogLine() {
  const auto deadline = Clock::now() + kDefaultWait;
  std::size_t lineFeed;
  // Reads only while no whole line is buffered, so a second line from an earlier read is returned
  // without waiting.
  while ((lineFeed = stderrUnread_.find('\n')) == std::string::npos) {
    // On time-out or end of file the partial line stays buffered and an empty string is returned.
    if (!WaitReady(stderrFd_, POLLIN, deadline) || !ReadSome(stderrFd_, stderrUnread_)) return {};
  }
  std::string line = stderrUnread_.substr(0, lineFeed + 1);
  stderrUnread_.erase(0, lineFeed + 1);
  return line;
}

// With stderrFd_ at -1, CollectExit neither polls nor closes standard error again.
void ServerProcess::CloseLog() {
  ::close(stderrFd_);
  stderrFd_ = -1;
}

ExitReport ServerProcess::StopWith(int signalNumber) {
  // Never kill(-1, ...): that would reach every process of the user.
  if (pid_ <= 0) return {};
  ::kill(pid_, signalNumber);
  // stdoutSeen_ goes in as the start of the report's output, so the listening line is included.
  ExitReport report = CollectExit({pid_, stdoutFd_, stderrFd_}, stdoutSeen_);
  // Later calls and the destructor become no-ops.
  pid_ = -1;
  return report;
}

std::ostream& operator<<(std::ostream& out, Ending ending) {
  switch (ending) {
    case Ending::Line:
      return out << "line";
    case Ending::Closed:
      return out << "closed";
    case Ending::Reset:
      return out << "reset";
    case Ending::Timeout:
      return out << "timeout";
  }
  // Reached only for a value outside the four enumerators.
  return out << "?";
}

LoopbackClient::LoopbackClient(int port) {
  try {
    // Non-blocking, so that each send and receive waits through WaitReady with a deadline.
    fd_ = ConnectLoopback(static_cast<std::uint16_t>(port), SocketMode::NonBlocking);
  } catch (const std::exception& e) {
    // fd_ stays -1, so Connected() reports false.
    ADD_FAILURE() << e.what();
  }
}

LoopbackClient::~LoopbackClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackClient::SendBytes(const std::string& bytes) {
  const auto deadline = Clock::now() + kDefaultWait;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // WaitReady is also true on an error or hang-up, in which case the send below fails and the
    // method returns false.
    if (!WaitReady(fd_, POLLOUT, deadline)) return false;
    const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // EAGAIN and EINTR retry after the next wait.
    if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (count > 0) sent += static_cast<std::size_t>(count);
  }
  return true;
}

std::optional<Ending> LoopbackClient::ReceiveSome(Clock::time_point deadline) {
  // False means only that the deadline passed.
  if (!WaitReady(fd_, POLLIN, deadline)) return Ending::Timeout;
  char chunk[65536];
  const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
  if (count > 0) {
    pending_.append(chunk, static_cast<std::size_t>(count));
    return std::nullopt;
  }
  if (count == 0) return Ending::Closed;
  // Readiness can be spurious; with nothing appended the caller simply receives again.
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  // Any other error is expected to be a reset; a different errno fails the test but still ends as
  // Reset.
  EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
  return Ending::Reset;
}

Received LoopbackClient::TakePending(Ending ending) {
  return {std::exchange(pending_, {}), ending};
}

Received LoopbackClient::ReadLine(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // With pending_ "a\nb\n", one call returns "a\n" and the next returns "b\n" without receiving.
    const std::size_t lineFeed = pending_.find('\n');
    if (lineFeed != std::string::npos) {
      Received line{pending_.substr(0, lineFeed + 1), Ending::Line};
      pending_.erase(0, lineFeed + 1);
      return line;
    }
    // On close, reset or time-out the partial line goes back with that ending.
    if (const auto ending = ReceiveSome(deadline)) return TakePending(*ending);
  }
}

Received LoopbackClient::ReadToEnd(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    // Only an ending stops the loop, so a Timeout result still carries every byte received before
    // it.
    if (const auto ending = ReceiveSome(deadline)) return TakePending(*ending);
  }
}

}  // namespace pinwell::test
