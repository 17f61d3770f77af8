#pragma once

#include <unistd.h>

#include <cerrno>

namespace pinwell::link {

// Owns one file descriptor, so that every early return and every exception
// path closes what was opened. Closing is a plain close(); a connection that
// must first shut down its sending side does so before it lets go (see
// CloseSocket). Closing leaves errno as it was, so a failure's errno can
// still be read while the owner goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Close(); }

  int Get() const noexcept { return fd_; }
  bool IsOpen() const noexcept { return fd_ >= 0; }

  // Closes the descriptor held, if any, and takes fd.
  void Reset(int fd) noexcept {
    if (fd_ >= 0 && fd_ != fd) {
      const int savedErrno = errno;
      ::close(fd_);
      errno = savedErrno;
    }
    fd_ = fd;
  }
  void Close() noexcept { Reset(-1); }

  // Gives up ownership without closing.
  int Release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace pinwell::link
