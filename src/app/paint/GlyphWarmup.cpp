#include "app/paint/GlyphWarmup.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLineEdit>
#include <QPainter>

namespace pinwell::app {
namespace {

// A reply: a flag character and two numbers, with either decimal separator.
constexpr char16_t kReplyCharacters[] = u"0123456789 -+.,eE";
constexpr int kPhases = 4;

}  // namespace

void WarmReplyGlyphs(const QLineEdit& field) {
  const QString text = QString::fromUtf16(kReplyCharacters);
  const QFont& font = field.font();
  const QFontMetricsF metrics(font);
  const qreal scale = field.devicePixelRatioF();
  QImage sheet(
      (QSizeF(metrics.horizontalAdvance(text) + 2, metrics.height() * kPhases) * scale).toSize(),
      QImage::Format_ARGB32_Premultiplied);
  sheet.setDevicePixelRatio(scale);
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  painter.setFont(font);
  for (int phase = 0; phase < kPhases; ++phase) {
    // The middle of each quarter of a device pixel, so that rounding at a
    // fractional scale keeps every glyph in its phase.
    const qreal x = (phase + 0.5) / kPhases / scale;
    painter.drawText(QPointF(x, metrics.ascent() + phase * metrics.height()), text);
  }
}

}  // namespace pinwell::app
