// The window under the palettes its users choose: every mark stands out from
// what lies behind it, and the light look stays as it was.
#include <QApplication>
#include <QPalette>
#include <QStyle>

#include "WindowFixture.h"
#include "app/MarkColours.h"

namespace pinwell {
namespace {

using test::WindowTest;

// The weakest contrast between a mark's edge pixels and the pixels just
// outside it, in an image of the window at scale 1.
double WeakestEdgeContrast(const QImage& image, const QRect& mark) {
  double weakest = 21;
  const auto compare = [&](QPoint edge, QPoint outside) {
    weakest = std::min(weakest, app::ContrastRatio(image.pixel(edge), image.pixel(outside)));
  };
  for (int x = mark.left(); x <= mark.right(); ++x) {
    compare({x, mark.top()}, {x, mark.top() - 1});
    compare({x, mark.bottom()}, {x, mark.bottom() + 1});
  }
  for (int y = mark.top(); y <= mark.bottom(); ++y) {
    compare({mark.left(), y}, {mark.left() - 1, y});
    compare({mark.right(), y}, {mark.right() + 1, y});
  }
  return weakest;
}

TEST_F(WindowTest, EveryMarkStandsOutFromWhatIsBehindItInLightAndDarkPalettes) {
  const struct {
    const char* name;
    QPalette palette;
  } palettes[] = {
      {"the style's own", QApplication::style()->standardPalette()},
      {"dark", QPalette(QColor(34, 32, 32))},
      {"mid grey", QPalette(QColor(119, 119, 119))},
  };
  const struct {
    const char* over;
    QRect bounds;
  } marks[] = {
      {"the window, 1 x 1", {100, 100, 1, 1}},
      {"the window, 20 x 20", {200, 200, 20, 20}},
      {"the window, 50 x 50", {300, 100, 50, 50}},
      {"a larger mark's fill, 1 x 1", {320, 120, 1, 1}},
      {"a larger mark's fill, 20 x 20", {310, 125, 20, 20}},
      {"the reply field", {260, 495, 20, 20}},
      {"the empty panel", {450, 500, 1, 1}},
  };
  for (const auto& palette : palettes) {
    window_->setPalette(palette.palette);
    for (const auto& mark : marks)
      window_->Marks().Add({float(mark.bounds.x()), float(mark.bounds.y()),
                            float(mark.bounds.width()), float(mark.bounds.height())});
    const QImage image = window_->grab().toImage();
    for (const auto& mark : marks)
      EXPECT_GE(WeakestEdgeContrast(image, mark.bounds), 3.0)
          << palette.name << " palette, a mark over " << mark.over;
  }
}

TEST_F(WindowTest, TheLightPaletteKeepsItsMarksAfterADarkOne) {
  window_->Marks().Add({10, 10, 20, 20});
  window_->Marks().Add({40, 10, 1, 1});
  window_->Marks().Add({121, 491, 50, 50});  // over the button
  const QImage before = window_->grab().toImage();
  EXPECT_EQ(before.pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(before.pixel(15, 15), qRgb(224, 224, 224));
  EXPECT_EQ(before.pixel(40, 10), qRgb(0, 0, 0));

  const QPalette light = window_->palette();
  window_->setPalette(QPalette(QColor(34, 32, 32)));
  const QImage dark = window_->grab().toImage();
  EXPECT_NE(dark.pixel(40, 10), before.pixel(40, 10)) << "the marks are drawn anew";
  window_->setPalette(light);
  EXPECT_EQ(window_->grab().toImage(), before);
}

}  // namespace
}  // namespace pinwell
