// The send-all and receive-some over a socket pair: partial sends, signals
// in the middle of a wait, and no SIGPIPE.
#include <gtest/gtest.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "SignalCounter.h"
#include "link/SocketIo.h"
#include "link/UniqueFd.h"

namespace pinwell::link {
namespace {

using test::SignalCounter;

// Fixture of two connected Unix stream sockets: near_ is the end the functions under test use,
// far_ plays the peer.
class SocketPair : public ::testing::Test {
 protected:
  SocketPair() {
    int fds[2];
    // If socketpair fails, both handles stay closed and SetUp fails the test, because an assertion
    // cannot stop a constructor.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
      near_.Reset(fds[0]);
      far_.Reset(fds[1]);
    }
  }
  void SetUp() override { ASSERT_TRUE(near_.IsOpen() && far_.IsOpen()); }

  UniqueFd near_;
  UniqueFd far_;
};

TEST_F(SocketPair, ReceiveSomeReportsWhatIsThere) {
  char buffer[8];
  // With nothing queued, a zero wait returns NothingYet at once and a short wait returns
  // NothingYet when it ends.
  ReceiveResult result = ReceiveSome(near_.Get(), buffer, 0);
  EXPECT_EQ(result.status, ReceiveStatus::NothingYet);
  result = ReceiveSome(near_.Get(), buffer, 30);
  EXPECT_EQ(result.status, ReceiveStatus::NothingYet);

  ASSERT_EQ(send(far_.Get(), "0123456789", 10, 0), 10);
  // Ten bytes are queued but the buffer holds eight, so this call takes "01234567" and leaves "89"
  // queued.
  result = ReceiveSome(near_.Get(), buffer, kWaitForever);
  ASSERT_EQ(result.status, ReceiveStatus::Received);
  EXPECT_EQ(std::string(buffer, result.count), "01234567");  // no more than fits
  // Peeking copies '8' into the one-byte span without taking it, so the next plain receive still
  // gets both "89".
  result = ReceiveSome(near_.Get(), std::span(buffer, 1), 0, /*peek=*/true);
  ASSERT_EQ(result.status, ReceiveStatus::Received);
  EXPECT_EQ(buffer[0], '8');
  result = ReceiveSome(near_.Get(), buffer, 0);
  ASSERT_EQ(result.status, ReceiveStatus::Received);
  EXPECT_EQ(std::string(buffer, result.count), "89");  // the peeked byte is still there

  far_.Close();
  // Once far_ closes, a wait with no limit returns EndOfStream instead of blocking.
  EXPECT_EQ(ReceiveSome(near_.Get(), buffer, kWaitForever).status, ReceiveStatus::EndOfStream);
}

TEST_F(SocketPair, ReceiveSomeWaitsThroughSignals) {
  SignalCounter counter(SIGUSR1);
  std::promise<pthread_t> started;
  // The reader reports its own thread id before it blocks, so the signals below reach that thread.
  auto result = std::async(std::launch::async, [&] {
    started.set_value(pthread_self());
    char buffer[16];
    const ReceiveResult got = ReceiveSome(near_.Get(), buffer, kWaitForever);
    return std::make_pair(
        got, std::string(buffer, got.status == ReceiveStatus::Received ? got.count : 0));
  });
  const pthread_t reader = started.get_future().get();
  // Up to 20 signals, 5 ms apart, while the reader still waits; had a signal ended the wait early,
  // the result would not be the "late" bytes sent afterwards.
  for (int i = 0;
       i < 20 && result.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout;
       ++i) {
    pthread_kill(reader, SIGUSR1);
  }
  ASSERT_EQ(send(far_.Get(), "late", 4, 0), 4);
  ASSERT_EQ(result.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "still waiting";
  const auto [got, bytes] = result.get();
  EXPECT_GT(counter.Count(), 0);
  EXPECT_EQ(got.status, ReceiveStatus::Received);
  EXPECT_EQ(bytes, "late");
}

TEST_F(SocketPair, SendAllDeliversEverythingThroughPartialSendsAndSignals) {
  // Small buffers make the socket take the data in many parts; signals
  // interrupt the sender while it waits for room.
  const int small = 4096;
  // Return values are not checked; the kernel may adjust these sizes, and only smallness matters
  // here.
  setsockopt(near_.Get(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  setsockopt(far_.Get(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string data(1 << 20, '\0');
  // Bytes depend on their position, so a lost, repeated or reordered piece fails the comparison at
  // the end.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);

  SignalCounter counter(SIGUSR1);
  std::promise<pthread_t> started;
  auto sender = std::async(std::launch::async, [&] {
    started.set_value(pthread_self());
    return SendAll(near_.Get(), data);
  });
  const pthread_t senderThread = started.get_future().get();

  std::string received;
  char buffer[1500];
  while (received.size() < data.size()) {
    // The sender is signalled only while SendAll has not returned.
    if (sender.wait_for(std::chrono::seconds(0)) == std::future_status::timeout)
      pthread_kill(senderThread, SIGUSR1);
    pollfd entry{far_.Get(), POLLIN, 0};
    // The 5-second poll turns a stalled sender into a failure rather than a hang.
    ASSERT_EQ(poll(&entry, 1, 5000), 1) << "stalled after " << received.size() << " bytes";
    const ssize_t got = recv(far_.Get(), buffer, sizeof buffer, 0);
    ASSERT_GT(got, 0);
    received.append(buffer, static_cast<std::size_t>(got));
  }
  ASSERT_EQ(sender.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  // SendAll returns 0 once every byte is sent; an error comes back as an errno value, as EPIPE
  // below shows.
  EXPECT_EQ(sender.get(), 0);
  EXPECT_GT(counter.Count(), 0);
  EXPECT_TRUE(received == data) << "bytes lost, repeated or reordered";
}

TEST_F(SocketPair, SendAllToAClosedPeerFailsWithoutSigpipe) {
  SignalCounter counter(SIGPIPE);
  far_.Close();
  // The failed send shows up only as the returned EPIPE, and the zero count shows no SIGPIPE was
  // raised.
  EXPECT_EQ(SendAll(near_.Get(), std::string_view("12 34\r\n")), EPIPE);
  EXPECT_EQ(counter.Count(), 0);
}

TEST_F(SocketPair, CloseSocketLeavesErrnoAndEndsThePeersStream) {
  char buffer[4];
  // A marker value in errno shows that Close leaves errno as it found it.
  errno = ETIMEDOUT;
  near_.Close();
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(ReceiveSome(far_.Get(), buffer, 5000).status, ReceiveStatus::EndOfStream);
}

}  // namespace
}  // namespace pinwell::link
