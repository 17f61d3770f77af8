#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "marks/Extent.h"

namespace pinwell::marks {

// Mark indices by square cell, each cell's list in order of arrival so that a
// newest-first scan is a backward walk. Cells come in levels of doubling size
// (64, 128, ... units); a mark goes to the smallest level whose cell is at
// least as large as the mark, so it sits in at most 2 x 2 cells there and the
// index costs a few entries per mark whatever its size. Every mark the window
// makes (at most 50 units) lands on level 0. Cells live in a hash map, so only
// cells that hold marks cost memory and far-flung marks don't blow up a table.
class CellGrid {
 public:
  static constexpr int kLevels = 16;  // level 15's cells are 2^21 units: the whole reach

  void Insert(std::uint32_t index, const Extent& extent);

  // Bit L set: some mark lives on level L.
  std::uint32_t UsedLevels() const noexcept { return usedLevels_; }

  // The indices in the level's cell holding (px, py), oldest first. The
  // point must be finite and within the store's reach.
  std::span<const std::uint32_t> Cell(int level, float px, float py) const;

 private:
  static std::uint64_t Key(int level, std::int64_t column, std::int64_t row);

  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells_;
  std::uint32_t usedLevels_ = 0;
};

}  // namespace pinwell::marks
