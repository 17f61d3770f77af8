#include "app/x11/CloseRequestKeeper.h"

#include <cstring>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

#include "app/x11/Xcb.h"

namespace pinwell::app {
namespace {

xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name) {
  const xcb::Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether a native event (as a QAbstractNativeEventFilter receives it) is the
// window manager's close request, WM_DELETE_WINDOW, for this window.
bool IsCloseRequest(const QByteArray& eventType, const void* message, const QWindow& window) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto* generic = static_cast<const xcb_generic_event_t*>(message);
  if ((generic->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->window != static_cast<xcb_window_t>(window.winId()) || client->format != 32)
    return false;

  xcb_connection_t* connection = xcb::Connection();
  if (connection == nullptr) return false;
  static const xcb_atom_t protocols = InternAtom(connection, "WM_PROTOCOLS");
  static const xcb_atom_t deleteWindow = InternAtom(connection, "WM_DELETE_WINDOW");
  return client->type == protocols && client->data.data32[0] == deleteWindow;
}

}  // namespace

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
