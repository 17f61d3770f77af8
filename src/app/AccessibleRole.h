#pragma once

#include <QAccessible>

class QWidget;

namespace pinwell::app {

// Tells screen readers what a widget is where Qt's guess is wrong: left to Qt,
// a plain QWidget window and a canvas are fillers, and a frameless QFrame is a
// frame, which AT-SPI clients take for a top-level window. Call before the
// widget is shown.
void SetAccessibleRole(QWidget* widget, QAccessible::Role role);

}  // namespace pinwell::app
