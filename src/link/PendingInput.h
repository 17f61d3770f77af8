#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace pinwell::link {

// Bytes received from the server that no read has returned yet, in arrival
// order. Lines are taken from the front without moving the rest each time,
// and the search for a line feed resumes where the last search stopped, so a
// line that trickles in byte by byte and a burst of many short lines both
// cost time linear in their size. Plain memory: nothing here blocks, and only
// Append can throw (std::bad_alloc).
class PendingInput {
 public:
  std::size_t Size() const noexcept { return bytes_.size() - start_; }
  bool Empty() const noexcept { return Size() == 0; }
  std::string_view View() const noexcept { return std::string_view(bytes_).substr(start_); }

  // May first drop the consumed front, so a View() taken before is no longer
  // valid.
  void Append(std::string_view more);

  // Position of the first LF, counted from the front; nothing when none is
  // pending. Bytes already searched are not searched again.
  std::optional<std::size_t> FindLineFeed() noexcept;

  // How many bytes from the front are known to hold no LF.
  std::size_t Searched() const noexcept { return searched_; }

  // Removes count bytes (at most Size()) from the front.
  void Consume(std::size_t count) noexcept;

  void Clear() noexcept;

 private:
  std::string bytes_;
  std::size_t start_ = 0;     // bytes_[0, start_) are already consumed
  std::size_t searched_ = 0;  // View()[0, searched_) holds no LF
};

}  // namespace pinwell::link
