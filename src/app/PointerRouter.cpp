#include "app/PointerRouter.h"

#include <cmath>

#include <QAbstractButton>
#include <QCursor>
#include <QGuiApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "app/ErrorDisplay.h"

namespace pinwell::app {
namespace {

// A control takes a point on its edges too, so the right and bottom edges
// (x + width, y + height) belong to it; QRect::contains would leave them out.
bool Covers(const QRectF& r, float x, float y) {
  return x >= r.left() && x <= r.left() + r.width() && y >= r.top() && y <= r.top() + r.height();
}

bool IsPress(Qt::MouseButton button) {
  return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

// On a touch screen a finger is coarse, so the button reaches 6 units further
// on every side.
bool HasTouchScreen() {
  for (const QInputDevice* device : QInputDevice::devices()) {
    if (device->type() == QInputDevice::DeviceType::TouchScreen) return true;
  }
  return false;
}

// Under X11 the server answers where the pointer is now, so a press that waited
// behind a blocking handler carries the position of the moment it is
// processed. Other platforms (Wayland, offscreen) cannot be asked; there the
// event's own position is the best there is.
bool CanAskPointerPosition() {
  return QGuiApplication::platformName() == QLatin1String("xcb");
}

}  // namespace

float WholeUnits(qreal value) {
  // nearbyint rounds in the current rounding mode, which is to nearest, ties
  // to even.
  return static_cast<float>(std::nearbyint(value));
}

PointerRouter::PointerRouter(Targets targets, QObject* parent)
    : QObject(parent), targets_(std::move(targets)) {}

void PointerRouter::Install() {
  QWindow* window = targets_.window->windowHandle();
  Q_ASSERT(window != nullptr);
  touchScreen_ = HasTouchScreen();
  window->installEventFilter(this);
}

PointerRouter::Target PointerRouter::TargetAt(float x, float y) const {
  if (targets_.markAt && targets_.markAt(x, y)) return Target::Mark;
  QRectF button(targets_.button->mapTo(targets_.window, QPoint(0, 0)), targets_.button->size());
  if (touchScreen_) button.adjust(-6, -6, 6, 6);
  if (targets_.button->isVisible() && targets_.button->isEnabled() && Covers(button, x, y))
    return Target::Button;
  if (targets_.panel->isVisible() && Covers(QRectF(targets_.panel->geometry()), x, y))
    return Target::Control;
  return Target::OwnArea;
}

QPointF PointerRouter::LogicalPosition(const QMouseEvent& event) const {
  if (CanAskPointerPosition()) return targets_.window->mapFromGlobal(QPointF(QCursor::pos()));
  return event.position();
}

QPoint PointerRouter::ScreenPosition(const QMouseEvent& event) const {
  return CanAskPointerPosition() ? QCursor::pos() : event.globalPosition().toPoint();
}

bool PointerRouter::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      return RoutePress(static_cast<QMouseEvent&>(*event), false);
    case QEvent::MouseButtonDblClick:
      return RoutePress(static_cast<QMouseEvent&>(*event), true);
    case QEvent::MouseButtonRelease:
      buttonCaptured_ = false;
      lastMoveScreen_.reset();
      return false;
    case QEvent::MouseMove:
      RouteMove(static_cast<QMouseEvent&>(*event));
      return false;  // Qt still tracks hover and drags on the controls
    case QEvent::Leave:
      // Only the window system says the pointer left. Qt itself also sends a
      // leave when a modal box (the error display) blocks the window, though
      // the pointer has not moved.
      if (event->spontaneous()) RouteLeave();
      return false;
    default:
      return false;
  }
}

bool PointerRouter::RoutePress(const QMouseEvent& event, bool doublePress) {
  if (!IsPress(event.button())) return false;  // side buttons are no presses
  lastMoveScreen_.reset();
  const QPointF at = LogicalPosition(event);
  const float x = WholeUnits(at.x());
  const float y = WholeUnits(at.y());
  switch (TargetAt(x, y)) {
    case Target::Mark:
      return true;
    case Target::Button:
      buttonCaptured_ = true;
      // The second press of a double click clicks the button with any of the
      // three buttons. Qt already clicks it for the left one, on release.
      if (doublePress && event.button() != Qt::LeftButton) {
        RunHandler(targets_.buttonClick);
        return true;
      }
      return false;
    case Target::Control:
      return false;
    case Target::OwnArea: {
      // Qt delivers the second press of a double click twice, as a press and
      // then as a double click; the press has already run the handler.
      if (doublePress) return true;
      const TShiftState shift{event.modifiers(), event.buttons()};
      RunHandler([&] { targets_.press(event.button(), shift, x, y); });
      return true;
    }
  }
  return false;
}

void PointerRouter::RouteMove(const QMouseEvent& event) {
  if (buttonCaptured_) return;
  const QPoint screen = ScreenPosition(event);
  if (lastMoveScreen_ == screen) return;
  lastMoveScreen_ = screen;
  const QPointF at = LogicalPosition(event);
  const float x = WholeUnits(at.x());
  const float y = WholeUnits(at.y());
  if (TargetAt(x, y) == Target::OwnArea) {
    const TShiftState shift{event.modifiers(), event.buttons()};
    RunHandler([&] { targets_.move(shift, x, y); });
  }
}

// Leaving the window is a movement to (-1, -1), routed like any other: a mark
// lying over that point takes it.
void PointerRouter::RouteLeave() {
  if (buttonCaptured_) return;
  lastMoveScreen_.reset();
  if (TargetAt(-1, -1) == Target::OwnArea) {
    RunHandler([&] { targets_.move(TShiftState{}, -1, -1); });
  }
}

}  // namespace pinwell::app
