/*
 * Checks that ContrastRatio gives the WCAG ratio of relative luminances for known colour pairs, in
 * either order. It also checks that MarkColoursFor picks the light or dark mark colours for a
 * palette. The outline must reach a ratio of at least 3 against the window, button and base
 * colours, and the fill must stay the same light grey.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QPalette>

#include "app/paint/MarkColours.h"

namespace pinwell::app {
namespace {

TEST(MarkColours, ContrastIsWcagsRatioOfRelativeLuminances) {
  const struct {
    QRgb a, b;
    // The expected ratio, met to within 0.005.
    double ratio;
  } cases[] = {
      {qRgb(0, 0, 0), qRgb(255, 255, 255), 21.0},
      {qRgb(255, 255, 255), qRgb(0, 0, 0), 21.0},  // either order
      {qRgb(119, 119, 119), qRgb(255, 255, 255), 4.48},
      {qRgb(118, 118, 118), qRgb(255, 255, 255), 4.54},
      {qRgb(0, 0, 0), qRgb(239, 239, 239), 18.26},  // the light window's background
      {qRgb(0, 0, 0), qRgb(34, 32, 32), 1.295},     // a dark window's
      {qRgb(255, 0, 0), qRgb(255, 255, 255), 4.00},
      {qRgb(0, 0, 255), qRgb(0, 0, 0), 2.44},
      {qRgb(80, 80, 80), qRgb(80, 80, 80), 1.0},
  };
  // Grey 119 falls just under 4.5 against white and grey 118 just over it, so the tolerance
  // separates them.
  for (const auto& c : cases)
    EXPECT_NEAR(ContrastRatio(c.a, c.b), c.ratio, 0.005) << std::hex << c.a << " against " << c.b;
}

TEST(MarkColours, TheOutlineStandsOutFromEverySurfaceAndTheFillStaysLightGrey) {
  const struct {
    const char* name;
    QPalette palette;
    MarkColours expected;
  } cases[] = {
      {"light", QPalette(QColor(239, 239, 239)), kMarksOnLight},
      {"white", QPalette(Qt::white), kMarksOnLight},
      {"dark", QPalette(QColor(34, 32, 32)), kMarksOnDark},
      {"black", QPalette(Qt::black), kMarksOnDark},
      {"mid grey, black fields", QPalette(QColor(119, 119, 119)), kMarksOnDark},
  };
  for (const auto& c : cases) {
    // The mid grey picks the dark colours; the case's name says its fields are black.
    const MarkColours colours = MarkColoursFor(c.palette);
    EXPECT_EQ(colours, c.expected) << c.name;
    // The fill is this same grey on light and dark palettes alike; only the outline changes.
    EXPECT_EQ(colours.fill, qRgb(224, 224, 224)) << c.name;
    // Each of the three surfaces of the palette is checked, so the outline stands out wherever a
    // mark may lie.
    for (QPalette::ColorRole surface : {QPalette::Window, QPalette::Button, QPalette::Base})
      EXPECT_GE(ContrastRatio(colours.outline, c.palette.color(surface).rgb()), 3.0)
          << c.name << ", surface " << surface;
  }
}

}  // namespace
}  // namespace pinwell::app
