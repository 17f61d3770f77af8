#pragma once

// The marks on the window, and the answer to "which mark is under the
// pointer?" without a walk over all of them (MarkStore.cpp says how).
//
// - A mark is a plain value: a rectangle in window units (origin top left,
//   Y down). A point (px, py) is in it when x <= px <= x + width and
//   y <= py <= y + height, in single precision: the edges belong to the mark.
// - The newest mark is in front and takes the pointer first. Marks are never
//   moved or removed.
// - The newest mark stays unsettled, and may be changed with Reshape(), until
//   Settle() or the next Add() settles it. Hit() counts it like the others; a
//   drawer draws only the settled marks [0, SettledSize()), so reading never
//   changes the store.
// - No point farther than kReach from the origin on either axis is under a
//   mark: marks there, at an infinity or with a NaN edge are held and counted
//   like any other, and never hit.
// - Single-threaded, like the window that uses it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "marks/CoverageMap.h"

namespace pinwell::marks {

struct Mark {
  float x;
  float y;
  float width;
  float height;

  // The far edges as the containment test computes them; drawing uses the
  // same sums so that what is seen and what is hit agree.
  float Right() const noexcept { return x + width; }
  float Bottom() const noexcept { return y + height; }
};
static_assert(sizeof(Mark) == 16);

class MarkStore {
 public:
  static constexpr float kReach = 1048576.0f;  // 2^20 window units

  MarkStore() = default;
  MarkStore(MarkStore&&) noexcept = default;
  MarkStore& operator=(MarkStore&&) noexcept = default;

  // Appends a mark in front of all others and returns its index (0 for the
  // first). Settles the mark that was newest until now. Any values are
  // accepted. Throws std::length_error past 2^32 marks and std::bad_alloc
  // when memory runs out; the store is unchanged then.
  std::size_t Add(const Mark& mark);

  // Replaces the newest mark while it is unsettled. Throws std::logic_error
  // for any other index or once the newest mark is settled.
  void Reshape(std::size_t index, const Mark& mark);

  // Settles the newest mark: enters it into the index, after which it can no
  // longer be reshaped. Cheap when there is nothing to settle. Throws
  // std::bad_alloc if the index cannot grow; the mark then stays unsettled
  // and the next call tries again.
  void Settle();

  std::size_t Size() const noexcept { return size_; }

  // The marks [0, SettledSize()) are final: what may be drawn.
  std::size_t SettledSize() const noexcept { return size_ - (newestPending_ ? 1 : 0); }

  // Reading a mark does not settle it, so the window can read the newest
  // mark, change a field and reshape it. The index must be below Size().
  const Mark& operator[](std::size_t index) const noexcept {
    return blocks_[index >> kBlockShift][index & (kBlockSize - 1)];
  }

  // The newest mark containing (px, py), edges included, or nothing when no
  // mark does or the point is NaN or beyond kReach. An unsettled newest mark
  // counts like the others.
  std::optional<std::size_t> Hit(float px, float py) const;

 private:
  static constexpr int kBlockShift = 12;
  static constexpr std::int64_t kMostCellsPerMark = 64;
  static constexpr std::size_t kBlockSize = std::size_t{1} << kBlockShift;

  std::vector<std::unique_ptr<Mark[]>> blocks_;
  std::size_t size_ = 0;
  bool newestPending_ = false;
  CoverageMap coverage_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::vector<std::uint32_t> large_;
};

}  // namespace pinwell::marks
