#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include "app/paint/MarkColours.h"

class QPainter;

namespace pinwell::marks {
struct Mark;
class MarkStore;
}  // namespace pinwell::marks

namespace pinwell::app {

// The mark layer as one cached image, so that a repaint is one blit however
// many marks there are. Each settled mark is drawn into the image once; the
// image is drawn afresh only when the display scale or the colours change.
//
// - The image is ARGB32_Premultiplied in device pixels, with its device pixel
//   ratio set, and transparent where no mark is.
// - A mark is drawn as it looks on the window: an opaque fill and an outline
//   one unit thick along the inside of its bounds, in the colours given
//   (kMarksOnLight until SetColours() says otherwise). Its edges are snapped
//   to device pixels and its outline is a whole number of pixels, so nothing
//   is blended at any scale. Marks outside the image, at an infinity or with
//   NaN edges are skipped.
// - One raster serves one store; after Ensure(), call Sync() before Paint().
class MarkRaster {
 public:
  // The image covers the size asked of Ensure() rounded up to these steps of
  // window units, so that dragging the window larger seldom grows it.
  static constexpr int kWidthStep = 64;
  static constexpr int kHeightStep = 512;
  // The side, in device pixels, of the squares HiddenIn() counts in.
  static constexpr int kHiddenTile = 16;
  // How many of the marks drawn last HiddenIn() counts whole.
  static constexpr std::size_t kRecentMarks = 4;

  // Makes the image cover logicalSize at the given scale. A new scale
  // starts the image afresh (the next Sync() redraws every mark); a larger
  // size grows it. If the image cannot be allocated the old one is kept.
  void Ensure(QSize logicalSize, qreal devicePixelRatio);

  // Marks are drawn in these colours from now on. Other colours than before
  // start the image afresh: the next Ensure() and Sync() redraw every mark.
  void SetColours(const MarkColours& colours);

  // Draws what the image lacks: settled marks added since the last sync, and
  // earlier marks in areas a growth added. The store's unsettled newest mark
  // may still change, so it waits for a later sync. A store with fewer marks
  // than already drawn is taken as a new one and drawn afresh.
  void Sync(const marks::MarkStore& store);

  // Draws the part of the image under exposedLogical (window units) at the
  // painter's origin, pixel for pixel when the painter's device has the
  // image's scale. Between the region's rectangles it may draw too, so the
  // painter clips to the region, as a paint event's painter does.
  void Paint(QPainter& painter, const QRegion& exposedLogical) const;

  // The whole window units within exposedLogical whose every pixel an opaque
  // mark covers, so that what lies beneath them is drawn only to be overdrawn.
  // Counted in squares of kHiddenTile device pixels, each once one mark has
  // covered all of it: under a dense field of marks that is nearly all of
  // it, and near a free spot a square is left out as a whole. The last few
  // marks drawn count whole too, so that the repaint that shows a new mark
  // fills nothing beneath it.
  QRegion HiddenIn(const QRect& exposedLogical) const;

  // The window units whose pixels the mark covers at that scale, its edges
  // snapped as Sync() draws them and rounded outward to whole units: what a
  // repaint must cover to show the mark. Empty for a mark that is drawn
  // nowhere (an empty size, NaN).
  static QRect LogicalBounds(const marks::Mark& mark, qreal devicePixelRatio);

  const QImage& Image() const noexcept { return image_; }

  // Marks drawn into the image so far, redrawing included: what the work of
  // a Sync() or a growth came to.
  std::size_t MarksDrawn() const noexcept { return marksDrawn_; }

 private:
  void DrawMarks(const marks::MarkStore& store, std::size_t first, std::size_t last,
                 std::span<const QRect> areas);
  // A fresh grid of squares, none hidden, for an image of that size, keeping
  // what the old grid had hidden where the two overlap.
  void ResizeHidden(QSize deviceSize, bool keep);
  // The device pixels under exposedLogical (window units, widened to whole
  // device pixels) that hold marks.
  QRect MarkedPixelsUnder(const QRect& exposedLogical) const;
  // Where the square at (row, column) of the grid is kept in hidden_.
  std::size_t HiddenSlot(int row, int column) const {
    return std::size_t(row) * std::size_t(hiddenColumns_) + std::size_t(column);
  }

  QImage image_;
  QSize coveredLogical_;
  qreal devicePixelRatio_ = 1.0;
  MarkColours colours_ = kMarksOnLight;
  std::size_t synced_ = 0;          // marks [0, synced_) are in the image, except in areasToFill_
  std::vector<QRect> areasToFill_;  // device pixels added by growth, lacking marks [0, synced_)
  std::size_t marksDrawn_ = 0;
  QRect marked_;  // device pixels, within the image, holding every mark drawn
  // Squares of kHiddenTile device pixels, row by row, that one mark covers
  // whole.
  std::vector<bool> hidden_;
  // The device pixels of the marks drawn last, newest last.
  std::vector<QRect> recent_;
  int hiddenColumns_ = 0;
  int hiddenRows_ = 0;
};

}  // namespace pinwell::app
