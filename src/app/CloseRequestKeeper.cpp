#include "app/CloseRequestKeeper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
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
  const QWindow* modal = QGuiApplication::modalWindow();
  if (modal != nullptr && modal != handle) kept_ = true;
  return false;  // Qt goes on as usual: it closes an unblocked window itself
}

bool CloseRequestKeeper::eventFilter(QObject* /*watched*/, QEvent* event) {
  if (event->type() == QEvent::WindowUnblocked && kept_) {
    kept_ = false;
    // After the box's own loop has wound down, as the next event.
    QMetaObject::invokeMethod(window_, &QWidget::close, Qt::QueuedConnection);
  }
  return false;
}

}  // namespace pinwell::app
