#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

namespace pinwell::app {

// Keeps a close request that reaches the window while a modal box blocks it,
// and closes the window once the box is gone. Qt drops such a request; but a
// request made while a handler waited for the network is only processed
// once the handler is over, and if the wait ended in an error box it would
// arrive just while that box blocks the window, and be lost.
//
// The window manager's request is seen where it arrives, in the native event
// stream (X11); on platforms without one the keeper does nothing.
class CloseRequestKeeper : public QObject, public QAbstractNativeEventFilter {
 public:
  // Watches `window`, which must have its platform window; owned by it.
  explicit CloseRequestKeeper(QWidget* window);
  ~CloseRequestKeeper() override;

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* window_;
  bool kept_ = false;
};

}  // namespace pinwell::app
