/*
 * Computes the standard luminance and contrast ratio of sRGB colours, and picks whichever of the
 * two fixed mark looks has an outline that stands out more against a palette's least contrasting
 * surface.
 */
#include "app/paint/MarkColours.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include <QPalette>

namespace pinwell::app {
namespace {

// One sRGB channel, 0 to 255, as linear light.
double Linear(int channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double WeakestContrast(QRgb outline, const QPalette& palette) {
  // The highest ratio possible, so the first surface always lowers it or leaves it equal.
  double weakest = 21;
  for (QPalette::ColorRole surface : {QPalette::Window, QPalette::Button, QPalette::Base})
    weakest = std::min(weakest, ContrastRatio(outline, palette.color(surface).rgb()));
  return weakest;
}

}  // namespace

double RelativeLuminance(QRgb colour) {
  return 0.2126 * Linear(qRed(colour)) + 0.7152 * Linear(qGreen(colour)) +
         0.0722 * Linear(qBlue(colour));
}

double ContrastRatio(QRgb a, QRgb b) {
  const double la = RelativeLuminance(a), lb = RelativeLuminance(b);
  // Black against white gives (1 + 0.05) / (0 + 0.05) = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

MarkColours MarkColoursFor(const QPalette& palette) {
  // A tie keeps kMarksOnLight, since only a strictly greater contrast picks the dark look.
  return WeakestContrast(kMarksOnDark.outline, palette) >
                 WeakestContrast(kMarksOnLight.outline, palette)
             ? kMarksOnDark
             : kMarksOnLight;
}

}  // namespace pinwell::app
