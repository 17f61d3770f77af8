#pragma once

class QLineEdit;

namespace pinwell::app {

// Qt keeps a rasterised glyph per glyph and per quarter-pixel phase of its
// horizontal position, made the first time that pair is drawn, so the first
// presses after connecting would rasterise digits at phases not yet drawn.
// Draws the characters of replies in the field's font, at every phase, at
// the field's scale, into an image that is thrown away, so that the field
// finds those glyphs made.
// Nothing is shown, and the field's pixels are the same either way. Qt makes
// a widget's glyphs in the font's own format and an image's in 8-bit alpha:
// where the desktop asks for subpixel antialiasing the two differ, and the
// field makes its own glyphs as it would without this.
void WarmReplyGlyphs(const QLineEdit& field);

}  // namespace pinwell::app
