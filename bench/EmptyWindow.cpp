// An empty window of Pinwell's size that shows and quits right after its first
// expose: the start-up floor bench/startup.sh compares Pinwell against.
#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace pinwell::bench {
namespace {

// The first paint is the answer to the first expose; quitting from a
// zero-time timer started in show() could come before the window is exposed
// at all, and the floor would then leave out the first paint that Pinwell's
// figure includes.
class EmptyWindow : public QWidget {
 protected:
  void paintEvent(QPaintEvent* event) override {
    QWidget::paintEvent(event);
    if (!quitting_) {
      quitting_ = true;
      QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    }
  }

 private:
  bool quitting_ = false;
};

}  // namespace
}  // namespace pinwell::bench

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  pinwell::bench::EmptyWindow window;
  window.resize(599, 547);
  window.show();
  return QApplication::exec();
}
