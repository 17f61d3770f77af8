// An empty window of Pinwell's size that shows and quits right after its first
// expose: the start-up floor bench/startup.sh compares Pinwell against.
#include <QApplication>
#include <QTimer>
#include <QWidget>

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  QWidget window;
  window.resize(599, 547);
  window.show();
  // A zero-time timer fires once the events queued by show() (map, expose,
  // first paint) have been handled.
  QTimer::singleShot(0, &application, &QCoreApplication::quit);
  return QApplication::exec();
}
