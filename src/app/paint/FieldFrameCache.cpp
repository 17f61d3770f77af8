#include "app/paint/FieldFrameCache.h"

#include <cmath>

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

}  // namespace

FieldFrameCache::FieldFrameCache(const QString& styleKey)
    : QProxyStyle(styleKey),
      fusion_(baseStyle()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0) {}

void FieldFrameCache::Install(QLineEdit* field) {
  auto* style = new FieldFrameCache;
  style->setParent(field);  // a widget does not own its style
  field->setStyle(style);
}

void FieldFrameCache::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                    QPainter* painter, const QWidget* widget) const {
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
                .brush = painter->brush()};
  if (image_.isNull() || !(key == key_)) {
    // Drawn as on the window, on a transparent image that starts at the
    // field's first device pixel.
    image_ = QImage(frame->rect.size() * key.scale, QImage::Format_ARGB32_Premultiplied);
    image_.setDevicePixelRatio(scale);
    image_.fill(Qt::transparent);
    QPainter cache(&image_);
    cache.setRenderHints(key.hints);
    cache.setPen(key.pen);
    cache.setBrush(key.brush);
    cache.setBrushOrigin(painter->brushOrigin());
    cache.translate(-QPointF(frame->rect.topLeft()));
    QProxyStyle::drawPrimitive(element, option, &cache, widget);
    cache.end();
    image_.setDevicePixelRatio(1);  // copied in device pixels
    key_ = key;
  }
  // One image pixel on one device pixel: a plain blend of each pixel.
  painter->save();
  painter->resetTransform();
  const QPointF base = painter->deviceTransform().map(QPointF(0, 0));
  painter->scale(1 / scale, 1 / scale);
  painter->drawImage(origin - base, image_);
  painter->restore();
}

}  // namespace pinwell::app
