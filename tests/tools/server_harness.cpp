/*
 * Starts the server binary as a child process with its standard output and error on pipes, and
 * drives it from tests. run_server_to_exit covers runs that end by themselves. ServerProcess
 * starts a server on a port the system picks, reads the port from its first output line, and keeps
 * both pipes until stop_with signals the child and collects_exit drains them. LoopbackClient talks
 * to that port over a non-blocking socket and buffers replies in pending_, so lines can be split
 * off one at a time. Every wait is bounded by a deadline built from generous_wait.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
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

// Clamps to zero, because poll treats a negative timeout as an endless wait; a passed deadline
// then means one check that returns at once.
int milliseconds_left(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is ready for events or the deadline passes.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  // An interrupted poll is retried with the time recomputed, so signals never stretch the
  // deadline; a timeout or any other error gives false.
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, milliseconds_left(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// Appends one read's worth; false at end of file or on error.
bool read_some(int fd, std::string& into) {
  char chunk[4096];
  const ssize_t count = ::read(fd, chunk, sizeof chunk);
  // Zero means the writer closed its end and negative is an error; both end the caller's reading.
  if (count <= 0) return false;
  into.append(chunk, static_cast<std::size_t>(count));
  return true;
}

struct Spawned {
  pid_t pid = -1;
  int stdout_fd = -1;
  int stderr_fd = -1;
};

// The pipes are close-on-exec, so the child keeps only the copies duplicated onto its stdout and
// stderr. That way the read ends see end of file when the child exits. Failure returns a Spawned
// with pid -1.
Spawned spawn_server(const std::vector<std::string>& arguments) {
  int out[2];
  int err[2];
  if (::pipe2(out, O_CLOEXEC) < 0 || ::pipe2(err, O_CLOEXEC) < 0) {
    ADD_FAILURE() << "pipe2: " << std::strerror(errno);
    return {};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);

  // argv points into the strings of words, so words must outlive the posix_spawn call; argv[0] is
  // the server path.
  std::vector<std::string> words{PINWELL_SERVER_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Spawned spawned;
  const int error =
      ::posix_spawn(&spawned.pid, PINWELL_SERVER_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // posix_spawn returns its error code rather than setting errno.
  if (error != 0) {
    ADD_FAILURE() << "cannot start " << PINWELL_SERVER_PATH << ": " << std::strerror(error);
    ::close(out[0]);
    ::close(err[0]);
    return {};
  }
  spawned.stdout_fd = out[0];
  spawned.stderr_fd = err[0];
  return spawned;
}

// Collects both outputs until the process closes them, then reaps it.
// A process still alive when the wait runs out is killed and reported.
ExitReport collect_exit(const Spawned& process, std::string stdout_so_far) {
  ExitReport report;
  report.standard_output = std::move(stdout_so_far);
  const auto deadline = Clock::now() + generous_wait;
  bool stdout_open = true;
  bool stderr_open = process.stderr_fd >= 0;  // a test may have closed it
  // A descriptor of -1 or one with no events asked is still given to poll, which ignores the
  // first; the loop ends once both pipes hit end of file or the deadline passes.
  while ((stdout_open || stderr_open) && Clock::now() < deadline) {
    pollfd entries[2] = {{process.stdout_fd, static_cast<short>(stdout_open ? POLLIN : 0), 0},
                         {process.stderr_fd, static_cast<short>(stderr_open ? POLLIN : 0), 0}};
    if (::poll(entries, 2, milliseconds_left(deadline)) <= 0) continue;
    // Any revents, a hang-up included, leads to a read, and a read of zero marks that pipe closed.
    if (entries[0].revents) stdout_open = read_some(process.stdout_fd, report.standard_output);
    if (entries[1].revents) stderr_open = read_some(process.stderr_fd, report.standard_error);
  }
  ::close(process.stdout_fd);
  if (process.stderr_fd >= 0) ::close(process.stderr_fd);

  int status = 0;
  pid_t reaped = 0;
  // Checks every 10 ms, using poll with no descriptors as a sleep, until the child is reaped or
  // the deadline passes.
  while ((reaped = ::waitpid(process.pid, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    ::poll(nullptr, 0, 10);
  // A child not reaped in time is killed and reaped, so no zombie is left. The report goes back
  // without its exit fields set.
  if (reaped != process.pid) {
    ::kill(process.pid, SIGKILL);
    ::waitpid(process.pid, &status, 0);
    return report;
  }
  report.exited = WIFEXITED(status);
  // A child ended by a signal gives exited false and exit_code -1.
  report.exit_code = report.exited ? WEXITSTATUS(status) : -1;
  return report;
}

}  // namespace

ExitReport run_server_to_exit(const std::vector<std::string>& arguments) {
  const Spawned process = spawn_server(arguments);
  if (process.pid < 0) return {};
  return collect_exit(process, {});
}

// The address and port 0 come first so the system picks a free port; any extra options follow
// them.
ServerProcess::ServerProcess(const std::vector<std::string>& extra_arguments) {
  std::vector<std::string> arguments{"127.0.0.1", "0"};
  arguments.insert(arguments.end(), extra_arguments.begin(), extra_arguments.end());
  const Spawned process = spawn_server(arguments);
  pid_ = process.pid;
  stdout_fd_ = process.stdout_fd;
  stderr_fd_ = process.stderr_fd;
  if (pid_ < 0) return;

  const auto deadline = Clock::now() + generous_wait;
  // Reads until the first line feed. Bytes after it stay in stdout_seen_, and stop_with hands them
  // to collect_exit.
  while (stdout_seen_.find('\n') == std::string::npos) {
    if (!wait_ready(stdout_fd_, POLLIN, deadline) || !read_some(stdout_fd_, stdout_seen_)) {
      ADD_FAILURE() << "pinwell-server printed no listening line; it printed: " << stdout_seen_;
      return;
    }
  }
  static const std::regex listening_line(
      R"(^pinwell-server: listening on 127\.0\.0\.1 port (\d+), mode \S+\n)");
  std::smatch match;
  if (std::regex_search(stdout_seen_, match, listening_line))
    port_ = std::stoi(match[1]);
  else
    ADD_FAILURE() << "unexpected listening line: " << stdout_seen_;
}

// stop_with sets pid_ to -1, so a server already stopped is not signalled again.
ServerProcess::~ServerProcess() {
  if (pid_ > 0) stop_with(SIGKILL);
}

// Returns one line with its LF, or an empty string on timeout or end of file. Bytes past the line
// stay in stderr_unread_ for the next call.
std::string ServerProcess::read_log_line() {
  const auto deadline = Clock::now() + generous_wait;
  std::size_t line_feed;
  while ((line_feed = stderr_unread_.find('\n')) == std::string::npos) {
    if (!wait_ready(stderr_fd_, POLLIN, deadline) || !read_some(stderr_fd_, stderr_unread_))
      return {};
  }
  std::string line = stderr_unread_.substr(0, line_feed + 1);
  stderr_unread_.erase(0, line_feed + 1);
  return line;
}

// With the read end closed, the server's later writes to standard error fail, and collect_exit
// skips this pipe because the descriptor is -1.
void ServerProcess::close_log() {
  ::close(stderr_fd_);
  stderr_fd_ = -1;
}

ExitReport ServerProcess::stop_with(int signal_number) {
  ::kill(pid_, signal_number);
  // Passing stdout_seen_ keeps the listening line at the start of the report's standard output.
  const ExitReport report = collect_exit({pid_, stdout_fd_, stderr_fd_}, stdout_seen_);
  pid_ = -1;
  return report;
}

// Lets gtest print an Ending by name in failure messages.
std::ostream& operator<<(std::ostream& out, Ending ending) {
  switch (ending) {
    case Ending::line:
      return out << "line";
    case Ending::closed:
      return out << "closed";
    case Ending::reset:
      return out << "reset";
    case Ending::timeout:
      return out << "timeout";
  }
  return out << "?";
}

LoopbackClient::LoopbackClient(int port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return;
  int error = errno;
  // A non-blocking connect reports EINPROGRESS. Once the socket is writable, SO_ERROR holds the
  // outcome, 0 meaning connected. Any failure leaves fd_ at -1.
  if (error == EINPROGRESS) {
    socklen_t size = sizeof error;
    if (!wait_ready(fd_, POLLOUT, Clock::now() + generous_wait))
      error = ETIMEDOUT;
    else if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) < 0)
      error = errno;
  }
  if (error != 0) {
    ADD_FAILURE() << "cannot connect to 127.0.0.1 port " << port << ": " << std::strerror(error);
    ::close(fd_);
    fd_ = -1;
  }
}

LoopbackClient::~LoopbackClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool LoopbackClient::send_bytes(const std::string& bytes) {
  const auto deadline = Clock::now() + generous_wait;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!wait_ready(fd_, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE instead of a SIGPIPE that would end
    // the test. EAGAIN and EINTR loop back to the poll.
    const ssize_t count = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
    if (count > 0) sent += static_cast<std::size_t>(count);
  }
  return true;
}

// std::nullopt means keep reading: bytes were appended or the call was interrupted. Any other
// value is why reading stopped.
std::optional<Ending> LoopbackClient::receive_some(Clock::time_point deadline) {
  if (!wait_ready(fd_, POLLIN, deadline)) return Ending::timeout;
  char chunk[65536];
  const ssize_t count = ::recv(fd_, chunk, sizeof chunk, 0);
  if (count > 0) {
    pending_.append(chunk, static_cast<std::size_t>(count));
    return std::nullopt;
  }
  if (count == 0) return Ending::closed;
  if (errno == EAGAIN || errno == EINTR) return std::nullopt;
  // Any error other than a reset fails the test, but it is still reported as a reset.
  EXPECT_EQ(errno, ECONNRESET) << std::strerror(errno);
  return Ending::reset;
}

Received LoopbackClient::take_pending(Ending ending) {
  // Moves the buffer out and leaves pending_ empty for the next read.
  return {std::exchange(pending_, {}), ending};
}

// With "11 2\r\n13" pending, this returns "11 2\r\n" as a line and keeps "13". Without a line
// feed, it returns whatever partial bytes arrived together with the ending that stopped the wait.
Received LoopbackClient::read_line(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    const std::size_t line_feed = pending_.find('\n');
    if (line_feed != std::string::npos) {
      Received line{pending_.substr(0, line_feed + 1), Ending::line};
      pending_.erase(0, line_feed + 1);
      return line;
    }
    if (const auto ending = receive_some(deadline)) return take_pending(*ending);
  }
}

// Gathers everything until close, reset or timeout; the ending tells which.
Received LoopbackClient::read_to_end(std::chrono::milliseconds wait) {
  const auto deadline = Clock::now() + wait;
  for (;;) {
    if (const auto ending = receive_some(deadline)) return take_pending(*ending);
  }
}

}  // namespace pinwell::test
