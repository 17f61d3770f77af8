#include "app/paint/MarkLayer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/paint/MarkColours.h"
#include "marks/MarkStore.h"

namespace pinwell::app {

MarkLayer::MarkLayer(marks::MarkStore& store, QWidget* window) : QWidget(window), store_(store) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(window->rect());
  window->installEventFilter(this);  // follows the window's size, fills its background
  // The window's background is filled here, where the marks that hide it
  // are known, not by Qt beneath everything.
  window->setAttribute(Qt::WA_OpaquePaintEvent);
  raise();
  raster_.SetColours(MarkColoursFor(palette()));
}

void MarkLayer::changeEvent(QEvent* event) {
  // The layer takes the window's palette; a dark one turns the marks' outline
  // white, or a 1 x 1 mark would be a black pixel on a dark window.
  if (event->type() == QEvent::PaletteChange) {
    raster_.SetColours(MarkColoursFor(palette()));
    update();
  }
  QWidget::changeEvent(event);
}

bool MarkLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched != parentWidget()) return false;
  if (event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  } else if (event->type() == QEvent::Paint) {
    FillWindowBackground(static_cast<const QPaintEvent&>(*event));
  }
  return false;
}

void MarkLayer::FillWindowBackground(const QPaintEvent& event) {
  // As Qt fills a window's background, but not where marks hide it: under a
  // dense field of marks the fill would only be overdrawn, pixel for pixel,
  // by the blit of the marks' image.
  QWidget& window = *parentWidget();
  const QBrush background = window.palette().brush(QPalette::Window);
  QRegion area = event.region();
  if (background.style() == Qt::SolidPattern && background.isOpaque()) {
    raster_.Ensure(size(), devicePixelRatioF());
    raster_.Sync(store_);
    area -= raster_.HiddenIn(event.rect());
    if (area.isEmpty()) return;  // no painter opened for a fill of nothing
  }
  QPainter painter(&window);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  for (const QRect& rect : area) painter.fillRect(rect, background);
}

void MarkLayer::ShowMark(const marks::Mark& mark) {
  // Rounded out to whole device pixels, at a fractional scale too, so that the
  // repaint covers every pixel the raster gives the mark.
  update(MarkRaster::LogicalBounds(mark, devicePixelRatioF()));
}

void MarkLayer::paintEvent(QPaintEvent* event) {
  // A change of display scale redraws the cache from the store; otherwise only
  // the marks added since the last paint are drawn into it.
  raster_.Ensure(size(), devicePixelRatioF());
  raster_.Sync(store_);
  QPainter painter(this);
  raster_.Paint(painter, event->region());
}

}  // namespace pinwell::app
