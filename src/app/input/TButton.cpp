#include "app/input/TButton.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace pinwell::app {
namespace {

bool IsClickKey(int key) {
  return key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The keypad's Enter carries the keypad flag, which is not a key held down.
bool NoModifierHeld(const QKeyEvent& event) {
  return (event.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

void TButton::SetHitTest(std::function<bool()> pointerOver) {
  pointerOver_ = std::move(pointerOver);
}

bool TButton::hitButton(const QPoint& pos) const {
  return pointerOver_ ? pointerOver_() : QPushButton::hitButton(pos);
}

void TButton::keyPressEvent(QKeyEvent* event) {
  if (!IsClickKey(event->key())) {
    QPushButton::keyPressEvent(event);
    return;
  }
  // Taken either way: with a modifier the key does nothing at all.
  event->accept();
  if (NoModifierHeld(*event)) click();
}

void TButton::keyReleaseEvent(QKeyEvent* event) {
  if (!IsClickKey(event->key())) {
    QPushButton::keyReleaseEvent(event);
    return;
  }
  event->accept();  // Qt's own button would click again here
}

void TButton::mousePressEvent(QMouseEvent* event) {
  // A release swallowed by an error box leaves nothing behind.
  clickedAtPress_ = false;
  QPushButton::mousePressEvent(event);
}

void TButton::mouseDoubleClickEvent(QMouseEvent* event) {
  const Qt::MouseButton button = event->button();
  if ((button != Qt::LeftButton && button != Qt::RightButton && button != Qt::MiddleButton) ||
      !hitButton(event->position().toPoint())) {
    QPushButton::mouseDoubleClickEvent(event);
    return;
  }
  event->accept();
  setDown(false);
  clickedAtPress_ = true;
  click();
}

void TButton::mouseMoveEvent(QMouseEvent* event) {
  if (clickedAtPress_) {
    event->accept();  // no pressed look to follow the pointer: nothing is pending
    return;
  }
  QPushButton::mouseMoveEvent(event);
}

void TButton::mouseReleaseEvent(QMouseEvent* event) {
  if (clickedAtPress_) {
    clickedAtPress_ = false;
    setDown(false);
    event->accept();
    return;
  }
  QPushButton::mouseReleaseEvent(event);
}

}  // namespace pinwell::app
