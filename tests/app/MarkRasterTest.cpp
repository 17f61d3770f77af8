/*
 * Tests MarkRaster, which draws the marks of a MarkStore into a premultiplied ARGB image at a
 * display scale, by pixel-exact comparison with boxes computed here. Ensure sizes the image for a
 * logical size and ratio, and Sync then draws only marks not yet drawn, leaving the store's
 * unsettled newest mark for a later Sync. New colours, a new ratio or growth make Sync draw again.
 * LogicalBounds, Paint and HiddenIn are checked against the pixels drawn. The usual order of calls
 * is Add, Settle, Ensure, then Sync.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <QImage>
#include <QPainter>

#include "SamePixels.h"
#include "app/paint/MarkRaster.h"
#include "marks/MarkStore.h"

namespace pinwell::app {
namespace {

using marks::Mark;
using marks::MarkStore;

// Today's look, which a raster has until it is given other colours.
constexpr QRgb kFill = qRgb(224, 224, 224);
// kClear is a wholly transparent pixel, what every untouched image pixel reads as.
constexpr QRgb kOutline = qRgb(0, 0, 0);
constexpr QRgb kClear = 0;
// Non-finite values for marks that must be skipped.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Where a mark should land, in device pixels (right and bottom exclusive),
// and its outline's width in pixels.
struct DeviceBox {
  // A half-open box in device pixels; outline is the thickness of the inside border in device
  // pixels.
  int left, top, right, bottom, outline;
};

// Gives the colour a pixel should have: clear outside the box, outline within `outline` pixels of
// any edge, fill elsewhere. For {10,10,30,30,1}, pixel 10,15 is outline and 11,15 is fill.
QRgb ExpectedAt(const DeviceBox& box, int x, int y) {
  if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return kClear;
  const bool onOutline = x < box.left + box.outline || x >= box.right - box.outline ||
                         y < box.top + box.outline || y >= box.bottom - box.outline;
  return onOutline ? kOutline : kFill;
}

// Settling after the adds makes the last mark settled too, so one Sync draws every mark.
MarkStore StoreOf(const std::vector<Mark>& marks) {
  MarkStore store;
  for (const Mark& m : marks) store.Add(m);
  store.Settle();
  return store;
}

// Ensure comes before Sync, so the image has its size and ratio before any mark is drawn into it.
MarkRaster RasterOf(const MarkStore& store, QSize logical, qreal ratio) {
  MarkRaster raster;
  raster.Ensure(logical, ratio);
  raster.Sync(store);
  return raster;
}

std::vector<Mark> RandomMarks(std::mt19937& rng, int count, float low, float high) {
  std::uniform_real_distribution<float> place(low, high);
  // Sizes cycle 20, 1, 50 by index, so every third mark is one unit wide and all outline.
  const float sizes[] = {20, 1, 50};
  std::vector<Mark> marks;
  for (int i = 0; i < count; ++i) {
    const float size = sizes[i % 3];
    // The braced list evaluates x before y, so a seed gives the same marks on each run.
    marks.push_back({place(rng), place(rng), size, size});
  }
  return marks;
}

TEST(MarkRaster, DrawsFillAndInsideOutlineSnappedToDevicePixels) {
  struct Case {
    Mark mark;
    qreal ratio;
    DeviceBox expected;
  };
  // Edges are the mark's rectangle times the ratio, rounded half up: at 1.25, 10 gives 12.5 and so
  // 13, and 30 gives 37.5 and so 38. At 2, 10.25 gives 20.5 and so 21. The outline is one pixel at
  // ratios 1 and 1.25 and two at 1.5 and 2. A box one or two pixels wide is all outline.
  const Case cases[] = {
      {{10, 10, 20, 20}, 1.0, {10, 10, 30, 30, 1}},
      {{10, 10, 1, 1}, 1.0, {10, 10, 11, 11, 1}},  // all outline
      {{10, 10, 50, 50}, 1.0, {10, 10, 60, 60, 1}},
      {{100.5f, 7, 20, 20}, 1.0, {101, 7, 121, 27, 1}},
      {{-5, -7, 20, 20}, 1.0, {-5, -7, 15, 13, 1}},  // cut by the image's edge
      {{10, 10, 20, 20}, 2.0, {20, 20, 60, 60, 2}},
      {{10, 10, 1, 1}, 2.0, {20, 20, 22, 22, 2}},
      {{10, 10, 50, 50}, 2.0, {20, 20, 120, 120, 2}},
      {{10.25f, 10.75f, 20, 20}, 2.0, {21, 22, 61, 62, 2}},
      {{10, 10, 20, 20}, 1.5, {15, 15, 45, 45, 2}},
      {{10, 10, 1, 1}, 1.5, {15, 15, 17, 17, 2}},
      {{11, 11, 1, 1}, 1.5, {17, 17, 18, 18, 2}},
      {{10, 10, 50, 50}, 1.5, {15, 15, 90, 90, 2}},
      {{10, 10, 20, 20}, 1.25, {13, 13, 38, 38, 1}},
  };
  for (const Case& c : cases) {
    const MarkStore store = StoreOf({c.mark});
    const MarkRaster raster = RasterOf(store, QSize(200, 150), c.ratio);
    const QImage& image = raster.Image();
    ASSERT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(image.devicePixelRatio(), c.ratio);
    // The image may be larger than the logical size times the ratio, rounded up, but never
    // smaller.
    ASSERT_GE(image.width(), std::ceil(200 * c.ratio));
    ASSERT_GE(image.height(), std::ceil(150 * c.ratio));
    const DeviceBox& e = c.expected;
    // A margin of three pixels around the box is checked, so clear pixels just outside count too;
    // the loops start at 0 for boxes cut by the edge.
    for (int y = std::max(0, e.top - 3); y < e.bottom + 3; ++y)
      for (int x = std::max(0, e.left - 3); x < e.right + 3; ++x)
        ASSERT_EQ(image.pixel(x, y), ExpectedAt(e, x, y))
            << "mark at " << c.mark.x << "," << c.mark.y << " size " << c.mark.width << ", ratio "
            << c.ratio << ", pixel " << x << "," << y;
  }
}

// Every pixel must be exactly clear, fill or outline, with no antialiased or blended value at any
// ratio, fractional ones included, even where random marks overlap.
TEST(MarkRaster, NothingIsBlendedAtAnyScale) {
  std::mt19937 rng(11);
  const std::vector<Mark> marks = RandomMarks(rng, 300, -20, 200);
  const MarkStore store = StoreOf(marks);
  for (qreal ratio : {1.0, 1.25, 1.5, 1.75, 2.0, 3.0}) {
    const MarkRaster raster = RasterOf(store, QSize(240, 240), ratio);
    const QImage& image = raster.Image();
    int fill = 0, outline = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QRgb pixel = image.pixel(x, y);
        ASSERT_TRUE(pixel == kClear || pixel == kFill || pixel == kOutline)
            << "ratio " << ratio << " pixel " << x << "," << y << " is " << std::hex << pixel;
        fill += pixel == kFill;
        outline += pixel == kOutline;
      }
    }
    // Both colours must appear, so the check above cannot pass on an empty image.
    EXPECT_GT(fill, 0);
    EXPECT_GT(outline, 0);
  }
}

TEST(MarkRaster, ANewerMarkIsDrawnOverAnOlderOne) {
  const Mark small{10, 10, 20, 20};
  const Mark other{20, 20, 20, 20};
  // (25, 29) is on small's bottom outline and inside other's fill.
  EXPECT_EQ(RasterOf(StoreOf({small, other}), QSize(64, 64), 1.0).Image().pixel(25, 29), kFill);
  EXPECT_EQ(RasterOf(StoreOf({other, small}), QSize(64, 64), 1.0).Image().pixel(25, 29), kOutline);
  // 20,20 is other's top-left corner, its outline, drawn over small's fill.
  EXPECT_EQ(RasterOf(StoreOf({small, other}), QSize(64, 64), 1.0).Image().pixel(20, 20), kOutline);
}

TEST(MarkRaster, SyncDrawsOnlyTheMarksAddedSinceTheLastOne) {
  std::mt19937 rng(3);
  MarkStore store = StoreOf(RandomMarks(rng, 1000, 0, 400));
  MarkRaster raster = RasterOf(store, QSize(400, 400), 1.0);
  // After Settle all 1000 marks are drawn at once.
  EXPECT_EQ(raster.MarksDrawn(), 1000u);

  store.Add({50, 60, 20, 20});
  store.Add({55, 65, 1, 1});
  store.Add({300, 10, 50, 50});
  raster.Sync(store);
  // The third new mark is still unsettled, so this Sync draws only the first two.
  EXPECT_EQ(raster.MarksDrawn(), 1002u) << "the newest mark may still change";
  store.Settle();
  raster.Sync(store);
  // Once settled, the third is drawn; a repeated Sync then draws nothing more.
  EXPECT_EQ(raster.MarksDrawn(), 1003u);
  raster.Sync(store);
  EXPECT_EQ(raster.MarksDrawn(), 1003u);

  // Drawing in steps must give the same pixels as drawing the whole store at once.
  EXPECT_TRUE(SamePixels(raster.Image(), RasterOf(store, QSize(400, 400), 1.0).Image()));
  // 55,65 is the one-unit mark, all outline, drawn over the first new mark, whose fill shows at
  // 60,70.
  EXPECT_EQ(raster.Image().pixel(55, 65), kOutline);
  EXPECT_EQ(raster.Image().pixel(60, 70), kFill);
}

TEST(MarkRaster, SyncLeavesTheUnsettledNewestMarkUndrawn) {
  MarkStore store;
  // Add returns the mark's index, which Reshape takes below.
  const std::size_t i = store.Add({0, 0, 50, 50});
  MarkRaster raster;
  raster.Ensure(QSize(100, 100), 1.0);
  raster.Sync(store);
  EXPECT_EQ(raster.Image().pixel(0, 0), kClear);
  store.Reshape(i, {10, 10, 20, 20});
  store.Settle();
  raster.Sync(store);
  // Reshape replaced the unsettled shape before any Sync drew it, so only the reshaped mark
  // appears.
  EXPECT_EQ(raster.Image().pixel(0, 0), kClear) << "its first shape never reached the image";
  EXPECT_EQ(raster.Image().pixel(10, 10), kOutline);
}

TEST(MarkRaster, GrowsInStepsAndDrawsEarlierMarksOnlyIntoTheNewArea) {
  std::mt19937 rng(5);
  std::vector<Mark> marks = RandomMarks(rng, 100, 0, 400);  // all within the first 512 units
  marks.push_back({500, 500, 50, 50});                      // crosses 512 both ways
  MarkStore store = StoreOf(marks);
  MarkRaster raster = RasterOf(store, QSize(450, 100), 1.0);
  // Width grows in steps of 64 pixels and height in steps of 512, so 450 becomes 512 and 100
  // becomes 512.
  ASSERT_EQ(raster.Image().size(), QSize(512, 512));  // 8 width steps, 1 height step
  ASSERT_EQ(raster.MarksDrawn(), 101u);

  raster.Ensure(QSize(513, 300), 1.0);
  // 513 needs nine width steps, 576, while a height of 300 still fits in 512.
  EXPECT_EQ(raster.Image().size(), QSize(576, 512));
  raster.Sync(store);
  // The strip x 512 to 575 is all that is new; only the mark at 500 to 550 reaches it, since the
  // random marks end by 450.
  EXPECT_EQ(raster.MarksDrawn(), 102u) << "only the mark reaching into the new strip";

  raster.Ensure(QSize(600, 600), 1.0);
  store.Add({530, 530, 20, 20});  // new since the last sync: drawn whole
  store.Settle();
  raster.Sync(store);
  // Width 600 takes ten steps, 640, and height 600 takes two 512-pixel steps, 1024.
  EXPECT_EQ(raster.Image().size(), QSize(640, 1024));
  // The two more are the mark at 500, which reaches below 512 into the new rows, and the new mark
  // at 530, drawn whole.
  EXPECT_EQ(raster.MarksDrawn(), 104u);
  EXPECT_TRUE(SamePixels(raster.Image(), RasterOf(store, QSize(640, 1024), 1.0).Image()));

  const qint64 key = raster.Image().cacheKey();
  raster.Ensure(QSize(620, 1000), 1.0);
  raster.Sync(store);
  // An unchanged cacheKey shows the image was neither replaced nor altered, and the count shows
  // nothing was drawn.
  EXPECT_EQ(raster.Image().cacheKey(), key) << "a size within the image must not grow it";
  EXPECT_EQ(raster.MarksDrawn(), 104u);
}

TEST(MarkRaster, ANewScaleRedrawsEveryMark) {
  std::mt19937 rng(9);
  const MarkStore store = StoreOf(RandomMarks(rng, 100, 0, 300));
  MarkRaster raster = RasterOf(store, QSize(300, 300), 1.0);
  raster.Ensure(QSize(300, 300), 2.0);
  raster.Sync(store);
  // MarksDrawn counts every draw, so the new ratio's redraw of all 100 marks brings it to 200.
  EXPECT_EQ(raster.MarksDrawn(), 200u);
  EXPECT_EQ(raster.Image().devicePixelRatio(), 2.0);
  EXPECT_TRUE(SamePixels(raster.Image(), RasterOf(store, QSize(300, 300), 2.0).Image()));
}

TEST(MarkRaster, NewColoursRedrawEveryMarkAndTheOldOnesComeBackAsTheyWere) {
  std::mt19937 rng(17);
  const MarkStore store = StoreOf(RandomMarks(rng, 100, 0, 300));
  MarkRaster raster = RasterOf(store, QSize(300, 300), 1.0);
  const QImage light = raster.Image().copy();

  raster.SetColours(kMarksOnDark);
  raster.Ensure(QSize(300, 300), 1.0);
  raster.Sync(store);
  // New colours redraw all 100 marks once.
  EXPECT_EQ(raster.MarksDrawn(), 200u);
  int outline = 0, fill = 0;
  for (int y = 0; y < light.height(); ++y) {
    for (int x = 0; x < light.width(); ++x) {
      const QRgb was = light.pixel(x, y), is = raster.Image().pixel(x, y);
      // Outline pixels become the dark outline, fill pixels the dark fill, and clear stays clear,
      // so the shapes are unchanged.
      ASSERT_EQ(is, was == kOutline ? kMarksOnDark.outline
                    : was == kFill  ? kMarksOnDark.fill
                                    : was)
          << x << "," << y;
      outline += was == kOutline;
      fill += was == kFill;
    }
  }
  EXPECT_GT(outline, 0);
  EXPECT_GT(fill, 0);

  // Setting the colours already in use leaves the count at 200.
  raster.SetColours(kMarksOnDark);  // the same again: nothing to redraw
  raster.Sync(store);
  EXPECT_EQ(raster.MarksDrawn(), 200u);
  raster.SetColours(kMarksOnLight);
  raster.Ensure(QSize(300, 300), 1.0);
  raster.Sync(store);
  // Back on the light colours, the image matches the copy made before, pixel for pixel.
  EXPECT_TRUE(SamePixels(raster.Image(), light));
}

TEST(MarkRaster, MarksAtInfinityOrOffTheImageAreSkipped) {
  // Only the last mark is finite and on the image. The rest are infinite, NaN or far off, or their
  // sizes overflow float. The one at -100 ends at -80, wholly above and left of the image.
  const MarkStore store = StoreOf({
      {kInf, 10, 20, 20},
      {-kInf, 10, 20, 20},
      {10, kNaN, 20, 20},
      {-kInf, 10, kInf, 20},
      {1e7f, 1e7f, 50, 50},
      {-1e30f, -1e30f, 20, 20},
      {3e38f, 3e38f, 3e38f, 3e38f},
      {-100, -100, 20, 20},
      {30, 40, 20, 20},
  });
  for (qreal ratio : {1.0, 1.5}) {
    const MarkRaster raster = RasterOf(store, QSize(100, 100), ratio);
    EXPECT_EQ(raster.MarksDrawn(), 1u);
    const QImage& image = raster.Image();
    const int outline = ratio == 1.0 ? 1 : 2;
    // Whole coordinates times 1.5 give whole pixels, so the box is 45, 60, 75, 90 with a two-pixel
    // outline.
    const DeviceBox only{int(30 * ratio), int(40 * ratio), int(50 * ratio), int(60 * ratio),
                         outline};
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        ASSERT_EQ(image.pixel(x, y), ExpectedAt(only, x, y)) << ratio << ": " << x << "," << y;
  }
}

// A new mark repaints LogicalBounds(): every pixel drawn for the mark must lie
// in it, at fractional scales too, and it is no wider than whole units make it.
TEST(MarkRaster, LogicalBoundsHoldEveryPixelOfTheMark) {
  std::mt19937 rng(17);
  for (const Mark& mark : RandomMarks(rng, 12, 0, 100)) {
    for (qreal ratio : {1.0, 1.25, 1.5, 2.0, 2.75}) {
      const QRect bounds = MarkRaster::LogicalBounds(mark, ratio);
      const QImage image = RasterOf(StoreOf({mark}), QSize(160, 160), ratio).Image();
      // The bounds in device pixels, for comparing with the pixels found.
      const QRectF device(bounds.x() * ratio, bounds.y() * ratio, bounds.width() * ratio,
                          bounds.height() * ratio);
      // Only one mark is drawn: a margin of two units around it is all to
      // search.
      const QRect near = QRectF((mark.x - 2) * ratio, (mark.y - 2) * ratio,
                                (mark.width + 4) * ratio, (mark.height + 4) * ratio)
                             .toAlignedRect() &
                         image.rect();
      // Grows to the bounding box of every non-clear pixel near the mark.
      QRect drawn;
      for (int y = near.top(); y <= near.bottom(); ++y)
        for (int x = near.left(); x <= near.right(); ++x)
          if (image.pixel(x, y) != kClear) drawn |= QRect(x, y, 1, 1);
      ASSERT_FALSE(drawn.isEmpty()) << mark.x << "," << mark.y;
      EXPECT_TRUE(device.contains(QRectF(drawn)))
          << "ratio " << ratio << " mark " << mark.x << "," << mark.y;
      // One unit less on any side would leave a drawn pixel out.
      EXPECT_LT(drawn.left() - device.left(), ratio);
      EXPECT_LT(drawn.top() - device.top(), ratio);
      EXPECT_LT(device.right() - (drawn.right() + 1), ratio);
      EXPECT_LT(device.bottom() - (drawn.bottom() + 1), ratio);
    }
  }
  EXPECT_EQ(MarkRaster::LogicalBounds({100, 200, 20, 20}, 1.0), QRect(100, 200, 20, 20));
  // At ratio 2 the mark covers device pixels 201 and 202, which lie in units 100 and 101, so the
  // bounds are two units wide; y needs only unit 7.
  EXPECT_EQ(MarkRaster::LogicalBounds({100.5f, 7, 1, 1}, 2.0), QRect(100, 7, 2, 1));
  // A non-finite mark has empty bounds, so nothing is repainted for it.
  EXPECT_TRUE(MarkRaster::LogicalBounds({kInf, 5, 20, 20}, 1.0).isEmpty());
  EXPECT_TRUE(MarkRaster::LogicalBounds({5, kNaN, 20, 20}, 1.0).isEmpty());
}

// A repaint exposes a rectangle, or several apart (a new mark and the reply
// field), which the paint event's painter clips to.
TEST(MarkRaster, PaintCopiesTheExposedPartPixelForPixel) {
  std::mt19937 rng(13);
  const MarkStore store = StoreOf(RandomMarks(rng, 60, -20, 120));
  const QRegion exposures[] = {
      QRegion(7, 9, 60, 40),
      // On whole device pixels at every ratio, as the clip then is.
      QRegion(8, 10, 40, 20) + QRegion(90, 100, 30, 20),
  };
  for (const QRegion& exposed : exposures)
    for (qreal ratio : {1.0, 1.5, 2.0}) {
      const MarkRaster raster = RasterOf(store, QSize(150, 150), ratio);
      const QImage& layer = raster.Image();
      QImage window(layer.size(), QImage::Format_ARGB32_Premultiplied);
      window.fill(Qt::white);
      window.setDevicePixelRatio(ratio);
      {
        QPainter painter(&window);
        // A single rectangle goes only to Paint, with no clip, so Paint itself must keep to it;
        // several come with the clip, as from a paint event.
        if (exposed.rectCount() > 1) painter.setClipRegion(exposed);
        raster.Paint(painter, exposed);
      }
      // Each exposed rectangle widened to whole device pixels.
      QRegion device;
      for (const QRect& rect : exposed)
        device +=
            QRect(QPoint(int(std::floor(rect.left() * ratio)), int(std::floor(rect.top() * ratio))),
                  QPoint(int(std::ceil((rect.right() + 1) * ratio)) - 1,
                         int(std::ceil((rect.bottom() + 1) * ratio)) - 1));
      QRegion copied;
      for (int y = 0; y < window.height(); ++y) {
        for (int x = 0; x < window.width(); ++x) {
          const bool inside = device.contains(QPoint(x, y));
          const QRgb mark = layer.pixel(x, y);
          // Inside the exposure, a pixel must be the layer's mark pixel where it has one and stay
          // white elsewhere; outside the exposure everything stays white.
          const QRgb expected = inside && mark != kClear ? mark : qRgb(255, 255, 255);
          if (inside && mark != kClear) copied += QRect(x, y, 1, 1);
          ASSERT_EQ(window.pixel(x, y), expected) << exposed.rectCount() << " rectangles, ratio "
                                                  << ratio << " pixel " << x << "," << y;
        }
      }
      for (const QRect& rect : device)
        EXPECT_FALSE((copied & rect).isEmpty()) << "no mark under " << rect.x() << "," << rect.y();
    }
}

// What HiddenIn() gives is left unfilled beneath the marks, so every pixel a
// fill of it reaches must be an opaque pixel of a mark, at every scale: among
// sparse marks, where squares at their edges are part free, and dense ones,
// where most of the area is hidden.
TEST(MarkRaster, HiddenUnitsLieWhollyUnderOpaqueMarkPixels) {
  const QRect exposed(3, 5, 130, 120);
  const struct {
    int marks;
    double leastHiddenShare;
  } cases[] = {{60, 0.01}, {400, 0.5}};
  for (const auto& c : cases) {
    std::mt19937 rng(29);
    const MarkStore store = StoreOf(RandomMarks(rng, c.marks, -20, 140));
    for (qreal ratio : {1.0, 1.25, 1.75, 2.0}) {
      SCOPED_TRACE(::testing::Message() << c.marks << " marks, ratio " << ratio);
      MarkRaster raster = RasterOf(store, QSize(150, 150), ratio);
      const QRegion hidden = raster.HiddenIn(exposed);
      // The hidden region never reaches outside the exposed rectangle.
      EXPECT_TRUE((hidden - QRegion(exposed)).isEmpty());

      QImage reached(raster.Image().size(), QImage::Format_ARGB32_Premultiplied);
      reached.fill(Qt::transparent);
      reached.setDevicePixelRatio(ratio);
      {
        QPainter painter(&reached);
        // Filling the hidden region at the raster's ratio shows which device pixels it reaches.
        for (const QRect& rect : hidden) painter.fillRect(rect, Qt::red);
      }
      int pixels = 0;
      for (int y = 0; y < reached.height(); ++y)
        for (int x = 0; x < reached.width(); ++x) {
          if (reached.pixel(x, y) == kClear) continue;
          ++pixels;
          // Each such pixel must be wholly opaque in the raster, so nothing left unfilled beneath
          // can show through.
          ASSERT_EQ(qAlpha(raster.Image().pixel(x, y)), 255) << "pixel " << x << "," << y;
        }
      // The hidden share of the exposed device area must exceed 1% with 60 marks and half with
      // 400, so an empty answer cannot pass.
      EXPECT_GT(pixels, exposed.width() * exposed.height() * ratio * ratio * c.leastHiddenShare);

      // Growing keeps what is hidden; a store that starts anew hides nothing.
      raster.Ensure(QSize(700, 700), ratio);
      EXPECT_EQ(raster.HiddenIn(exposed), hidden);
      raster.Sync(MarkStore());
      // After a Sync with an empty store, the raster hides nothing.
      EXPECT_TRUE(raster.HiddenIn(exposed).isEmpty());
    }
  }
}

// The repaint that shows a new mark exposes just its rectangle, which the
// squares seldom cover whole: the marks drawn last count whole, so nothing
// is filled beneath a new mark; the marks before them count by the squares.
TEST(MarkRaster, MarksDrawnLastHideTheirWholeUnits) {
  const struct {
    qreal ratio;
    Mark mark;
    QRect hidden;
  } cases[] = {
      {1.0, {5, 5, 20, 20}, QRect(5, 5, 20, 20)},
      {2.0, {5, 5, 20, 20}, QRect(5, 5, 20, 20)},
      {1.0, {5.5F, 5.25F, 20, 20}, QRect(6, 5, 20, 20)},  // snapped to pixels as drawn
      // Device pixels 8 to 37: only the units whose every pixel it covers.
      {1.5, {5, 5, 20, 20}, QRect(6, 6, 19, 19)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ratio " << c.ratio << " mark at " << c.mark.x);
    MarkStore store;
    MarkRaster raster;
    raster.Ensure(QSize(100, 100), c.ratio);
    store.Add(c.mark);
    store.Settle();
    raster.Sync(store);
    // The exposure is the mark's own repaint rectangle, as when a new mark is shown.
    const QRect exposed = MarkRaster::LogicalBounds(c.mark, c.ratio);
    // At 1.5 the mark covers device pixels 8 to 37. Unit 5 spans 7.5 to 9 and unit 25 spans 37.5
    // to 39, each partly outside, so only units 6 to 24 are hidden.
    EXPECT_EQ(raster.HiddenIn(exposed), QRegion(c.hidden));

    // Older than the last few marks, a mark hides only the squares it covers
    // whole, none at a scale of 1.
    for (std::size_t i = 0; i < MarkRaster::kRecentMarks; ++i) {
      store.Add({80, 80, 1, 1});
      store.Settle();
      raster.Sync(store);
    }
    const QRegion bySquares = raster.HiddenIn(exposed);
    EXPECT_NE(bySquares, QRegion(c.hidden));
    // Counted by squares, the mark hides less than before, and only part of it.
    EXPECT_TRUE((bySquares - QRegion(c.hidden)).isEmpty());
  }
}

}  // namespace
}  // namespace pinwell::app
