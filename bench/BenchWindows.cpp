#include "BenchWindows.h"

#include <malloc.h>

#include <map>
#include <random>
#include <stdexcept>
#include <utility>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "Unit1.h"

namespace pinwell::bench {
namespace {

// The store's own containment rule, edges included.
bool Covers(const marks::Mark& m, QPoint p) {
  const auto x = static_cast<float>(p.x());
  const auto y = static_cast<float>(p.y());
  return m.x <= x && x <= m.Right() && m.y <= y && y <= m.Bottom();
}

bool CoversHole(const marks::Mark& m) {
  return Covers(m, kHole) || Covers(m, kHoleFarCorner) ||
         Covers(m, {kHole.x(), kHoleFarCorner.y()}) || Covers(m, {kHoleFarCorner.x(), kHole.y()});
}

struct Made {
  std::unique_ptr<ShownWindow> window;
  std::vector<marks::Mark> marks;
  std::size_t storeBytes = 0;
};

// What the allocator has handed out and not taken back, its own overhead
// included: the store is measured from outside, as a process pays for it.
std::size_t HeapBytesInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return heap.uordblks + heap.hblkhd;
}

std::map<std::pair<std::int64_t, Purpose>, Made>& Windows() {
  static std::map<std::pair<std::int64_t, Purpose>, Made> windows;
  return windows;
}

Made& Make(std::int64_t count, Purpose purpose) {
  auto& made = Windows()[{count, purpose}];
  if (!made.window) {
    made.marks =
        RandomMarks(static_cast<std::size_t>(count), static_cast<std::uint32_t>(count) ^ 0x5EEDu);
    made.window = std::make_unique<ShownWindow>();
    marks::MarkStore& store = made.window->Window().Marks();
    const std::size_t heapBefore = HeapBytesInUse();
    for (const marks::Mark& m : made.marks) store.Add(m);
    store.Settle();
    made.storeBytes = HeapBytesInUse() - heapBefore;
    made.window->Settle();  // draws every mark into the cached image once
    // Only the read windows' marks are asked for (MarksOfWindow); at ten
    // million marks a copy is 160 MB.
    if (purpose != Purpose::Read) std::vector<marks::Mark>().swap(made.marks);
  }
  return made;
}

}  // namespace

std::vector<marks::Mark> RandomMarks(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> x(0, kOwnAreaWidth - 1);
  std::uniform_int_distribution<int> y(0, kOwnAreaHeight - 1);
  std::uniform_int_distribution<int> size(0, 2);
  constexpr float sizes[] = {20, 1, 50};
  std::vector<marks::Mark> result;
  result.reserve(count);
  while (result.size() < count) {
    const float side = sizes[size(random)];
    const marks::Mark m{static_cast<float>(x(random)), static_cast<float>(y(random)), side, side};
    if (!CoversHole(m)) result.push_back(m);
  }
  return result;
}

ShownWindow::ShownWindow() : window_(std::make_unique<TForm1>()) {
  window_->Edit1->clear();  // a stray click on the connect button can reach nothing
  window_->show();
  if (!QTest::qWaitForWindowExposed(window_.get()))
    throw std::runtime_error("the window was not exposed");
  Settle();
}

ShownWindow::~ShownWindow() = default;

void ShownWindow::Settle() {
  window_->repaint();
  QApplication::processEvents();
}

ShownWindow& WindowWithMarks(std::int64_t count, Purpose purpose) {
  return *Make(count, purpose).window;
}

const std::vector<marks::Mark>& MarksOfWindow(std::int64_t count) {
  return Make(count, Purpose::Read).marks;
}

std::size_t StoreHeapBytes(std::int64_t count, Purpose purpose) {
  return Make(count, purpose).storeBytes;
}

void ReleaseWindows() {
  Windows().clear();
}

}  // namespace pinwell::bench
