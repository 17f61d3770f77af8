#pragma once

#include <QApplication>
#include <QBrush>
#include <QImage>
#include <QPainter>
#include <QPen>
#include <QProxyStyle>
#include <QStyleOption>

class QLineEdit;

namespace pinwell::app {

// A style for one edit field whose text changes often: Qt repaints the whole
// field for every new text, and the style strokes the field's panel and frame
// anew each time (antialiased paths), though they stay the same. This style
// keeps them as an image and copies it; anything that decides their look
// (size, scale, state, palette, direction) draws them anew. It takes the
// application's style and caches only with Fusion, whose frame follows from
// the style option alone (no animation), and only at a whole-number scale on
// whole device pixels of an image of eight bits a channel, where the copy
// gives exactly the pixels the drawing would. Anywhere else it draws as the
// application's style does.
//
// The frame's rounded corners show what lies behind the field, so Qt paints
// the parent beneath it first on every repaint. While the parent fills its
// background with one opaque colour, the field paints that colour behind its
// corners itself and counts as opaque, and the parent's painting stays out of
// the field's repaints; the cached image then holds the colour too and is
// copied, not blended.
class FieldFrameCache : public QProxyStyle {
 public:
  // Takes a new instance of the style the key names (QStyleFactory).
  explicit FieldFrameCache(const QString& styleKey = QApplication::style()->name());

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;

  // Gives the field this style, owned by the field.
  static void Install(QLineEdit* field);

  // Keeps the field opaque exactly while its parent fills behind it with one
  // opaque colour (it looks again when the palette or the parent changes).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Everything of the call that decides the pixels, its position aside.
  struct Key {
    QSize size;
    int scale = 0;
    QStyle::State state;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    qint64 palette = 0;
    QPalette::ColorGroup group = QPalette::Active;  // not part of the palette's key
    int lineWidth = 0;
    int midLineWidth = 0;
    QStyleOptionFrame::FrameFeatures features;
    QFrame::Shape shape = QFrame::NoFrame;
    QPainter::RenderHints hints;
    QPen pen;
    QBrush brush;
    QRgb behind = 0;  // the parent's colour under the corners, or none
    bool operator==(const Key&) const = default;
  };

  bool fusion_;
  mutable Key key_;
  mutable QImage image_;
};

}  // namespace pinwell::app
