/*
 * Gets the X server connection through Qt's X11 native interface the first time it is needed, null
 * where Qt's platform has none.
 */
#include "app/x11/Xcb.h"

#include <QGuiApplication>

namespace pinwell::app::xcb {

xcb_connection_t* Connection() {
  static xcb_connection_t* const connection = [] {
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr ? x11->connection() : nullptr;
  }();
  return connection;
}

}  // namespace pinwell::app::xcb
