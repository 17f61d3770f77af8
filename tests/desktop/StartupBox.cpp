// The start-up failure box as the program shows it, on its own: a window
// that fails while it is being created cannot be made from outside, so this
// stand-in fails in its place, after the same start-up steps as the program.
#include <stdexcept>

#include <QApplication>

#include "app/desktop/ErrorDisplay.h"
#include "app/desktop/Startup.h"

int main(int argc, char* argv[]) {
  int qtArgc = argc > 0 ? 1 : 0;
  QApplication application(qtArgc, argv);
  pinwell::app::IdentifyToDesktop();
  pinwell::app::ShowStartupError(
      std::make_exception_ptr(std::runtime_error("the window could not be made")),
      QStringLiteral("pinwell"));
  return 1;
}
