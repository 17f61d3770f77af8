#include "marks/MarkStore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pinwell::marks {

namespace {

bool Contains(const Mark& mark, float px, float py) {
  return mark.x <= px && px <= mark.Right() && mark.y <= py && py <= mark.Bottom();
}

// The part of the mark within the reach, or nothing when no point within the
// reach is in it. Written so that any NaN makes a comparison fail: an infinite
// x, a NaN edge, inf - inf as a far edge and a negative size all end up here
// as "nothing", exactly as Contains() would judge every point.
std::optional<Extent> ReachablePart(const Mark& mark) {
  constexpr float reach = MarkStore::kReach;
  const Extent part{std::max(mark.x, -reach), std::max(mark.y, -reach),
                    std::min(mark.Right(), reach), std::min(mark.Bottom(), reach)};
  if (!(part.left <= part.right && part.top <= part.bottom)) return std::nullopt;
  return part;
}

// Cells are 64 units square, so one of the window's marks (at most 50 units)
// touches at most 2 x 2 of them. Scaling by a power of two is exact: a point
// on a mark's edge lands in the same cell as that edge.
std::int32_t CellOf(float v) {
  return std::int32_t(std::floor(v * (1.0f / 64)));
}

// Cell numbers within the reach (at most 2^14 either way) fit 32 bits each,
// so one word keys a cell.
std::uint64_t CellKey(std::int32_t column, std::int32_t row) {
  return std::uint64_t(std::uint32_t(column)) << 32 | std::uint32_t(row);
}

}  // namespace

std::size_t MarkStore::Add(const Mark& mark) {
  Settle();
  if (size_ > std::size_t{UINT32_MAX})
    throw std::length_error("too many marks");  // the index keeps 32-bit numbers
  if ((size_ & (kBlockSize - 1)) == 0)
    blocks_.push_back(std::make_unique_for_overwrite<Mark[]>(kBlockSize));
  blocks_[size_ >> kBlockShift][size_ & (kBlockSize - 1)] = mark;
  newestPending_ = true;
  return size_++;
}

void MarkStore::Reshape(std::size_t index, const Mark& mark) {
  if (index + 1 != size_) throw std::logic_error("only the newest mark can be reshaped");
  if (!newestPending_) throw std::logic_error("the newest mark is already settled");
  blocks_[index >> kBlockShift][index & (kBlockSize - 1)] = mark;
}

void MarkStore::Settle() {
  if (!newestPending_) return;
  const std::size_t index = size_ - 1;
  if (const auto part = ReachablePart((*this)[index])) {
    // A failure here leaves the mark pending; inserting it again later
    // only repeats entries, which the scans tolerate.
    coverage_.Insert(*part);
    const auto top = CellOf(part->top), bottom = CellOf(part->bottom);
    const auto left = CellOf(part->left), right = CellOf(part->right);
    if (std::int64_t(bottom - top + 1) * (right - left + 1) > kMostCellsPerMark) {
      large_.push_back(std::uint32_t(index));
    } else {
      for (auto row = top; row <= bottom; ++row)
        for (auto column = left; column <= right; ++column)
          cells_[CellKey(column, row)].push_back(std::uint32_t(index));
    }
  }
  newestPending_ = false;
}

std::optional<std::size_t> MarkStore::Hit(float px, float py) const {
  if (!(std::fabs(px) <= kReach && std::fabs(py) <= kReach)) return std::nullopt;
  // The mark still being shaped is the newest, in front of every indexed one.
  if (newestPending_ && Contains((*this)[size_ - 1], px, py)) return size_ - 1;
  if (!coverage_.MayCover(px, py)) return std::nullopt;
  std::optional<std::size_t> newest;
  // Both lists are in order of arrival: walked backwards, the first mark
  // holding the point is the newest of its list.
  const auto newestIn = [&](const std::vector<std::uint32_t>& indices) {
    for (auto it = indices.rbegin(); it != indices.rend() && !(newest && *it < *newest); ++it)
      if (Contains((*this)[*it], px, py)) {
        newest = *it;
        return;
      }
  };
  if (const auto cell = cells_.find(CellKey(CellOf(px), CellOf(py))); cell != cells_.end())
    newestIn(cell->second);
  newestIn(large_);
  return newest;
}

}  // namespace pinwell::marks
