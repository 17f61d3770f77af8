/*
 * Forwards every query to Qt's own interface for a widget except rect() and childAt(): rect()
 * turns the X server's client area and the widget's offset in window units into screen device
 * pixels, and childAt() hit-tests the children's rect() results with that point.
 */
#include "app/desktop/ScreenPixelAccessible.h"

#include <cmath>
#include <optional>

#include <QWidget>
#include <QWindow>

#include "app/x11/WindowSystem.h"

namespace pinwell::app {
namespace {

// Rounds halves upward: 4.5 gives 5, and -2.5 gives -2.
int HalfUp(qreal pixels) {
  return static_cast<int>(std::floor(pixels + 0.5));
}

}  // namespace

ScreenPixelAccessible::ScreenPixelAccessible(QAccessibleInterface* qtOwn)
    : qtOwn_(qtOwn), qtOwnId_(QAccessible::uniqueId(qtOwn)) {}

ScreenPixelAccessible::~ScreenPixelAccessible() {
  // By id: the cache may have deleted it already, at the end of the program.
  QAccessible::deleteAccessibleInterface(qtOwnId_);
}

QRect ScreenPixelAccessible::rect() const {
  const auto* widget = qobject_cast<const QWidget*>(qtOwn_->object());
  // Hidden or non-widget objects keep Qt's rectangle.
  if (widget == nullptr || !widget->isVisible()) return qtOwn_->rect();
  const QWidget* top = widget->window();
  const QWindow* handle = top->windowHandle();
  const std::optional<QRect> area =
      handle != nullptr ? ClientAreaPixels(*handle) : std::optional<QRect>();
  if (!area) return qtOwn_->rect();  // no X server to ask: Qt's units are all there is
  if (widget == top) return *area;

  const qreal scale = handle->devicePixelRatio();
  // Each edge is scaled separately, so neighbours share edges: at scale 1.5, a widget spanning
  // units 3 to 10 gets pixels 5 to 15.
  const QRectF units(widget->mapTo(top, QPointF(0, 0)), QSizeF(widget->size()));
  const QPoint topLeft(HalfUp(units.left() * scale), HalfUp(units.top() * scale));
  const QPoint bottomRight(HalfUp(units.right() * scale), HalfUp(units.bottom() * scale));
  return QRect(area->topLeft() + topLeft,
               QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y()));
}

QAccessibleInterface* ScreenPixelAccessible::childAt(int x, int y) const {
  // Children are tried in index order, and the first hit wins.
  for (int index = 0; index < childCount(); ++index) {
    QAccessibleInterface* candidate = child(index);
    if (candidate != nullptr && candidate->isValid() && candidate->rect().contains(x, y))
      return candidate;
  }
  return nullptr;
}

}  // namespace pinwell::app
