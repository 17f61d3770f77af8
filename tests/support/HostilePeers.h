#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// Peers for the hostile-server tests, all on 127.0.0.1, every wait bounded.
namespace pinwell::test {

// Answers the client's first request line with a stream far larger than any
// buffer: the pieces are sent one after another for as long as the client's
// socket takes them. A send that cannot go on (the client reads no more) just
// waits, in short slices, until the peer is stopped; the connection stays
// open until then, so the client never sees a close. No peer outlives a
// minute of this: then it gives up and closes.
class FloodPeer {
 public:
  // The piece with the given index, or an empty string when the flood ends.
  using Piece = std::function<std::string(std::size_t index)>;

  explicit FloodPeer(Piece piece);
  FloodPeer(const FloodPeer&) = delete;
  FloodPeer& operator=(const FloodPeer&) = delete;
  ~FloodPeer();  // stops sending and closes

  std::uint16_t Port() const noexcept { return port_; }
  // Bytes the system has taken from the peer so far.
  std::size_t BytesSent() const noexcept { return sent_.load(); }
  // Waits until every piece has been taken, at most `limit`; true when so.
  bool WaitFinished(std::chrono::milliseconds limit) const;
  // Waits until the system has taken more than `bytes`, at most `limit`.
  bool WaitSentMoreThan(std::size_t bytes, std::chrono::milliseconds limit) const;
  // What went wrong on the peer's side, empty when nothing.
  std::string Failure() const;
  void Stop();

 private:
  void Run(const Piece& piece);

  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  std::atomic<std::size_t> sent_{0};
  std::string failure_;  // written by the thread before finished_/stop_ are seen
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

}  // namespace pinwell::test
