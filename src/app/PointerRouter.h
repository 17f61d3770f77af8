#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
class QWidget;

namespace pinwell::app {

class TButton;

// What the window's pointer handlers are told besides the position: the held
// modifier keys and pointer buttons. The handlers of this program look only at
// X and Y.
struct TShiftState {
  Qt::KeyboardModifiers keys;
  Qt::MouseButtons buttons;
};

// Decides, in one place, where every pointer press and movement of the window
// belongs: to a mark (which takes it and does nothing), to one of the
// window's controls, or to the window's own area (its handlers). The decision
// is made before Qt dispatches anything, by filtering the events of the
// window's QWindow, and Qt is made to agree with it: where Qt's own hit test
// would hand a press to another control (a shared edge, a half unit at a
// display scale of 2, the button widened on a touch screen), the router
// delivers the press, and everything up to its release, to the control it
// chose.
//
// Positions are whole window units: the pointer's position when the event is
// processed, in device pixels divided by the window's scale, rounded to the
// nearest whole number, halves to the even neighbour.
class PointerRouter : public QObject {
 public:
  struct Targets {
    QWidget* window = nullptr;  // its own area is routed; its child widgets are the controls
    TButton* button = nullptr;  // the one control that takes the pointer capture
    std::function<bool(float x, float y)> markAt;  // a mark covers this point
    std::function<void(Qt::MouseButton, TShiftState, float x, float y)> press;
    std::function<void(TShiftState, float x, float y)> move;
  };

  explicit PointerRouter(Targets targets, QObject* parent = nullptr);

  // Starts routing; the window must have its platform window and all its
  // controls. The controls are examined in the order they stand in the
  // widget tree then, and the button's hit test becomes the router's.
  void Install();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What takes a point: a mark, a control, or (neither) the own area.
  struct Target {
    bool mark = false;
    QWidget* control = nullptr;
    bool OwnArea() const { return !mark && control == nullptr; }
  };
  // The pointer when an event is processed.
  struct Pointer {
    QPointF units;  // window units, unrounded
    QPoint screen;  // screen position in device pixels
    bool inClientArea;
    float x, y;  // whole window units
  };

  Target TargetAt(float x, float y) const;
  Pointer PointerNow(const QMouseEvent& event) const;
  bool RoutePress(const QMouseEvent& event, bool doublePress);
  bool RouteMove(const QMouseEvent& event);
  bool RouteRelease(const QMouseEvent& event);
  void RouteLeave();
  void Redirect(const QMouseEvent& event);

  Targets targets_;
  std::vector<QWidget*> controls_;  // in the order they are examined: newest first, children first
  bool touch_ = false;              // the button reaches 6 units further on every side
  bool buttonCaptured_ = false;
  QPointer<QWidget> redirectedTo_;        // takes this press's events in Qt's stead
  std::optional<QPoint> lastMoveScreen_;  // pixel position of the last movement passed on
  Target current_;                        // what takes the event being routed
};

// Rounds a coordinate in window units to the nearest whole number, halves to
// the even neighbour.
float WholeUnits(qreal value);

}  // namespace pinwell::app
