#pragma once

namespace pinwell::app {

// Creating the QApplication opens the display. Without one, Qt prints several
// lines of its own and aborts (exit status 134). While a DisplayGuard lives,
// Qt's messages are held back; a fatal one ends the program with exit code 1
// and a single line on standard error saying what is missing. When the guard
// goes, the messages it held are passed on as Qt would have printed them.
class DisplayGuard {
 public:
  DisplayGuard();
  ~DisplayGuard();
  DisplayGuard(const DisplayGuard&) = delete;
  DisplayGuard& operator=(const DisplayGuard&) = delete;
};

// Names the program to the desktop by its desktop file,
// io.github.pinwell.Pinwell, and its WM_CLASS, "pinwell", which the desktop
// entry's StartupWMClass matches, and gives its windows the icon drawn from
// the desktop entry's SVG. No display name: Qt would append one to the title
// of every window but the main one, so the error boxes would no longer read
// "Error". Call once the application exists.
void IdentifyToDesktop();

}  // namespace pinwell::app
