#include "app/paint/MarkRaster.h"

#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <new>
#include <span>
#include <utility>

#include <QPainter>

#include "marks/MarkStore.h"

namespace pinwell::app {

namespace {

// The image covers at least the logical size asked of Ensure(), its width
// rounded up to kWidthStep and its height to kHeightStep; growing keeps what
// is drawn and later draws the earlier marks only into the new area. The
// width step is small, so that the image's rows lie close together: every
// repaint blits them, and rows spaced much further apart than the part
// blitted (a 1024-pixel image under a 599-pixel window) make the blit slower
// (docs/performance.md, Decisions).
int RoundUpToStep(int logical, int step) {
  return std::max(1, (logical + step - 1) / step) * step;
}

QSize RoundedUp(QSize logical) {
  return QSize(RoundUpToStep(logical.width(), MarkRaster::kWidthStep),
               RoundUpToStep(logical.height(), MarkRaster::kHeightStep));
}

QSize DeviceSize(QSize logical, qreal devicePixelRatio) {
  return QSize(int(std::ceil(logical.width() * devicePixelRatio)),
               int(std::ceil(logical.height() * devicePixelRatio)));
}

// The device pixel boundary nearest to a logical coordinate. Halves go up on
// both sides of 0, so a mark whose size is a whole number of pixels keeps that
// size wherever it stands (rounding halves away from 0 would widen marks that
// straddle the origin).
double Snapped(float logical, qreal devicePixelRatio) {
  return std::floor(double(logical) * devicePixelRatio + 0.5);
}

// One unit of outline, as a whole number of pixels so no edge is blended.
double OutlinePixels(qreal devicePixelRatio) {
  return std::max(1.0, std::floor(devicePixelRatio + 0.5));
}

void UnmapPixels(void* info) {
  const auto* mapping = static_cast<const std::pair<void*, std::size_t>*>(info);
  munmap(mapping->first, mapping->second);
  delete mapping;
}

// Transparent is all zero bits in premultiplied ARGB, which is what fresh
// anonymous pages hold. Taking the pixels from mmap instead of clearing a heap
// block touches no page until something reads or draws on it: the image is
// rounded up to the growth steps and reaches beyond the window, and that
// slack is never backed; the part a repaint reads is backed by the kernel's
// shared zero page until marks are drawn there. Start-up memory stays close to
// that of a window without the layer.
QImage TransparentImage(QSize deviceSize, qreal devicePixelRatio) {
  if (deviceSize.isEmpty()) return QImage();
  const qsizetype bytesPerLine = qsizetype(deviceSize.width()) * qsizetype(sizeof(QRgb));
  const std::size_t bytes = std::size_t(bytesPerLine) * std::size_t(deviceSize.height());
  // MAP_ANONYMOUS takes no file, and -1 is the descriptor POSIX asks for
  // then; cppcheck's rule for mmap knows only file mappings.
  // cppcheck-suppress invalidFunctionArg
  void* pixels = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pixels == MAP_FAILED) return QImage();
  // A transparent huge page would back 2 MB at the first touch, and a read
  // of an untouched huge range may be backed the same way.
  madvise(pixels, bytes, MADV_NOHUGEPAGE);
  auto* mapping = new (std::nothrow) std::pair<void*, std::size_t>(pixels, bytes);
  if (!mapping) {
    munmap(pixels, bytes);
    return QImage();
  }
  QImage image(static_cast<uchar*>(pixels), deviceSize.width(), deviceSize.height(), bytesPerLine,
               QImage::Format_ARGB32_Premultiplied, UnmapPixels, mapping);
  if (image.isNull()) {
    UnmapPixels(mapping);
    return QImage();
  }
  image.setDevicePixelRatio(devicePixelRatio);
  return image;
}

class Canvas {
 public:
  // Told of the device pixels each mark covers, as drawn.
  using Covered = std::function<void(const QRect&)>;

  // The colours are opaque, so their premultiplied values are the plain ones.
  Canvas(QImage& image, qreal devicePixelRatio, const MarkColours& colours, Covered covered)
      : covered_(std::move(covered)),
        bits_(image.bits()),
        bytesPerLine_(image.bytesPerLine()),
        devicePixelRatio_(devicePixelRatio),
        outline_(OutlinePixels(devicePixelRatio)),
        colours_(colours) {}

  // Draws the mark where it meets area; false when they don't meet.
  bool Draw(const marks::Mark& mark, const QRect& area) {
    const double left = Snapped(mark.x, devicePixelRatio_);
    const double right = Snapped(mark.Right(), devicePixelRatio_);
    const double top = Snapped(mark.y, devicePixelRatio_);
    const double bottom = Snapped(mark.Bottom(), devicePixelRatio_);
    // Negated so that NaN, and infinities that made an edge NaN, skip too.
    if (!(left < right && top < bottom)) return false;
    const double areaLeft = area.left(), areaRight = area.left() + area.width();
    const double areaTop = area.top(), areaBottom = area.top() + area.height();
    if (!(right > areaLeft && left < areaRight && bottom > areaTop && top < areaBottom))
      return false;

    // Everything is clamped to the area while still a double, which also
    // tames an infinite far edge before it becomes an int.
    const auto column = [&](double x) {
      return int(std::clamp(x, areaLeft, areaRight));
    };
    const auto row = [&](double y) {
      return int(std::clamp(y, areaTop, areaBottom));
    };
    const bool hasInside = left + outline_ < right - outline_ && top + outline_ < bottom - outline_;
    const int x0 = column(left), x1 = column(right);
    const int insideX0 = column(left + outline_), insideX1 = column(right - outline_);
    const int insideY0 = row(top + outline_), insideY1 = row(bottom - outline_);
    for (int y = row(top), yEnd = row(bottom); y < yEnd; ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(bits_ + y * bytesPerLine_);
      if (!hasInside || y < insideY0 || y >= insideY1) {
        std::fill(line + x0, line + x1, colours_.outline);
      } else {
        std::fill(line + x0, line + insideX0, colours_.outline);
        std::fill(line + insideX0, line + insideX1, colours_.fill);
        std::fill(line + insideX1, line + x1, colours_.outline);
      }
    }
    const QRect drawn(QPoint(x0, row(top)), QPoint(x1 - 1, row(bottom) - 1));
    drawn_ |= drawn;
    covered_(drawn);
    return true;
  }

  // The device pixels drawn on so far.
  const QRect& Drawn() const noexcept { return drawn_; }

 private:
  Covered covered_;
  uchar* bits_;
  qsizetype bytesPerLine_;
  qreal devicePixelRatio_;
  double outline_;
  MarkColours colours_;
  QRect drawn_;
};

}  // namespace

void MarkRaster::Ensure(QSize logicalSize, qreal devicePixelRatio) {
  if (!(devicePixelRatio > 0.0) || !std::isfinite(devicePixelRatio)) devicePixelRatio = 1.0;
  logicalSize = logicalSize.expandedTo(QSize(0, 0));

  if (image_.isNull() || devicePixelRatio != devicePixelRatio_) {
    const QSize covered = RoundedUp(logicalSize.expandedTo(coveredLogical_));
    QImage fresh = TransparentImage(DeviceSize(covered, devicePixelRatio), devicePixelRatio);
    if (fresh.isNull()) return;
    image_ = std::move(fresh);
    coveredLogical_ = covered;
    devicePixelRatio_ = devicePixelRatio;
    synced_ = 0;
    areasToFill_.clear();
    marked_ = QRect();
    ResizeHidden(image_.size(), false);
    return;
  }

  if (coveredLogical_.expandedTo(logicalSize) == coveredLogical_) return;
  const QSize covered = RoundedUp(coveredLogical_.expandedTo(logicalSize));
  QImage grown = TransparentImage(DeviceSize(covered, devicePixelRatio), devicePixelRatio);
  if (grown.isNull()) return;
  const QSize old = image_.size();
  for (int y = 0; y < old.height(); ++y)
    std::memcpy(grown.scanLine(y), image_.constScanLine(y),
                std::size_t(old.width()) * sizeof(QRgb));
  // The new area is an L: a strip on the right over the full height and one
  // below the old image. They don't overlap, so no mark is drawn twice.
  if (grown.width() > old.width())
    areasToFill_.emplace_back(old.width(), 0, grown.width() - old.width(), grown.height());
  if (grown.height() > old.height())
    areasToFill_.emplace_back(0, old.height(), old.width(), grown.height() - old.height());
  image_ = std::move(grown);
  coveredLogical_ = covered;
  ResizeHidden(image_.size(), true);
}

void MarkRaster::SetColours(const MarkColours& colours) {
  if (colours == colours_) return;
  colours_ = colours;
  // Dropped rather than cleared: the next Ensure() maps fresh pages, and a
  // clear would touch every page of an image that spans far beyond the window.
  image_ = QImage();
}

void MarkRaster::Sync(const marks::MarkStore& store) {
  if (image_.isNull()) return;
  const std::size_t settled = store.SettledSize();
  if (settled < synced_) {
    image_.fill(Qt::transparent);
    synced_ = 0;
    areasToFill_.clear();
    marked_ = QRect();
    ResizeHidden(image_.size(), false);
  }
  if (!areasToFill_.empty()) {
    DrawMarks(store, 0, synced_, areasToFill_);
    areasToFill_.clear();
  }
  const QRect whole = image_.rect();
  DrawMarks(store, synced_, settled, std::span(&whole, 1));
  synced_ = settled;
}

QRect MarkRaster::LogicalBounds(const marks::Mark& mark, qreal devicePixelRatio) {
  const double left = Snapped(mark.x, devicePixelRatio);
  const double right = Snapped(mark.Right(), devicePixelRatio);
  const double top = Snapped(mark.y, devicePixelRatio);
  const double bottom = Snapped(mark.Bottom(), devicePixelRatio);
  if (!(left < right && top < bottom)) return QRect();
  // Clamped while still a double, so far or infinite edges fit an int.
  constexpr double kFar = 1 << 24;
  const auto logical = [&](double device, auto round) {
    return int(round(std::clamp(device / devicePixelRatio, -kFar, kFar)));
  };
  const auto down = [](double v) {
    return std::floor(v);
  };
  const auto up = [](double v) {
    return std::ceil(v);
  };
  return QRect(QPoint(logical(left, down), logical(top, down)),
               QPoint(logical(right, up) - 1, logical(bottom, up) - 1));
}

void MarkRaster::DrawMarks(const marks::MarkStore& store, std::size_t first, std::size_t last,
                           std::span<const QRect> areas) {
  if (first >= last) return;
  Canvas canvas(image_, devicePixelRatio_, colours_, [this](const QRect& drawn) {
    // The squares that lie wholly inside the mark's pixels.
    const int column0 = (drawn.left() + kHiddenTile - 1) / kHiddenTile;
    const int column1 = (drawn.right() + 1) / kHiddenTile;
    const int row0 = (drawn.top() + kHiddenTile - 1) / kHiddenTile;
    const int row1 = (drawn.bottom() + 1) / kHiddenTile;
    for (int row = row0; row < row1; ++row)
      for (int column = column0; column < column1; ++column)
        hidden_[HiddenSlot(row, column)] = true;
    if (recent_.size() == kRecentMarks) recent_.erase(recent_.begin());
    recent_.push_back(drawn);
  });
  for (std::size_t i = first; i < last; ++i) {
    bool drawn = false;
    for (const QRect& area : areas) drawn = canvas.Draw(store[i], area) || drawn;
    marksDrawn_ += drawn;
  }
  marked_ |= canvas.Drawn();
}

void MarkRaster::ResizeHidden(QSize deviceSize, bool keep) {
  // Squares cut by the image's edge are never hidden: they are left out.
  const int columns = deviceSize.width() / kHiddenTile;
  const int rows = deviceSize.height() / kHiddenTile;
  std::vector<bool> fresh(std::size_t(columns) * std::size_t(rows), false);
  if (keep) {
    for (int row = 0; row < std::min(rows, hiddenRows_); ++row)
      for (int column = 0; column < std::min(columns, hiddenColumns_); ++column)
        fresh[std::size_t(row) * std::size_t(columns) + std::size_t(column)] =
            hidden_[HiddenSlot(row, column)];
  }
  hidden_ = std::move(fresh);
  if (!keep) recent_.clear();
  hiddenColumns_ = columns;
  hiddenRows_ = rows;
}

QRect MarkRaster::MarkedPixelsUnder(const QRect& exposedLogical) const {
  const qreal ratio = devicePixelRatio_;
  return QRect(QPoint(int(std::floor(exposedLogical.left() * ratio)),
                      int(std::floor(exposedLogical.top() * ratio))),
               QPoint(int(std::ceil((exposedLogical.right() + 1) * ratio)) - 1,
                      int(std::ceil((exposedLogical.bottom() + 1) * ratio)) - 1)) &
         marked_;
}

QRegion MarkRaster::HiddenIn(const QRect& exposedLogical) const {
  if (image_.isNull() || exposedLogical.isEmpty() || marked_.isEmpty()) return QRegion();
  const qreal ratio = devicePixelRatio_;
  // The squares the exposed area meets.
  const QRect device = MarkedPixelsUnder(exposedLogical);
  if (device.isEmpty()) return QRegion();
  const int column0 = device.left() / kHiddenTile;
  const int column1 = std::min(hiddenColumns_, device.right() / kHiddenTile + 1);
  const int row0 = device.top() / kHiddenTile;
  const int row1 = std::min(hiddenRows_, device.bottom() / kHiddenTile + 1);

  // Each run of hidden squares in a row becomes the whole window units inside
  // it. Rows give bands of one height and runs never touch, which is the form
  // QRegion::setRects takes.
  std::vector<QRect> rects;
  for (int row = row0; row < row1; ++row) {
    const int top = int(std::ceil(row * kHiddenTile / ratio));
    const int bottom = int(std::floor((row + 1) * kHiddenTile / ratio));
    for (int column = column0; column < column1;) {
      if (!hidden_[HiddenSlot(row, column)]) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < column1 && hidden_[HiddenSlot(row, column)]) ++column;
      const int left = int(std::ceil(first * kHiddenTile / ratio));
      const int right = int(std::floor(column * kHiddenTile / ratio));
      const QRect units = QRect(left, top, right - left, bottom - top) & exposedLogical;
      if (!units.isEmpty()) rects.push_back(units);
    }
  }
  QRegion region;
  if (!rects.empty()) region.setRects(rects.data(), int(rects.size()));
  for (const QRect& drawn : recent_) {
    const QRect units(
        QPoint(int(std::ceil(drawn.left() / ratio)), int(std::ceil(drawn.top() / ratio))),
        QPoint(int(std::floor((drawn.right() + 1) / ratio)) - 1,
               int(std::floor((drawn.bottom() + 1) / ratio)) - 1));
    region += units & exposedLogical;
  }
  return region;
}

void MarkRaster::Paint(QPainter& painter, const QRegion& exposedLogical) const {
  if (image_.isNull()) return;
  const qreal ratio = devicePixelRatio_;
  const auto blit = [&](const QRect& device) {
    // One to one, never scaled: the rectangle is in whole device pixels.
    const QRectF target(device.x() / ratio, device.y() / ratio, device.width() / ratio,
                        device.height() / ratio);
    painter.drawImage(target, image_, QRectF(device));
  };
  // Only where marks are, as blending transparent pixels shows nothing: the
  // reply field, exposed with every new mark, mostly lies where none is.
  // Rectangles apart make the painter's clip a region, through which a blit
  // goes span by span, several times slower than into one rectangle; at a
  // whole-number scale, where a rectangle in window units is one in device
  // pixels too, each rectangle is blitted under a clip of its own.
  const bool apart = exposedLogical.rectCount() > 1 && ratio == std::floor(ratio);
  QRect united;
  for (const QRect& exposed : exposedLogical) {
    const QRect device = MarkedPixelsUnder(exposed);
    if (device.isEmpty()) continue;
    if (!apart) {
      united |= device;
      continue;
    }
    painter.save();
    painter.setClipRect(exposed, Qt::IntersectClip);
    blit(device);
    painter.restore();
  }
  if (!united.isEmpty()) blit(united);
}

}  // namespace pinwell::app
