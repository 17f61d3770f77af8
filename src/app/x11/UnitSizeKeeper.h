#pragma once

#include <QObject>
#include <QSize>
#include <QSizeF>

class QWidget;

namespace pinwell::app {

// Keeps a top-level window at its size in window units on every monitor and
// at every display scale, under X11.
//
// Qt sizes a window in whole units and turns them into device pixels rounded
// to the nearest pixel, so at a fractional scale the client area can come out
// a fraction of a unit short; and when the window moves to a monitor of
// another scale, Qt keeps its size in pixels, so it shrinks or grows in
// units. The keeper asks the X server for the device pixels that Qt reads
// as exactly the size in units, covering as much of it as they can: once the
// window is first shown, and whenever its scale changes. A size the user
// gives the window is its new size in units, kept the same way on the next
// monitor.
//
// Under another platform it does nothing: there Qt's sizes in units are the
// window system's own.
class UnitSizeKeeper : public QObject {
 public:
  // The window must have its platform window; `units` is the client area's
  // size in window units.
  UnitSizeKeeper(QWidget* window, QSize units);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ScaleChanged();
  void Fit();

  QWidget* window_;
  QSizeF units_;
  qreal scale_;
  QSize requested_;  // device pixels last asked for
  bool shown_ = false;
};

}  // namespace pinwell::app
