#include "HostilePeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace pinwell::test {
namespace {

using Clock = std::chrono::steady_clock;

// No flood, handshake or start-up may take longer than this.
constexpr std::chrono::seconds kPeerLimit{60};
constexpr std::chrono::seconds kStartLimit{10};

std::runtime_error SystemFailure(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

FloodPeer::FloodPeer(Piece piece) {
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listenFd_ < 0 || bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listenFd_, 1) != 0 ||
      getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    const auto failure = SystemFailure("flood peer: listen on 127.0.0.1");
    if (listenFd_ >= 0) close(listenFd_);
    throw failure;
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this, piece = std::move(piece)] { Run(piece); });
}

FloodPeer::~FloodPeer() {
  Stop();
  close(listenFd_);
}

void FloodPeer::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

bool FloodPeer::WaitFinished(std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (!finished_ && Clock::now() < deadline) poll(nullptr, 0, 5);
  return finished_;
}

bool FloodPeer::WaitSentMoreThan(std::size_t bytes, std::chrono::milliseconds limit) const {
  const auto deadline = Clock::now() + limit;
  while (sent_ <= bytes && Clock::now() < deadline) poll(nullptr, 0, 5);
  return sent_ > bytes;
}

std::string FloodPeer::Failure() const {
  return failed_ ? failure_ : std::string();
}

bool FloodPeer::AwaitReady(int fd, short events) {
  while (!stop_) {
    pollfd entry{fd, events, 0};
    // Short slices, so that Stop is seen at once.
    const int ready = poll(&entry, 1, 20);
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) return false;
  }
  return false;
}

void FloodPeer::Run(Piece piece) {
  const auto deadline = Clock::now() + kPeerLimit;
  const auto fail = [this](const std::string& what) {
    failure_ = what;
    failed_ = true;
  };
  int client = -1;
  while (client < 0 && Clock::now() < deadline) {
    if (!AwaitReady(listenFd_, POLLIN)) break;
    client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  }
  if (client < 0) {
    if (!stop_) fail("no client connected");
    return;
  }
  // The flood answers the first request, so wait until its line is complete.
  std::string request;
  char buffer[4096];
  while (request.find('\n') == std::string::npos && Clock::now() < deadline &&
         AwaitReady(client, POLLIN)) {
    const ssize_t got = recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
  }
  if (request.find('\n') == std::string::npos) {
    if (!stop_) fail("no request line arrived");
  } else {
    for (std::size_t index = 0; !stop_; ++index) {
      const std::string bytes = piece(index);
      if (bytes.empty()) {
        finished_ = true;
        break;
      }
      std::size_t done = 0;
      while (done < bytes.size() && Clock::now() < deadline && AwaitReady(client, POLLOUT)) {
        const ssize_t sent = send(client, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (sent < 0 && errno != EAGAIN && errno != EINTR) break;  // the client has gone
        if (sent > 0) {
          done += static_cast<std::size_t>(sent);
          sent_ += static_cast<std::size_t>(sent);
        }
      }
      if (done < bytes.size()) break;
    }
  }
  // Keep the connection until told to stop: a close would be a different test.
  while (!stop_ && Clock::now() < deadline) poll(nullptr, 0, 20);
  close(client);
}

ReferenceServer::ReferenceServer(const std::vector<std::string>& arguments) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) throw SystemFailure("pipe2");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<std::string> words{PINWELL_SERVER_PATH, "127.0.0.1", "0"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error =
      posix_spawn(&pid_, PINWELL_SERVER_PATH, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  output_ = out[0];
  if (error != 0) {
    pid_ = -1;
    return;
  }
  // "pinwell-server: listening on 127.0.0.1 port <port>, mode <mode>"
  std::string printed;
  const auto deadline = Clock::now() + kStartLimit;
  while (printed.find('\n') == std::string::npos && Clock::now() < deadline) {
    pollfd entry{output_, POLLIN, 0};
    if (poll(&entry, 1, 50) <= 0) continue;
    char buffer[256];
    const ssize_t got = read(output_, buffer, sizeof buffer);
    if (got <= 0) break;
    printed.append(buffer, static_cast<std::size_t>(got));
  }
  constexpr std::string_view kPortWord = " port ";
  const std::size_t at = printed.find(kPortWord);
  if (printed.rfind("pinwell-server: listening on 127.0.0.1", 0) == 0 && at != std::string::npos)
    port_ = static_cast<std::uint16_t>(
        std::strtoul(printed.c_str() + at + kPortWord.size(), nullptr, 10));
}

ReferenceServer::~ReferenceServer() {
  Stop();
  if (output_ >= 0) close(output_);
}

int ReferenceServer::Stop() {
  if (pid_ < 0) return -1;
  kill(pid_, SIGTERM);
  int status = 0;
  pid_t reaped = 0;
  const auto deadline = Clock::now() + kStartLimit;
  while ((reaped = waitpid(pid_, &status, WNOHANG)) == 0 && Clock::now() < deadline)
    poll(nullptr, 0, 10);
  if (reaped != pid_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    status = -1;
  }
  pid_ = -1;
  return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

HeldSigpipe::HeldSigpipe() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
}

HeldSigpipe::~HeldSigpipe() {
  // Drop a pending SIGPIPE first, so unblocking cannot deliver it.
  if (Raised()) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    int taken = 0;
    sigwait(&pipe, &taken);
  }
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool HeldSigpipe::Raised() const {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

}  // namespace pinwell::test
