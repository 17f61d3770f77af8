#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Loopback.h"

// A scriptable TCP peer on 127.0.0.1 for tests: actions are queued from the
// test and run in order on the server's own thread, each with a bounded wait.
// When an action fails (a wait runs out, the client resets), the rest of the
// queue is dropped and WaitIdle reports the failure.
namespace pinwell::test {

// A port on 127.0.0.1 where a connect is refused: bound but not listening, so
// no other program can take it while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();
  std::uint16_t Port() const noexcept { return bound_.port; }

 private:
  LoopbackSocket bound_;
};

class FakeServer {
 public:
  // Gets a request line without its LF (and one CR before it); returns the
  // bytes to send back (empty: send nothing).
  using LineHandler = std::function<std::string(const std::string& line)>;
  static constexpr std::size_t kUntilEndOfStream = std::numeric_limits<std::size_t>::max();

  // Listens on 127.0.0.1:port; port 0 picks a free one, any other port is
  // bound with SO_REUSEADDR. Throws std::runtime_error when it cannot listen.
  explicit FakeServer(std::uint16_t port = 0, std::chrono::milliseconds actionLimit = kDefaultWait);
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;
  // Stops the thread and closes every socket.
  ~FakeServer();

  std::uint16_t Port() const noexcept { return port_; }

  // Queued actions. Each acts on the newest accepted client; earlier clients
  // stay open, untouched, until the server goes.
  void Accept();
  void Send(std::string bytes);  // a single send() of all the bytes
  // One send() per segment, with a pause between so they arrive apart.
  void SendSegments(std::vector<std::string> segments,
                    std::chrono::milliseconds gap = std::chrono::milliseconds(20));
  void ReceiveBytes(std::size_t total);  // until `total` bytes came from this client
  // Answers `count` request lines; kUntilEndOfStream: until the client closes.
  // `reply` runs on the server's thread, possibly after the test body that
  // queued it has returned: it must own (capture by value) whatever it reads
  // or changes, or share it through an atomic that outlives the server.
  void ReplyToLines(std::size_t count, LineHandler reply);
  void ShutdownSending();   // FIN, but keep receiving
  void Close();             // FIN, then close (unread input is taken first so no RST goes out)
  void Reset();             // RST: SO_LINGER 0, then close
  void AwaitEndOfStream();  // read until the client's FIN

  // Waits until every queued action has run; false when one failed or the
  // wait ran out (Failure() says which).
  bool WaitIdle(std::chrono::milliseconds limit = kDefaultWait);

  // About the newest client.
  std::string Received() const;                     // every byte so far
  std::vector<std::string> ReceivedChunks() const;  // the same, one entry per recv()
  bool EndOfStreamSeen() const;
  std::size_t AcceptedCount() const;
  std::string Failure() const;

 private:
  using Action = std::function<void()>;

  void Queue(Action action);
  void Run();
  bool Stopping() const;
  Deadline NextDeadline() const;
  int Peer() const;
  // Waits for fd to be ready for `events` until the deadline or stop; throws
  // on time-out.
  void AwaitReady(int fd, short events, Deadline deadline, const char* what);
  // Receives once into the records; false at end of stream.
  bool ReceiveOnce(Deadline deadline);
  void SendAllBytes(const std::string& bytes);
  void ClosePeer(bool reset);

  const std::chrono::milliseconds actionLimit_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Action> queue_;
  bool busy_ = false;
  bool stop_ = false;
  std::string failure_;

  // Owned by the server thread; read by the test under mutex_.
  int peer_ = -1;
  std::vector<int> earlierPeers_;
  std::vector<std::string> chunks_;
  std::string unread_;  // received, not yet taken as a request line
  std::size_t receivedTotal_ = 0;
  bool endOfStream_ = false;
  std::size_t accepted_ = 0;

  std::thread thread_;
};

}  // namespace pinwell::test
