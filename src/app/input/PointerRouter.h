#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointF>
#include <QPointer>

class QMouseEvent;
class QWidget;

namespace pinwell::app {

class LateInput;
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
// nearest whole number, halves to the even neighbour. An event that may have
// waited behind a handler asks the window system for that position; any
// other carries it itself (LateInput).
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
  ~PointerRouter() override;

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

  // Who holds the press being made, as far as the router has to know. Qt
  // delivers a press, and everything up to its release, to the control it
  // picked itself; the router delivers in its stead where that control is not
  // the one the router chose (redirected). The button holds the pointer
  // capture from its press to the next release, and keeps the press while
  // another pointer button stays down. The button's hit test reads this
  // state. In brackets: the state's column in the table of Next().
  //
  // The button keeps one bit of its own, which this state leaves out: that
  // the held press has clicked it already (the second press of a double
  // click clicks at the press, TButton). The button sets it on a double
  // click it takes and clears it on the next press or release it takes,
  // whoever delivers them, side buttons and all. The two meet only at the hit
  // test: a double click clicks the button where the router says the
  // pointer is over it, and the release after that clicks nothing, wherever
  // the router says the pointer is.
  enum class PressState : unsigned char {
    Free,                // (fr) none held, or held on the own area, a mark or a control Qt picked
    ButtonCaptured,      // (bc) Qt delivers to the button, which holds the capture
    ButtonHeld,          // (bh) Qt delivers to the button; a release ended the capture
    ButtonReleased,      // (br) the last release is on its way from Qt to the button
    RedirectedCaptured,  // (rc) the router delivers to the button, which holds the capture
    RedirectedHeld,      // (rh) the router delivers to `redirectedTo_`, no capture
  };
  // What moves the press state: a press, by where the router and Qt would
  // each send it; the pointer moving; a release.
  enum class PointerEvent : unsigned char {
    PressButton,       // on the button, which Qt hands it to as well
    PressButtonAway,   // on the button, which Qt would hand elsewhere
    PressControlAway,  // on another control, which Qt would hand elsewhere
    PressOther,        // on a mark, the own area, or a control Qt picks as well
    Move,
    ReleaseOne,   // a release with another pointer button still down
    ReleaseLast,  // the release of the last pointer button down
  };
  // The press state after an event: a row for the event, a column for the
  // state before it. A press moves the state only from Free, or from
  // ButtonReleased, which the next press, move or release finds as Free, Qt
  // having handed the release on; within a held press only a release does.
  // Leaving the window moves nothing.
  static PressState Next(PressState state, PointerEvent event) {
    constexpr PressState fr = PressState::Free, bc = PressState::ButtonCaptured,
                         bh = PressState::ButtonHeld, br = PressState::ButtonReleased,
                         rc = PressState::RedirectedCaptured, rh = PressState::RedirectedHeld;
    static constexpr PressState kNext[][static_cast<int>(rh) + 1] = {
        //                      fr  bc  bh  br  rc  rh
        /* PressButton      */ {bc, bc, bh, bc, rc, rh},
        /* PressButtonAway  */ {rc, bc, bh, rc, rc, rh},
        /* PressControlAway */ {rh, bc, bh, rh, rc, rh},
        /* PressOther       */ {fr, bc, bh, fr, rc, rh},
        /* Move             */ {fr, bc, bh, fr, rc, rh},
        /* ReleaseOne       */ {fr, bh, bh, fr, rh, rh},
        /* ReleaseLast      */ {fr, br, br, fr, fr, fr},
    };
    static_assert(sizeof kNext / sizeof kNext[0] ==
                  static_cast<int>(PointerEvent::ReleaseLast) + 1);
    return kNext[static_cast<int>(event)][static_cast<int>(state)];
  }
  bool ButtonCaptured() const {
    return state_ == PressState::ButtonCaptured || state_ == PressState::RedirectedCaptured;
  }
  bool Redirected() const {
    return state_ == PressState::RedirectedCaptured || state_ == PressState::RedirectedHeld;
  }

  Target TargetAt(float x, float y) const;
  Pointer PointerNow(const QMouseEvent& event) const;
  PointerEvent PressOn(const QWidget& control, const QMouseEvent& event) const;
  bool RoutePress(const QMouseEvent& event, bool doublePress);
  bool RouteMove(const QMouseEvent& event);
  bool RouteRelease(const QMouseEvent& event);
  void RouteLeave();
  void Redirect(const QMouseEvent& event);

  bool PointerOverButton() const;

  Targets targets_;
  std::vector<QWidget*> controls_;  // in the order they are examined: newest first, children first
  bool touch_ = false;              // the button reaches 6 units further on every side
  std::unique_ptr<LateInput> late_;
  PressState state_ = PressState::Free;
  bool overButton_ = false;         // while a press is held: the pointer is over the button
  QPointer<QWidget> redirectedTo_;  // while Redirected(): takes the press's events
  // Outside the press state: what an event leaves for a later one.
  std::optional<QPoint> lastMoveScreen_;  // pixel position of the last movement passed on
  // The last press routed, for the double click Qt makes of it: the same
  // physical press, so it is where that press was.
  struct LastPress {
    Qt::MouseButton button;
    quint64 timestamp;
    Pointer pointer;
  };
  std::optional<LastPress> lastPress_;
};

// Rounds a coordinate in window units to the nearest whole number, halves to
// the even neighbour.
float WholeUnits(qreal value);

}  // namespace pinwell::app
