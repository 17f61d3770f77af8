#include "marks/CoverageMap.h"

#include <algorithm>
#include <cmath>

namespace pinwell::marks {

namespace {

constexpr int kSpan = CoverageMap::kChunkSide * CoverageMap::kMaxChunks;

// An inclusive run of map columns (or rows), in map coordinates: 0 is kOrigin.
struct Run {
  int first;
  int last;
  bool Empty() const { return first > last; }
};

// Extent edges lie within the store's reach (|v| <= 2^20), so floor and ceil
// fit an int and are exact.
Run Clipped(double first, double last) {
  const double lo = std::max(first - CoverageMap::kOrigin, 0.0);
  const double hi = std::min(last - CoverageMap::kOrigin, double(kSpan - 1));
  return {int(lo), int(hi)};  // empty when lo > hi, which also covers a mark off the map
}

Run Intersect(Run a, int first, int last) {
  return {std::max(a.first, first), std::min(a.last, last)};
}

}  // namespace

void CoverageMap::Insert(const Extent& extent) {
  // A whole number n lies in [left, right] exactly when
  // ceil(left) <= n <= floor(right); the near plane starts at floor(left) so
  // a fractional point finds its floor set.
  const Run nearColumns = Clipped(std::floor(extent.left), std::floor(extent.right));
  const Run nearRows = Clipped(std::floor(extent.top), std::floor(extent.bottom));
  if (nearColumns.Empty() || nearRows.Empty()) return;
  const Run exactColumns = Clipped(std::ceil(extent.left), std::floor(extent.right));
  const Run exactRows = Clipped(std::ceil(extent.top), std::floor(extent.bottom));

  for (int chunkRow = nearRows.first / kChunkSide; chunkRow <= nearRows.last / kChunkSide;
       ++chunkRow) {
    const int rowBase = chunkRow * kChunkSide;
    for (int chunkColumn = nearColumns.first / kChunkSide;
         chunkColumn <= nearColumns.last / kChunkSide; ++chunkColumn) {
      const int columnBase = chunkColumn * kChunkSide;
      Chunk& chunk = ChunkFor(chunkColumn, chunkRow);
      const auto mark = [&](Plane& plane, Run rows, Run columns) {
        rows = Intersect(rows, rowBase, rowBase + kChunkSide - 1);
        columns = Intersect(columns, columnBase, columnBase + kChunkSide - 1);
        if (!rows.Empty() && !columns.Empty())
          SetBits(plane, rows.first - rowBase, rows.last - rowBase, columns.first - columnBase,
                  columns.last - columnBase);
      };
      mark(chunk.near, nearRows, nearColumns);
      mark(chunk.exact, exactRows, exactColumns);
    }
  }
}

bool CoverageMap::MayCover(float px, float py) const {
  const float floorX = std::floor(px);
  const float floorY = std::floor(py);
  const int column = int(floorX) - kOrigin;
  const int row = int(floorY) - kOrigin;
  if (column < 0 || column >= kSpan || row < 0 || row >= kSpan)
    return true;  // off the map: only the grid can tell
  const Chunk* chunk = ChunkAt(column / kChunkSide, row / kChunkSide);
  if (!chunk) return false;  // no mark ever touched this chunk
  const Plane& plane = (floorX == px && floorY == py) ? chunk->exact : chunk->near;
  const int localColumn = column % kChunkSide;
  const std::uint64_t word = plane[(row % kChunkSide) * kWordsPerRow + localColumn / 64];
  return (word >> (localColumn % 64)) & 1u;
}

CoverageMap::Chunk* CoverageMap::ChunkAt(int column, int row) const {
  return table_.empty() ? nullptr : table_[std::size_t(row) * kMaxChunks + column].get();
}

CoverageMap::Chunk& CoverageMap::ChunkFor(int column, int row) {
  if (table_.empty()) table_.resize(std::size_t{kMaxChunks} * kMaxChunks);
  auto& slot = table_[std::size_t(row) * kMaxChunks + column];
  if (!slot) slot = std::make_unique<Chunk>();
  return *slot;
}

void CoverageMap::SetBits(Plane& plane, int rowFirst, int rowLast, int colFirst, int colLast) {
  const int wordFirst = colFirst / 64;
  const int wordLast = colLast / 64;
  for (int row = rowFirst; row <= rowLast; ++row) {
    std::uint64_t* words = plane.data() + static_cast<std::ptrdiff_t>(row) * kWordsPerRow;
    for (int w = wordFirst; w <= wordLast; ++w) {
      const int lo = w == wordFirst ? colFirst % 64 : 0;
      const int hi = w == wordLast ? colLast % 64 : 63;
      words[w] |= (~std::uint64_t{0} << lo) & (~std::uint64_t{0} >> (63 - hi));
    }
  }
}

}  // namespace pinwell::marks
