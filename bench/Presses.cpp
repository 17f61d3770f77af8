#include "Presses.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QWindow>

#include "Unit1.h"

namespace pinwell::bench {

int NextTimestamp(int step) {
  static int timestamp = 1'000'000;
  return timestamp += step;
}

QStringList& Errors() {
  // The error sink set in main appends to it; cppcheck does not see through
  // the sink's std::function.
  // cppcheck-suppress unassignedVariable
  static QStringList errors;
  return errors;
}

std::string Connect(TForm1& window, unsigned short port) {
  window.IdTCPClient1.Port = port;
  window.Edit1->setText(QStringLiteral("127.0.0.1"));
  Errors().clear();
  window.Button1->click();
  return Errors().join(u'|').toStdString();
}

std::string AlternatingReply(unsigned& turn) {
  return (turn++ & 1u) ? std::string("0510.5 410.25\r\n") : std::string("1500 400\r\n");
}

void PressAndRelease(QWindow* handle, QPointF at, QPointF global) {
  const int timestamp = NextTimestamp(1000);
  qt_handleMouseEvent(handle, at, global, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress,
                      Qt::NoModifier, timestamp);
  qt_handleMouseEvent(handle, at, global, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease,
                      Qt::NoModifier, timestamp + 1);
}

void PressAndRepaint(QWidget& window, QPointF at, QPointF global) {
  PressAndRelease(window.windowHandle(), at, global);
  QApplication::processEvents();
  // The widgets' update request waits in the window's queue for a later pass
  // of the loop; sent now, it draws the dirty pixels and flushes them, as it
  // would then. (An update request sent to the QWindow instead would repaint
  // the whole window, which no press does.)
  QCoreApplication::sendPostedEvents(&window, QEvent::UpdateRequest);
}

void FirstPressAndRepaint(QWidget& window, QPointF at, QPointF global) {
  PressAndRepaint(window, at, global);
}

}  // namespace pinwell::bench
