#pragma once

#include <functional>
#include <optional>

#include <QObject>
#include <QPoint>

class QAbstractButton;
class QMouseEvent;
class QWidget;

namespace pinwell::app {

// What the window's pointer handlers are told besides the position: the held
// modifier keys and pointer buttons. The handlers of this program look only at
// X and Y.
struct TShiftState {
  Qt::KeyboardModifiers keys;
  Qt::MouseButtons buttons;
};

// Decides, in one place, where every pointer press and movement of the window
// belongs: to a mark (which takes it and does nothing), to the bottom panel's
// controls (left to Qt), or to the window's own area (its handlers). Qt's own
// propagation would pass a press that a label ignores up to the window, so the
// decision is made before Qt dispatches anything: the router filters the
// events of the window's QWindow.
//
// Positions are whole window units: the pointer's position when the event is
// processed, rounded half to even.
class PointerRouter : public QObject {
 public:
  struct Targets {
    QWidget* window = nullptr;          // the window whose own area is routed
    QWidget* panel = nullptr;           // the bottom panel: everything on it is a control
    QAbstractButton* button = nullptr;  // the one control that takes the pointer capture
    std::function<bool(float x, float y)> markAt;  // a mark covers this point
    std::function<void(Qt::MouseButton, TShiftState, float x, float y)> press;
    std::function<void(TShiftState, float x, float y)> move;
    std::function<void()> buttonClick;  // the button's click handler
  };

  explicit PointerRouter(Targets targets, QObject* parent = nullptr);

  // Starts routing; the window must have its platform window.
  void Install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  enum class Target { Mark, Button, Control, OwnArea };

  Target TargetAt(float x, float y) const;
  QPointF LogicalPosition(const QMouseEvent& event) const;
  QPoint ScreenPosition(const QMouseEvent& event) const;
  bool RoutePress(const QMouseEvent& event, bool doublePress);
  void RouteMove(const QMouseEvent& event);
  void RouteLeave();

  Targets targets_;
  bool touchScreen_ = false;  // looked for once, when routing starts
  bool buttonCaptured_ = false;
  std::optional<QPoint> lastMoveScreen_;  // pixel position of the last movement passed on
};

// Rounds a coordinate in window units to the nearest whole number, halves to
// the even neighbour.
float WholeUnits(qreal value);

}  // namespace pinwell::app
