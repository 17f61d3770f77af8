// Pinwell started as src/Pinwell.cpp starts it, with marks already in its
// store: the real program's window, event loop and link, for measuring a
// press on a window of 10,000 or a million marks (bench/real_press.sh), which
// presses alone would take hours to place.
//
//     pinwell_premarked --marks FILE
//
// FILE holds one mark a line, "X Y SIDE" in window units.
#include <cfenv>
#include <cstdio>
#include <memory>

#include <QApplication>

#include "Unit1.h"
#include "app/desktop/Startup.h"
#include "text/NumberText.h"

int main(int argc, char* argv[]) {
  if (argc != 3 || QByteArray(argv[1]) != "--marks") {
    std::fprintf(stderr, "usage: %s --marks FILE\n", argv[0]);
    return 2;
  }
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  pinwell::app::IdentifyToDesktop();
  pinwell::text::LoadFormatSettings();
  fedisableexcept(FE_ALL_EXCEPT);

  auto window = std::make_unique<pinwell::TForm1>();
  FILE* file = std::fopen(argv[2], "r");
  if (file == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  for (int x, y, side; std::fscanf(file, "%d %d %d", &x, &y, &side) == 3;) {
    const auto s = static_cast<float>(side);
    window->Marks().Add({static_cast<float>(x), static_cast<float>(y), s, s});
  }
  std::fclose(file);
  window->Marks().Settle();

  pinwell::Form1 = window.get();
  window->show();
  const int exitCode = QApplication::exec();
  pinwell::Form1 = nullptr;
  window.reset();
  pinwell::FinalizeUnit1();
  return exitCode;
}
