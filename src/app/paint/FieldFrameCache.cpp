#include "app/paint/FieldFrameCache.h"

#include <cmath>

#include <QEvent>
#include <QLineEdit>
#include <QPaintEngine>
#include <QTransform>

namespace pinwell::app {

namespace {

bool Whole(qreal value) {
  return value == std::floor(value);
}

// Eight bits a channel, where the copy's blend is the drawing's own; a deeper
// target would blend the drawing at more precision than the copy holds.
bool EightBitTarget(const QPainter& painter) {
  const QPaintEngine* engine = painter.paintEngine();
  const QPaintDevice* target = engine != nullptr ? engine->paintDevice() : nullptr;
  if (target == nullptr || target->devType() != QInternal::Image) return false;
  const QImage::Format format = static_cast<const QImage*>(target)->format();
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32_Premultiplied;
}

// The colour the field's parent paints behind the field, when it paints one
// opaque colour there (as a panel does with its own background filled);
// 0, no colour, otherwise.
QRgb ColourBehind(const QWidget& field) {
  const QWidget* parent = field.parentWidget();
  if (parent == nullptr || !parent->autoFillBackground()) return 0;
  const QBrush& brush = parent->palette().brush(parent->backgroundRole());
  return brush.style() == Qt::SolidPattern && brush.isOpaque() ? brush.color().rgba() : 0;
}

void KeepOpaque(QWidget& field) {
  field.setAttribute(Qt::WA_OpaquePaintEvent, ColourBehind(field) != 0);
}

}  // namespace

FieldFrameCache::FieldFrameCache(const QString& styleKey)
    : QProxyStyle(styleKey),
      fusion_(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {}

void FieldFrameCache::Install(QLineEdit* field) {
  auto* style = new FieldFrameCache;
  style->setParent(field);  // a widget does not own its style
  field->setStyle(style);
  field->installEventFilter(style);
  KeepOpaque(*field);
}

bool FieldFrameCache::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
    if (auto* field = qobject_cast<QWidget*>(watched)) KeepOpaque(*field);
  return QProxyStyle::eventFilter(watched, event);
}

void FieldFrameCache::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
  // Qt paints nothing beneath an opaque field; its parent's colour goes
  // under the frame's corners here, as the parent would have painted it.
  const QRgb behind = element == PE_PanelLineEdit && widget != nullptr &&
                              widget->testAttribute(Qt::WA_OpaquePaintEvent)
                          ? ColourBehind(*widget)
                          : 0;
  const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
  // Logical to device pixels: a whole-number scale and a whole-pixel offset
  // (a fractional one would place the frame's soft edges between pixels).
  const QTransform device = painter->deviceTransform();
  const qreal scale = device.m11();
  const QPointF origin = device.map(QPointF(option->rect.topLeft()));
  if (element != PE_PanelLineEdit || frame == nullptr || !fusion_ ||
      device.type() > QTransform::TxScale || device.m22() != scale || scale < 1 || !Whole(scale) ||
      !Whole(origin.x()) || !Whole(origin.y()) ||
      painter->compositionMode() != QPainter::CompositionMode_SourceOver ||
      painter->opacity() != 1.0 || !EightBitTarget(*painter)) {
    // A pixel more all round: the repaint's clip, in device pixels, holds
    // every pixel the field's rectangle touches at any scale.
    if (behind != 0) painter->fillRect(QRectF(option->rect).adjusted(-1, -1, 1, 1), QColor(behind));
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }

  const Key key{.size = frame->rect.size(),
                .scale = int(scale),
                .state = frame->state,
                .direction = frame->direction,
                .palette = frame->palette.cacheKey(),
                .group = frame->palette.currentColorGroup(),
                .lineWidth = frame->lineWidth,
                .midLineWidth = frame->midLineWidth,
                .features = frame->features,
                .shape = frame->frameShape,
                .hints = painter->renderHints(),
                .pen = painter->pen(),
                .brush = painter->brush(),
                .behind = behind};
  if (image_.isNull() || !(key == key_)) {
    // Drawn as on the window, on the colour behind the field or else on a
    // transparent image, which starts at the field's first device pixel.
    image_ = QImage(frame->rect.size() * key.scale, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(scale);
    image_.fill(behind != 0 ? QColor(behind) : QColor(Qt::transparent));
    QPainter cache(&image_);
    cache.setRenderHints(key.hints);
    cache.setPen(key.pen);
    cache.setBrush(key.brush);
    cache.setBrushOrigin(painter->brushOrigin());
    cache.translate(-QPointF(frame->rect.topLeft()));
    QProxyStyle::drawPrimitive(element, option, &cache, widget);
    cache.end();
    image_.setDevicePixelRatio(1);  // copied in device pixels
    // Opaque, it is copied row by row instead of blended pixel by pixel.
    if (behind != 0) image_.convertTo(QImage::Format_RGB32);
    key_ = key;
  }
  // One image pixel on one device pixel: a plain copy, or blend, of each.
  if (scale == 1) {  // window units are device pixels already
    painter->drawImage(QPointF(frame->rect.topLeft()), image_);
    return;
  }
  painter->save();
  painter->resetTransform();
  const QPointF base = painter->deviceTransform().map(QPointF(0, 0));
  painter->scale(1 / scale, 1 / scale);
  painter->drawImage(origin - base, image_);
  painter->restore();
}

}  // namespace pinwell::app
