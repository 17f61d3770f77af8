#pragma once

#include <QWidget>

#include "app/MarkRaster.h"

namespace pinwell::marks {
class MarkStore;
}

namespace pinwell::app {

// The window's topmost layer: it shows the marks in front of everything else,
// the bottom panel included, and lets every pointer event through (the router
// decides what a mark takes). Each mark is drawn once into a cached image and
// a repaint only blits it, so repainting costs the same with a million marks
// as with none. The marks' colours follow the palette, so that they stand out
// on a dark window as on a light one.
class MarkLayer : public QWidget {
 public:
  MarkLayer(marks::MarkStore& store, QWidget* window);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  marks::MarkStore& store_;
  MarkRaster raster_;
};

}  // namespace pinwell::app
