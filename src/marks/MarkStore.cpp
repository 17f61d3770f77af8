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

void MarkStore::Settle() const {
  if (!newestPending_) return;
  const std::size_t index = size_ - 1;
  if (const auto part = ReachablePart((*this)[index])) {
    // A failure here leaves the mark pending; inserting it again later
    // only repeats entries, which the scans tolerate.
    coverage_.Insert(*part);
    grid_.Insert(std::uint32_t(index), *part);
  }
  newestPending_ = false;
}

std::optional<std::size_t> MarkStore::Hit(float px, float py) const {
  Settle();
  if (!(std::fabs(px) <= kReach && std::fabs(py) <= kReach)) return std::nullopt;
  if (!coverage_.MayCover(px, py)) return std::nullopt;

  // Each level's cell is in order of arrival; the answer is the largest
  // index containing the point over all levels, so a level's walk stops at
  // its first match or where it falls below what an earlier level found.
  std::optional<std::uint32_t> newest;
  for (int level = 0; level < CellGrid::kLevels; ++level) {
    if (!((grid_.UsedLevels() >> level) & 1u)) continue;
    const auto cell = grid_.Cell(level, px, py);
    for (auto it = cell.rbegin(); it != cell.rend(); ++it) {
      if (newest && *it <= *newest) break;
      if (Contains((*this)[*it], px, py)) {
        newest = *it;
        break;
      }
    }
  }
  return newest;
}

}  // namespace pinwell::marks
