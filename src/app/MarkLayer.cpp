#include "app/MarkLayer.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include "app/MarkColours.h"
#include "marks/MarkStore.h"

namespace pinwell::app {

MarkLayer::MarkLayer(marks::MarkStore& store, QWidget* window) : QWidget(window), store_(store) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(window->rect());
  window->installEventFilter(this);  // follows the window's size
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
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
    raise();
  }
  return false;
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
  raster_.Paint(painter, event->rect());
}

}  // namespace pinwell::app
