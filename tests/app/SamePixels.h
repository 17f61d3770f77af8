#pragma once

#include <gtest/gtest.h>

#include <QImage>

namespace pinwell::app {

// Tests compare whole images pixel by pixel; a diff names the first pixel.
inline ::testing::AssertionResult SamePixels(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y))
        return ::testing::AssertionFailure() << "pixel " << x << "," << y << ": " << std::hex
                                             << a.pixel(x, y) << " vs " << b.pixel(x, y);
  return ::testing::AssertionSuccess();
}

}  // namespace pinwell::app
