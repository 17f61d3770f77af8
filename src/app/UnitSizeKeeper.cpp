#include "app/UnitSizeKeeper.h"

#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "app/X11Geometry.h"

namespace pinwell::app {

UnitSizeKeeper::UnitSizeKeeper(QWidget* window, QSize units)
    : QObject(window), window_(window), units_(units) {
  QWindow* handle = window->windowHandle();
  Q_ASSERT(handle != nullptr);
  scale_ = handle->devicePixelRatio();
  connect(handle, &QWindow::screenChanged, this, &UnitSizeKeeper::ScaleChanged);
  window->installEventFilter(this);
}

bool UnitSizeKeeper::eventFilter(QObject* watched, QEvent* event) {
  // The show event comes before the window is mapped and Qt has told the
  // window manager its size: fit it once that is done.
  if (watched == window_ && event->type() == QEvent::Show && !shown_) {
    shown_ = true;
    QMetaObject::invokeMethod(this, &UnitSizeKeeper::Fit, Qt::QueuedConnection);
  }
  return false;
}

void UnitSizeKeeper::ScaleChanged() {
  const qreal scale = window_->windowHandle()->devicePixelRatio();
  if (scale == scale_) return;
  // The window still has the pixels of the old scale. Unless they are the
  // ones asked for (which may cover a fraction of a unit more), the user
  // gave the window its size, and that is its size in units now.
  const std::optional<QRect> area = ClientAreaPixels(*window_->windowHandle());
  if (area && area->size() != requested_) units_ = QSizeF(area->size()) / scale_;
  scale_ = scale;
  // Qt has yet to tell the window its size at the new scale; fit after that.
  if (shown_) QMetaObject::invokeMethod(this, &UnitSizeKeeper::Fit, Qt::QueuedConnection);
}

void UnitSizeKeeper::Fit() {
  // A maximized or full-screen window has the size the window manager gives it.
  if (window_->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  // Asked even where the window has these pixels already: a window manager
  // may still be about to cut them down to Qt's resize step.
  requested_ = RequestClientSize(*window_->windowHandle(), units_).value_or(QSize());
}

}  // namespace pinwell::app
