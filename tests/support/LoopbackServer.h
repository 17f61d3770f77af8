#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

namespace pinwell::bench {

// How long any socket wait in the benchmark program may last: a peer that
// stops answering ends the run with an error instead of hanging it.
inline constexpr int kWaitLimitMs = 10000;

// A line peer on 127.0.0.1 (ephemeral port) on a thread of its own: it takes
// one client, reads request lines (LF-terminated) and answers each with the
// bytes `reply` returns, in one send. It stays lean (a blocking recv with a
// receive time-out, one send per reply) because the exchange benchmarks time
// it as part of the floor. It also counts, for the one-send check, how many
// request lines arrived split over more than one recv.
class LoopbackServer {
 public:
  // Gets the request line without its line end; returns the reply with its
  // line end. Called on the server's thread.
  using Reply = std::function<std::string(std::string_view line)>;

  explicit LoopbackServer(Reply reply);
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;
  // Stops the thread; the client should have closed its end by then, or the
  // thread ends at its next receive time-out.
  ~LoopbackServer();

  std::uint16_t Port() const noexcept { return port_; }

  std::size_t Lines() const noexcept { return lines_.load(); }
  std::size_t SplitLines() const noexcept { return splitLines_.load(); }
  // Empty unless the thread ended on an error (accept time-out, send failure).
  std::string Failure() const;

 private:
  void Run();

  Reply reply_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> lines_{0};
  std::atomic<std::size_t> splitLines_{0};
  std::atomic<const char*> failure_{nullptr};
  std::thread thread_;
};

// A plain blocking TCP connection to 127.0.0.1:port with a receive time-out,
// for the floor measurement. Returns the socket; throws std::runtime_error.
int ConnectRawClient(std::uint16_t port);

}  // namespace pinwell::bench
