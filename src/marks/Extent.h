#pragma once

namespace pinwell::marks {

// The part of a mark that a point can be in: a closed rectangle with finite
// edges, already cut to the store's reach. Both index structures take marks in
// this form, so neither has to think about infinities, NaN or huge numbers.
struct Extent {
  float left;
  float top;
  float right;
  float bottom;
};

}  // namespace pinwell::marks
