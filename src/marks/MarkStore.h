#pragma once

// The marks on the window, and the answer to "which mark is under the pointer?".
//
// A mark is a plain value: a rectangle in window units (origin top left, Y
// down). The newest mark is drawn in front and takes the pointer first, and
// marks are never moved or removed, so all the store derives from them only
// grows. That is what keeps it flat up to a million marks and beyond:
//
// - Storage: blocks of 4096 marks. Adding never moves earlier marks (no copy
//   of megabytes on the press that crosses a power of two), and the slack is
//   at most one block.
// - Coverage map (CoverageMap.h): one bit per whole-number point over a
//   bounded region around the window, allocated in chunks where marks land.
//   Pointer coordinates are whole numbers, so a press on free ground is
//   answered by one bit without looking at any mark. A second plane answers
//   the same for points with fractional coordinates.
// - Cell grid: per 64-unit square cell, the indices of the marks touching it
//   in order of arrival, kept in a hash map so that only cells holding marks
//   cost memory. The window's marks (1, 20 or 50 units) touch at most 2 x 2
//   cells. A mark touching more than kMostCellsPerMark cells, which only a
//   caller other than the window makes, goes to a list of large marks instead
//   of costing an entry in every cell (one as big as the reach would touch
//   2^30). A point the map cannot rule out is answered by walking its cell
//   and that list newest-first to the first mark that contains it.
// - Reach: no point farther than kReach from the origin on either axis is
//   under a mark. The pointer never gets there, and it lets marks at an
//   infinity (a coordinate that overflowed single precision), with a NaN edge,
//   or far beyond the window cost no index entries: they are held and counted
//   like any other mark, and are never hit.
// - Settling: the window builds a mark in steps (added at its default place,
//   then given its x, its y and its size) and may stop half-way on a bad
//   number. So the newest mark stays out of the index and may be changed with
//   Reshape() until it is settled: by adding the next mark, or by Settle(),
//   which the window calls when the press that made the mark ends, whichever
//   way it ends. A hit test looks at an unsettled newest mark directly, and a
//   drawer draws settled marks only (SettledSize()), so reading never changes
//   the store.
//
// A point (px, py) is in a mark when x <= px <= x + width and
// y <= py <= y + height, in single precision: the edges belong to the mark.
// Single-threaded, like the window that uses it.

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
