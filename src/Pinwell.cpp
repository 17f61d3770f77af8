// Pinwell: start-up of the application and its one window.
#include <cfenv>
#include <exception>
#include <memory>
#include <optional>

#include <QApplication>

#include "Unit1.h"
#include "app/desktop/ErrorDisplay.h"
#include "app/desktop/Startup.h"
#include "text/NumberText.h"

int main(int argc, char* argv[]) {
  // The program takes no options: Qt sees only the program's name.
  int qtArgc = argc > 0 ? 1 : 0;
  std::optional<QApplication> application;
  {
    const pinwell::app::DisplayGuard withoutDisplayExitOne;
    application.emplace(qtArgc, argv);
  }
  pinwell::app::IdentifyToDesktop();

  pinwell::text::LoadFormatSettings();
  // A reply coordinate that overflows becomes an infinity, never a trap.
  fedisableexcept(FE_ALL_EXCEPT);

  std::unique_ptr<pinwell::TForm1> window;
  try {
    window = std::make_unique<pinwell::TForm1>();
  } catch (...) {
    pinwell::app::ShowStartupError(std::current_exception(), QStringLiteral("pinwell"));
    return 1;
  }
  pinwell::Form1 = window.get();
  window->show();
  const int exitCode = QApplication::exec();

  pinwell::Form1 = nullptr;
  window.reset();  // closes an open connection
  pinwell::FinalizeUnit1();
  return exitCode;
}
