#pragma once

#include <QRgb>

class QPalette;

namespace pinwell::app {

// The two colours a mark is drawn in, both opaque.
struct MarkColours {
  QRgb outline;
  QRgb fill;

  friend bool operator==(const MarkColours&, const MarkColours&) = default;
};

// A black outline round a light grey fill: on a light window the outline
// carries the contrast, and the fill stays close to the window's own tone.
inline constexpr MarkColours kMarksOnLight{qRgb(0, 0, 0), qRgb(224, 224, 224)};
// On a dark window only the outline turns white: a black 1 x 1 mark, all
// outline, would vanish there. The fill stays the same light grey.
inline constexpr MarkColours kMarksOnDark{qRgb(255, 255, 255), kMarksOnLight.fill};

// WCAG's relative luminance of an sRGB colour, 0 for black to 1 for white.
double RelativeLuminance(QRgb colour);

// WCAG's contrast ratio of two colours, from 1 (the same luminance) to 21
// (black and white).
double ContrastRatio(QRgb a, QRgb b);

// The look whose outline stands out more from the surfaces a mark may lie on:
// the window's background, the panel and buttons, and the edit fields. A
// light palette thus keeps black outlines, and a dark one gets white ones.
MarkColours MarkColoursFor(const QPalette& palette);

}  // namespace pinwell::app
