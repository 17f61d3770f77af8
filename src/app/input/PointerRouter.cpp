#include "app/input/PointerRouter.h"

#include <cmath>

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QInputDevice>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "app/desktop/ErrorDisplay.h"
#include "app/input/LateInput.h"
#include "app/input/TButton.h"
#include "app/x11/WindowSystem.h"

namespace pinwell::app {
namespace {

// On a touch screen a finger is coarse, so the button reaches this much
// further on every side.
constexpr qreal kTouchReach = 6;

// A control takes a point on its edges too, so the right and bottom edges
// (x + width, y + height) belong to it; QRectF::contains would leave them out.
bool Covers(const QRectF& r, float x, float y) {
  return x >= r.left() && x <= r.right() && y >= r.top() && y <= r.bottom();
}

bool IsPress(Qt::MouseButton button) {
  return button == Qt::LeftButton || button == Qt::RightButton || button == Qt::MiddleButton;
}

bool HasTouchScreen() {
  for (const QInputDevice* device : QInputDevice::devices()) {
    if (device->type() == QInputDevice::DeviceType::TouchScreen) return true;
  }
  return false;
}

// The controls of `parent` in the order a point is offered to them: the most
// recently added child first, and within each child its own children before
// the child itself. A control transparent for the pointer (a label, the mark
// layer) takes nothing, and neither does anything inside it.
void CollectNewestFirst(QWidget* parent, std::vector<QWidget*>& into) {
  const QList<QWidget*> children = parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  for (auto child = children.crbegin(); child != children.crend(); ++child) {
    if ((*child)->isWindow() || (*child)->testAttribute(Qt::WA_TransparentForMouseEvents)) continue;
    CollectNewestFirst(*child, into);
    into.push_back(*child);
  }
}

}  // namespace

float WholeUnits(qreal value) {
  // nearbyint rounds in the current rounding mode, which is to nearest, ties
  // to even.
  return static_cast<float>(std::nearbyint(value));
}

PointerRouter::PointerRouter(Targets targets, QObject* parent)
    : QObject(parent), targets_(std::move(targets)) {}

PointerRouter::~PointerRouter() = default;

void PointerRouter::Install() {
  QWindow* window = targets_.window->windowHandle();
  Q_ASSERT(window != nullptr);
  controls_.clear();
  CollectNewestFirst(targets_.window, controls_);
  touch_ = HasTouchScreen();
  targets_.button->SetHitTest([this] { return PointerOverButton(); });
  late_ = std::make_unique<LateInput>();
  NarrowKeyboardStateEvents();  // a press and a release wake the event loop for nothing else
  // Connected after the window's own handler of the click, so this runs once
  // that handler has returned.
  connect(targets_.button, &QAbstractButton::clicked, this, [this] { late_->HandlerReturned(); });
  window->installEventFilter(this);
}

PointerRouter::Target PointerRouter::TargetAt(float x, float y) const {
  if (targets_.markAt && targets_.markAt(x, y)) return {.mark = true};
  for (QWidget* control : controls_) {
    if (!control->isVisible() || !control->isEnabled()) continue;
    QRectF bounds(control->mapTo(targets_.window, QPointF(0, 0)), QSizeF(control->size()));
    if (touch_ && control == targets_.button)
      bounds.adjust(-kTouchReach, -kTouchReach, kTouchReach, kTouchReach);
    if (Covers(bounds, x, y)) return {.control = control};
  }
  return {};
}

PointerRouter::Pointer PointerRouter::PointerNow(const QMouseEvent& event) const {
  Pointer pointer;
  // Under X11 the server answers where the pointer is now, in device pixels,
  // so an event that waited behind a blocking handler carries the position of
  // the moment it is processed, and half units are not rounded away before
  // their time. Any other event's own position is that same number (Qt keeps
  // it in device pixels divided by the scale, unrounded), and elsewhere it is
  // the best there is.
  const QWindow& window = *targets_.window->windowHandle();
  std::optional<PointerPixels> native;
  if (late_->MayHaveWaited(event.timestamp())) native = QueryPointer(window);
  if (native) {
    pointer.units = QPointF(native->inWindow) / window.devicePixelRatio();
    pointer.screen = native->onScreen;
  } else {
    pointer.units = event.position();
    pointer.screen = (event.globalPosition() * window.devicePixelRatio()).toPoint();
  }
  pointer.inClientArea = pointer.units.x() >= 0 && pointer.units.y() >= 0 &&
                         pointer.units.x() < targets_.window->width() &&
                         pointer.units.y() < targets_.window->height();
  pointer.x = WholeUnits(pointer.units.x());
  pointer.y = WholeUnits(pointer.units.y());
  return pointer;
}

bool PointerRouter::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      return RoutePress(static_cast<QMouseEvent&>(*event), false);
    case QEvent::MouseButtonDblClick:
      return RoutePress(static_cast<QMouseEvent&>(*event), true);
    case QEvent::MouseButtonRelease:
      return RouteRelease(static_cast<QMouseEvent&>(*event));
    case QEvent::MouseMove:
      return RouteMove(static_cast<QMouseEvent&>(*event));
    case QEvent::Leave:
      // Only the window system says the pointer left. Qt itself also sends a
      // leave when a modal box (the error display) blocks the window, though
      // the pointer has not moved.
      if (event->spontaneous()) {
        lastMoveScreen_.reset();
        RouteLeave();
      }
      return false;
    default:
      return false;
  }
}

bool PointerRouter::RoutePress(const QMouseEvent& event, bool doublePress) {
  if (!IsPress(event.button())) return false;  // side buttons are no presses
  lastMoveScreen_.reset();
  // Qt delivers the second press of a double click twice, as a press and
  // then, once the press has been handled, as a double click. The double
  // click is where the press was: asking the window system again, now that
  // the press's handler has just returned and its input mark is on its way,
  // would cost a round trip and could find the pointer dragged elsewhere.
  const bool repeatsLastPress = doublePress && lastPress_ && lastPress_->button == event.button() &&
                                lastPress_->timestamp == event.timestamp();
  const Pointer pointer = repeatsLastPress ? lastPress_->pointer : PointerNow(event);
  if (doublePress) {
    lastPress_.reset();
  } else {
    lastPress_ = LastPress{event.button(), event.timestamp(), pointer};
  }
  const Target target = TargetAt(pointer.x, pointer.y);
  // A press made while another is held (another button, or the double click
  // Qt makes of a second press) joins it and follows it, as it would follow
  // a press Qt delivered itself; on the own area it still runs the handler.
  const PressState before = state_;
  state_ = Next(state_, target.control != nullptr ? PressOn(*target.control, event)
                                                  : PointerEvent::PressOther);
  overButton_ = target.control == targets_.button;
  // A press that starts a redirected one names the control it goes to.
  if (state_ != before && Redirected()) redirectedTo_ = target.control;
  if (target.mark) return true;
  if (target.OwnArea()) {
    // The press of a double click has already run the handler.
    if (doublePress) return true;
    const TShiftState shift{event.modifiers(), event.buttons()};
    RunHandler([&] { targets_.press(event.button(), shift, pointer.x, pointer.y); });
    late_->HandlerReturned();
    return true;
  }
  if (!Redirected()) return false;
  Redirect(event);
  return true;
}

// Qt hands a press to the child under the position rounded its own way
// (halves away from zero) with no regard for the button's reach; where that
// is not the control the router chose, the router hands the press on itself.
PointerRouter::PointerEvent PointerRouter::PressOn(const QWidget& control,
                                                   const QMouseEvent& event) const {
  const bool onButton = &control == targets_.button;
  if (targets_.window->childAt(event.position().toPoint()) == &control)
    return onButton ? PointerEvent::PressButton : PointerEvent::PressOther;
  return onButton ? PointerEvent::PressButtonAway : PointerEvent::PressControlAway;
}

bool PointerRouter::RouteRelease(const QMouseEvent& event) {
  lastMoveScreen_.reset();
  const PressState next = Next(state_, event.buttons() == Qt::NoButton ? PointerEvent::ReleaseLast
                                                                       : PointerEvent::ReleaseOne);
  // The button asks the hit test as it takes the release, and the hit test
  // answers only while a press is held. The router hands a release on in
  // the state the release found, as the last one leaves none held; Qt hands
  // it on in the next. Only where the button may ask is the pointer needed.
  const bool redirected = Redirected();
  if (redirected || next != PressState::Free) {
    const Pointer pointer = PointerNow(event);
    overButton_ = TargetAt(pointer.x, pointer.y).control == targets_.button;
  }
  if (!redirected) {
    state_ = next;
    return false;
  }
  Redirect(event);
  state_ = next;
  if (state_ == PressState::Free) redirectedTo_.clear();
  return true;
}

bool PointerRouter::RouteMove(const QMouseEvent& event) {
  state_ = Next(state_, PointerEvent::Move);
  const Pointer pointer = PointerNow(event);
  const Target target = pointer.inClientArea ? TargetAt(pointer.x, pointer.y) : Target{};
  overButton_ = target.control == targets_.button;
  const bool redirected = Redirected();
  if (redirected) Redirect(event);
  // The button holds the capture from a press until any release: the readout
  // does not follow the pointer meanwhile.
  if (ButtonCaptured() || lastMoveScreen_ == pointer.screen) return redirected;
  lastMoveScreen_ = pointer.screen;
  if (!pointer.inClientArea) {
    // With a button held the window system keeps reporting the pointer
    // outside the window and says it left only after the release; to the
    // readout it has left now.
    RouteLeave();
  } else if (target.OwnArea()) {
    const TShiftState shift{event.modifiers(), event.buttons()};
    RunHandler([&] { targets_.move(shift, pointer.x, pointer.y); });
  }
  // Unless redirected, Qt still tracks hover and drags on the controls.
  return redirected;
}

// Leaving the window is a movement to (-1, -1), routed like any other: a mark
// lying over that point takes it.
void PointerRouter::RouteLeave() {
  if (ButtonCaptured()) return;
  if (TargetAt(-1, -1).OwnArea()) {
    RunHandler([&] { targets_.move(TShiftState{}, -1, -1); });
  }
}

// Hands a mouse event to the control the router chose, as Qt would have had it
// chosen the same: positions in the control's own coordinates, the keyboard
// focus on a press for a control that takes it, and the context menu of a
// right press.
void PointerRouter::Redirect(const QMouseEvent& event) {
  QWidget* control = redirectedTo_;
  if (control == nullptr) return;
  const QPointF local = control->mapFrom(targets_.window, event.position());
  if (event.type() == QEvent::MouseButtonPress && (control->focusPolicy() & Qt::ClickFocus))
    control->setFocus(Qt::MouseFocusReason);
  QMouseEvent delivered(event.type(), local, event.scenePosition(), event.globalPosition(),
                        event.button(), event.buttons(), event.modifiers(), event.pointingDevice());
  delivered.setTimestamp(event.timestamp());
  QCoreApplication::sendEvent(control, &delivered);
  if (event.type() == QEvent::MouseButtonPress && event.button() == Qt::RightButton) {
    QContextMenuEvent menu(QContextMenuEvent::Mouse, local.toPoint(),
                           event.globalPosition().toPoint(), event.modifiers());
    QCoreApplication::sendEvent(control, &menu);
  }
}

bool PointerRouter::PointerOverButton() const {
  return state_ != PressState::Free && overButton_;
}

}  // namespace pinwell::app
