#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <QPoint>

#include "marks/MarkStore.h"

namespace pinwell {
class TForm1;
}

namespace pinwell::bench {

// The window's own area (above the bottom panel), where marks are placed.
inline constexpr int kOwnAreaWidth = 599;
inline constexpr int kOwnAreaHeight = 491;

// A million random marks cover every whole-number point of the own area, so
// the generated marks leave one deliberate hole: no mark covers the 2 x 2
// points from kHole to kHole + (1, 1). It lies in the middle of the area,
// where marks of all three sizes overlap and the coverage is densest. The
// miss benchmarks test kHole; the readout moves between its two corners.
inline constexpr QPoint kHole{300, 245};
inline constexpr QPoint kHoleFarCorner{301, 246};

// Marks at seeded random whole-number positions inside the own area, each of
// one of the three sizes a reply can give (20 x 20, 1 x 1, 50 x 50), none
// covering the hole. The same seed gives the same marks.
std::vector<marks::Mark> RandomMarks(std::size_t count, std::uint32_t seed);

// A shown main window (offscreen) with an empty host field.
class ShownWindow {
 public:
  ShownWindow();
  ~ShownWindow();
  ShownWindow(const ShownWindow&) = delete;
  ShownWindow& operator=(const ShownWindow&) = delete;

  TForm1& Window() { return *window_; }

  // Draws everything that is pending (marks into the cached image, labels)
  // so that the next measurement starts from a settled window.
  void Settle();

 private:
  std::unique_ptr<TForm1> window_;
};

// The window with `count` random marks (seed fixed per count), made on first
// use and kept for the rest of the process: a million marks take a while to
// add and to draw once. `purpose` keeps windows that a benchmark changes (by
// adding marks) apart from the ones others read.
enum class Purpose { Read, Grow };
ShownWindow& WindowWithMarks(std::int64_t count, Purpose purpose = Purpose::Read);

// The marks of WindowWithMarks(count), oldest first, as one plain array.
const std::vector<marks::Mark>& MarksOfWindow(std::int64_t count);

// The heap bytes that adding and settling those marks took, as the allocator
// counts them: the marks, the index and the allocator's own overhead.
std::size_t StoreHeapBytes(std::int64_t count, Purpose purpose = Purpose::Read);

// Closes every window made above; call before the application object goes.
void ReleaseWindows();

}  // namespace pinwell::bench
