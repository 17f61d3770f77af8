#include "marks/CellGrid.h"

#include <algorithm>
#include <cmath>

namespace pinwell::marks {

namespace {

constexpr int kBaseShift = 6;  // level 0 cells are 64 units

// 1 / cell size. A power of two, so scaling a coordinate by it is exact and a
// point on a mark's edge lands in the same cell as that edge.
float CellScale(int level) {
  return std::ldexp(1.0f, -(kBaseShift + level));
}

std::int64_t CellOf(float v, int level) {
  return std::int64_t(std::floor(v * CellScale(level)));
}

}  // namespace

void CellGrid::Insert(std::uint32_t index, const Extent& extent) {
  const float span = std::max(extent.right - extent.left, extent.bottom - extent.top);
  int level = 0;
  while (level + 1 < kLevels && span > std::ldexp(1.0f, kBaseShift + level)) ++level;
  usedLevels_ |= 1u << level;

  for (auto row = CellOf(extent.top, level); row <= CellOf(extent.bottom, level); ++row) {
    for (auto column = CellOf(extent.left, level); column <= CellOf(extent.right, level);
         ++column) {
      cells_[Key(level, column, row)].push_back(index);
    }
  }
}

std::span<const std::uint32_t> CellGrid::Cell(int level, float px, float py) const {
  const auto found = cells_.find(Key(level, CellOf(px, level), CellOf(py, level)));
  if (found == cells_.end()) return {};
  return found->second;
}

std::uint64_t CellGrid::Key(int level, std::int64_t column, std::int64_t row) {
  // Cells within the reach number less than 2^15 each way from 0 on level 0;
  // the bias makes them non-negative for the 28-bit fields.
  constexpr std::int64_t bias = std::int64_t{1} << 27;
  return (std::uint64_t(level) << 56) | (std::uint64_t(column + bias) << 28) |
         std::uint64_t(row + bias);
}

}  // namespace pinwell::marks
