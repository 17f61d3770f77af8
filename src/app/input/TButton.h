#pragma once

#include <functional>

#include <QPushButton>

namespace pinwell::app {

// The window's push button, with the clicks its users know from the desktop
// toolkit the window is modelled on, where Qt's button differs:
// - Enter and Space click it when pressed, and only with no modifier key held
//   (Qt clicks Space at the release, and with Shift, Ctrl or Alt too);
// - the second press of a double click, with the left, right or middle
//   button, clicks it at the press; a left double click thus clicks twice,
//   and its second click does not depend on where the button is released;
// - whether the pointer is over it is the window's pointer router's answer
//   (set with SetHitTest), so that what Qt does on press, drag and release
//   agrees with where the router sent the event: widened on a touch screen,
//   and not where a mark or a later control takes the point.
class TButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

  // Tells whether the pointer event being handled now lies over the button;
  // without one, the button's own rectangle decides.
  void SetHitTest(std::function<bool()> pointerOver);

 protected:
  bool hitButton(const QPoint& pos) const override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  std::function<bool()> pointerOver_;
  // The held button's click is done: its release clicks nothing. How this
  // meets the pointer router's press state: PointerRouter::PressState.
  bool clickedAtPress_ = false;
};

}  // namespace pinwell::app
