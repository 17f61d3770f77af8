#include "marks/MarkStore.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace pinwell::marks {

namespace {

bool Contains(const Mark& mark, float px, float py) {
  return mark.x <= px && px <= mark.Right() && mark.y <= py && py <= mark.Bottom();
}

// The pointer never gets beyond the reach, so a mark's part beyond it needs
// no index entries: marks at an infinity (a coordinate that overflowed single
// precision), with a NaN edge, or far beyond the window are held and counted
// like any other mark and cost the index nothing.
//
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

// Marks are kept in blocks of kBlockSize: adding never moves earlier marks,
// so no press copies megabytes where a vector would cross a power of two, and
// the slack is at most one block.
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

// The window builds a mark in steps (added at its default place, then given
// its x, its y and its size) and may stop half-way on a bad number, so the
// newest mark enters the index only once it is final: when the press that
// made it ends, whichever way, or when the next mark is added.
//
// The index only grows, as the marks do. Besides the coverage map, each
// 64-unit square cell keeps the indices of the marks touching it in order of
// arrival, in a hash map so that only cells holding marks cost memory. A mark
// touching more than kMostCellsPerMark cells, which only a caller other than
// the window makes, goes to the list of large marks instead of costing an
// entry in every cell (one as big as the reach would touch 2^30).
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

// Pointer coordinates are whole numbers, so a press on free ground is
// answered by one bit of the coverage map without looking at any mark (its
// second plane does the same for fractional coordinates). A point the map
// cannot rule out is answered by walking its cell and the large marks
// newest-first to the first mark that contains it.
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
