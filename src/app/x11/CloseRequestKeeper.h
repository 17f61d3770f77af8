#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>

class QWidget;

namespace pinwell::app {

// Keeps a close request that Qt drops because a modal box blocks the window,
// and closes the window once the box is gone. A request made while a handler
// waited for the network is only processed once the handler is over, and if
// the wait ended in an error box it arrives just while that box blocks the
// window. A request counts as kept from the moment it arrives until the
// window is told to close, so the order in which Qt reads the request, opens
// the box and acts on the request does not matter.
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
  bool outstanding_ = false;  // a close request arrived and has not closed the window yet
};

}  // namespace pinwell::app
