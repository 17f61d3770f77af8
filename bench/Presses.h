#pragma once

#include <string>

#include <QEvent>
#include <QPointF>
#include <QStringList>
#include <QtGui/qtguiglobal.h>

// QtGui's own entry for synthetic pointer input, the one QTest uses with
// QTEST_QPA_MOUSE_HANDLING: the event goes through QGuiApplication and the
// QWindow exactly like a platform event, and is delivered before it returns.
// Unlike QTest's wrappers it does not spin the event loop afterwards, so a
// measurement ends when the handler has returned, not after a repaint.
QT_BEGIN_NAMESPACE
class QWidget;
class QWindow;
Q_GUI_EXPORT void qt_handleMouseEvent(QWindow* window, const QPointF& local, const QPointF& global,
                                      Qt::MouseButtons state, Qt::MouseButton button,
                                      QEvent::Type type, Qt::KeyboardModifiers mods, int timestamp);
QT_END_NAMESPACE

namespace pinwell {
class TForm1;
}

namespace pinwell::bench {

// Pointer timestamps only ever grow, and presses lie a double-click interval
// apart so that none of them counts as a double click.
int NextTimestamp(int step = 1);

// What the window's error display would have shown since the last look; the
// programs install an error sink that appends here.
QStringList& Errors();

// Aims the window at the peer on 127.0.0.1:port and clicks connect, as a user
// does, so the reply field is readied as for one. Empty on success, else what
// the error display said.
std::string Connect(TForm1& window, unsigned short port);

// The replies of the press rows: they alternate so that the reply field
// changes on every press, and neither mark covers the pressed point.
std::string AlternatingReply(unsigned& turn);

// A left press and its release, delivered like platform events.
void PressAndRelease(QWindow* handle, QPointF at, QPointF global);

// A press and its release, then the event loop until the repaint they caused
// is drawn and flushed. Not inlined, so that bench/press_breakdown.py and
// callgrind's --toggle-collect find the presses by name.
[[gnu::noinline]] void PressAndRepaint(QWidget& window, QPointF at, QPointF global);

// The window's first press lays out and draws a reply for the first time
// (glyphs, caches), which no later press pays; it is made before the timing,
// or a run of few presses, as with millions of marks, would count it in.
[[gnu::noinline]] void FirstPressAndRepaint(QWidget& window, QPointF at, QPointF global);

}  // namespace pinwell::bench
