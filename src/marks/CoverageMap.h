#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "marks/Extent.h"

namespace pinwell::marks {

// One bit per whole-number point: is the point under some mark? Coverage only
// grows, so a clear bit is a final answer and lets a press on free ground skip
// every mark. The map spans a bounded square near the origin (a little of the
// negative side too, where a pointer leaving the window reports -1) and is
// allocated in chunks only where marks land; points outside that square are
// not ruled out here and fall to the cell grid.
//
// Two planes: `exact` holds the whole-number points a mark contains, for
// pointer coordinates; `near` is widened down to whole numbers (floor of the
// left and top edges) so that any point, fractional or not, lying in a mark
// has the floor of its coordinates set there.
class CoverageMap {
 public:
  static constexpr int kChunkSide = 256;
  static constexpr int kOrigin = -kChunkSide;  // the map starts one chunk left of and above 0
  static constexpr int kMaxChunks = 64;        // per axis: [-256, 16128)

  void Insert(const Extent& extent);

  // False only when no inserted mark contains (px, py). The point must be
  // finite and within the store's reach.
  bool MayCover(float px, float py) const;

 private:
  static constexpr int kWordsPerRow = kChunkSide / 64;
  using Plane = std::array<std::uint64_t, std::size_t{kChunkSide} * kWordsPerRow>;
  struct Chunk {
    Plane exact{};
    Plane near{};
  };

  Chunk* ChunkAt(int column, int row) const;
  Chunk& ChunkFor(int column, int row);
  static void SetBits(Plane& plane, int rowFirst, int rowLast, int colFirst, int colLast);

  // kMaxChunks x kMaxChunks slots, row-major, made at the first mark on the
  // map (32 KB).
  std::vector<std::unique_ptr<Chunk>> table_;
};

}  // namespace pinwell::marks
