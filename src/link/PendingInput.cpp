#include "link/PendingInput.h"

#include <cstring>

namespace pinwell::link {

void PendingInput::Append(std::string_view more) {
  // Drop the consumed front only once it is at least as long as what is
  // left: each byte is moved at most once per byte consumed before it.
  if (start_ > 0 && start_ >= Size()) {
    bytes_.erase(0, start_);
    start_ = 0;
  }
  bytes_.append(more);
}

std::optional<std::size_t> PendingInput::FindLineFeed() noexcept {
  const std::string_view rest = View().substr(searched_);
  const void* found = std::memchr(rest.data(), '\n', rest.size());
  if (found == nullptr) {
    searched_ = Size();
    return std::nullopt;
  }
  searched_ += static_cast<std::size_t>(static_cast<const char*>(found) - rest.data());
  return searched_;
}

void PendingInput::Consume(std::size_t count) noexcept {
  if (count >= Size()) {
    Clear();
    return;
  }
  start_ += count;
  searched_ = searched_ > count ? searched_ - count : 0;
}

void PendingInput::Clear() noexcept {
  bytes_.clear();
  start_ = 0;
  searched_ = 0;
}

}  // namespace pinwell::link
