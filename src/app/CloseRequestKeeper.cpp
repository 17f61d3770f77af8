#include "app/CloseRequestKeeper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/X11.h"

namespace pinwell::app {

CloseRequestKeeper::CloseRequestKeeper(QWidget* window) : QObject(window), window_(window) {
  QCoreApplication::instance()->installNativeEventFilter(this);
  window->installEventFilter(this);
}

CloseRequestKeeper::~CloseRequestKeeper() {
  QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequestKeeper::nativeEventFilter(const QByteArray& eventType, void* message,
                                           qintptr* /*result*/) {
  const QWindow* handle = window_->windowHandle();
  if (handle == nullptr || !IsCloseRequest(eventType, message, *handle)) return false;
  // Whether a modal box blocks the window cannot be decided here: Qt acts on
  // the request later, from its own queue of window system events, and an
  // error box may come up in between (the handler that waited fails while
  // the request is still queued). So every request counts as outstanding
  // until the window itself is told to close.
  outstanding_ = true;
  return false;  // Qt goes on as usual: it closes an unblocked window itself
}

bool CloseRequestKeeper::eventFilter(QObject* /*watched*/, QEvent* event) {
  switch (event->type()) {
    case QEvent::Close:
      outstanding_ = false;  // Qt let the request through
      break;
    case QEvent::WindowUnblocked:
      if (outstanding_) {
        outstanding_ = false;
        // After the box's own loop has wound down, as the next event.
        QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
      }
      break;
    default:
      break;
  }
  return false;
}

}  // namespace pinwell::app
