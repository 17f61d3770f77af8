#pragma once

#include <initializer_list>

class QLabel;
class QPushButton;
class QWidget;

namespace pinwell::app {

// The window's controls keep their stored sizes whatever font the desktop
// gives, so a large font must not cut their text. Each fitting below keeps to
// the font the control inherits, shrinking only its size, and only as far as
// the text needs; it follows every later change of that font or of the style.

// Keeps the button's caption whole inside the button: the largest size, up to
// the inherited one, at which the caption fits the area the style leaves for
// it. The caption itself, and so the button's accessible name, stay as they
// are. Call once the button has its size.
void FitCaption(QPushButton* button);

// Keeps each label's text on one line inside it, all at one size: the font is
// the container's, and the labels, which span the container's width, take it
// from there. Fitted to the texts the labels show when the font is chosen.
void FitLabels(QWidget* container, std::initializer_list<QLabel*> labels);

}  // namespace pinwell::app
