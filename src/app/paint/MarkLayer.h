#pragma once

#include <QWidget>

#include "app/paint/MarkRaster.h"

namespace pinwell::marks {
struct Mark;
class MarkStore;
}  // namespace pinwell::marks

namespace pinwell::app {

// The window's topmost layer: it shows the marks in front of everything else,
// the bottom panel included, and lets every pointer event through (the router
// decides what a mark takes). Each mark is drawn once into a cached image and
// a repaint only blits it, so repainting costs the same with a million marks
// as with none. A new mark repaints only its own rectangle: the layer is
// transparent, so a repaint of the whole layer would repaint every control
// under it. The marks' colours follow the palette, so that they stand out on
// a dark window as on a light one. The layer also fills the window's
// background, leaving out what the marks hide completely.
class MarkLayer : public QWidget {
 public:
  MarkLayer(marks::MarkStore& store, QWidget* window);

  // Schedules the repaint of the pixels a new mark covers, and of nothing
  // else; the mark must be settled by then, or it is not drawn.
  void ShowMark(const marks::Mark& mark);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillWindowBackground(const QPaintEvent& event);

  marks::MarkStore& store_;
  MarkRaster raster_;
};

}  // namespace pinwell::app
