#pragma once

#include <QAccessible>

class QWidget;

namespace pinwell::app {

// Makes every widget of the program meet assistive tools through one
// factory: with the role SetAccessibleRole() chose for it, or else Qt's own
// interface for it, and in either case with its extents in screen pixels
// (ScreenPixelAccessible). Qt keeps the interface it made first for a
// widget, so call this before the first widget is created or changed.
void InstallAccessibleFactory();

// Tells screen readers what a widget is where Qt's guess is wrong: left to Qt,
// a plain QWidget window and a canvas are fillers, and a frameless QFrame is a
// frame, which AT-SPI clients take for a top-level window. Call before the
// widget is shown.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace pinwell::app
