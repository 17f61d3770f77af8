#pragma once

#include <cstddef>

#include "marks/MarkStore.h"

namespace pinwell::marks {

// A mark on the window, as the press handler makes it: it appears at (0, 0),
// 50 by 50, then takes its x, its y and its size one after the other, and a
// failure may stop it anywhere on the way. When the press is over, whichever
// way it ended, the mark is settled as it stands. The mark itself is a value
// in the window's mark store; this handle only names it.
class TRectangle {
 public:
  static constexpr float kDefaultSize = 50;

  // Adds the mark to the store at once, so that a press which fails while
  // shaping it still leaves it there.
  explicit TRectangle(MarkStore& store);

  void SetX(float x) {
    Reshape([x](Mark& m) { m.x = x; });
  }
  void SetY(float y) {
    Reshape([y](Mark& m) { m.y = y; });
  }
  void SetWidth(float width) {
    Reshape([width](Mark& m) { m.width = width; });
  }
  void SetHeight(float height) {
    Reshape([height](Mark& m) { m.height = height; });
  }

  // Makes the mark final, to be hit and drawn, and returns it. Throws
  // std::bad_alloc as MarkStore::Settle does; the mark stays unsettled then.
  const Mark& Settle() {
    store_->Settle();
    return Bounds();
  }

  const Mark& Bounds() const { return (*store_)[index_]; }
  std::size_t Index() const { return index_; }

 private:
  template <typename Change>
  void Reshape(Change change) {
    Mark m = (*store_)[index_];
    change(m);
    store_->Reshape(index_, m);
  }

  MarkStore* store_;
  std::size_t index_;
};

}  // namespace pinwell::marks
