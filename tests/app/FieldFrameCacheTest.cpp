#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>

#include "SamePixels.h"
#include "app/paint/FieldFrameCache.h"

namespace pinwell::app {
namespace {

// Where and how a field's panel is drawn: on a window at a display scale, at
// the field's place there, in a state, on a light or a dark window.
struct Case {
  const char* name;
  qreal scale;
  QPoint place;  // the field's place on the window, in window units
  QStyle::State state;
  QImage::Format format = QImage::Format_RGB32;
  bool dark = false;
  bool clipped = false;  // a clip of two rectangles, such as a repaint may have
};

constexpr QStyle::State kUsual =
    QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Sunken;
constexpr QStyle::State kFocused = kUsual | QStyle::State_HasFocus;
constexpr QPoint kReplyField(201, 491);
constexpr auto kAlpha = QImage::Format_ARGB32_Premultiplied;

const Case kCases[] = {
    {"at the reply field's place", 1, kReplyField, kUsual},
    {"with the focus", 1, kReplyField, kFocused},
    {"on a dark window (only the palette differs)", 1, kReplyField, kFocused, QImage::Format_RGB32,
     true},
    {"under the pointer", 1, kReplyField, kUsual | QStyle::State_MouseOver},
    {"read-only", 1, kReplyField, kUsual | QStyle::State_ReadOnly},
    {"disabled", 1, kReplyField, QStyle::State_Active | QStyle::State_Sunken},
    {"in an inactive window", 1, kReplyField, QStyle::State_Enabled | QStyle::State_Sunken},
    {"with an alpha channel", 1, kReplyField, kUsual, kAlpha},
    {"at scale 2", 2, kReplyField, kUsual},
    {"at scale 2 with the focus", 2, kReplyField, kFocused, kAlpha},
    {"at scale 3 on a dark window", 3, {7, 3}, kFocused, QImage::Format_RGB32, true},
    {"clipped", 1, kReplyField, kFocused, QImage::Format_RGB32, false, true},
    {"clipped at scale 2", 2, kReplyField, kUsual, QImage::Format_RGB32, false, true},
    {"at scale 1.75, between pixels", 1.75, kReplyField, kFocused},
    {"at scale 1.75, on whole pixels", 1.75, {4, 8}, kFocused},
    {"at scale 1.5", 1.5, {2, 2}, kUsual, QImage::Format_RGB32, true},
    {"on ten bits a channel", 1, kReplyField, kFocused, QImage::Format_RGB30},
    {"on sixteen bits a pixel", 1, kReplyField, kFocused, QImage::Format_RGB16},
};

const QSize kField(100, 56);

QPalette PaletteOf(const Case& c) {
  QPalette palette =
      std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
  if (c.dark) {
    palette.setColor(QPalette::Window, QColor(40, 40, 40));
    palette.setColor(QPalette::Base, QColor(25, 25, 25));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
  }
  palette.setCurrentColorGroup(!(c.state & QStyle::State_Enabled) ? QPalette::Disabled
                               : (c.state & QStyle::State_Active) ? QPalette::Active
                                                                  : QPalette::Inactive);
  return palette;
}

QColor Behind(const Case& c) {
  return c.dark ? QColor(40, 40, 40) : QColor(239, 239, 239);
}

// The window's pixels after the style drew the field's panel on it. Under
// the field lies what is behind it, or else (`stale`) what an opaque field
// finds there: pixels nothing has painted since an earlier frame.
QImage Drawn(const QStyle& style, const Case& c, const QWidget* field, bool stale = false) {
  const QSize window = QSize(c.place.x() + kField.width() + 20, c.place.y() + kField.height() + 20);
  QImage image(window * c.scale, c.format);
  image.fill(Behind(c));
  if (stale) {  // every device pixel the field's rectangle touches
    const QRectF area(QPointF(c.place) * c.scale, QSizeF(kField) * c.scale);
    const QPoint first(int(std::floor(area.left())), int(std::floor(area.top())));
    const QPoint last(int(std::ceil(area.right())) - 1, int(std::ceil(area.bottom())) - 1);
    QPainter(&image).fillRect(QRect(first, last), Qt::magenta);
  }
  image.setDevicePixelRatio(c.scale);
  QPainter painter(&image);
  painter.translate(c.place);  // as the window's painting places the field
  if (c.clipped) painter.setClipRegion(QRegion(0, 0, 60, 30) + QRegion(30, 20, 70, 36));
  QStyleOptionFrame option;
  option.rect = QRect(QPoint(0, 0), kField);
  option.state = c.state;
  option.palette = PaletteOf(c);
  option.lineWidth = style.pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
  style.drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, field);
  return image;
}

// A field on a panel that fills its background, as the window's panel does.
struct FieldOnAPanel {
  explicit FieldOnAPanel(const QBrush& behind, bool fills = true) {
    panel.setAutoFillBackground(fills);
    panel.setBackgroundRole(QPalette::Button);
    Fill(behind);
    field = new QLineEdit(&panel);
    FieldFrameCache::Install(field);
  }
  FieldOnAPanel(const FieldOnAPanel&) = delete;  // the panel owns the field
  FieldOnAPanel& operator=(const FieldOnAPanel&) = delete;
  void Fill(const QBrush& behind) {
    QPalette colours = panel.palette();
    colours.setBrush(QPalette::Button, behind);
    panel.setPalette(colours);
  }
  bool Opaque() const { return field->testAttribute(Qt::WA_OpaquePaintEvent); }

  QWidget panel;
  QLineEdit* field;
};

// The copied panel has the drawn one's pixels in every case: drawn first
// (the image made), again (the image reused), and with one style through
// all the cases in turn, so that each change of case must renew the image.
// On a panel of one opaque colour the field paints that colour behind its
// rounded corners itself, as Qt then paints nothing beneath it: on stale
// pixels it gives what the panel and the field gave together, in the copied
// cases and in those the style draws.
TEST(FieldFrameCacheTest, GivesTheDrawnPixels) {
  const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
  ASSERT_NE(fusion, nullptr);
  QLineEdit field;
  FieldFrameCache throughAll(QStringLiteral("Fusion"));
  for (int round = 0; round < 2; ++round)
    for (const Case& c : kCases) {
      SCOPED_TRACE(testing::Message() << c.name << ", round " << round);
      const QImage drawn = Drawn(*fusion, c, &field);
      QImage window = drawn;
      window.fill(drawn.pixel(0, 0));
      EXPECT_NE(drawn, window) << "the panel is drawn";
      FieldFrameCache own(QStringLiteral("Fusion"));
      EXPECT_TRUE(SamePixels(drawn, Drawn(own, c, &field))) << "a new image";
      EXPECT_TRUE(SamePixels(drawn, Drawn(own, c, &field))) << "the same image again";
      EXPECT_TRUE(SamePixels(drawn, Drawn(throughAll, c, &field))) << "after the case before";
      if (c.clipped) continue;  // a clip leaves stale pixels stale
      const FieldOnAPanel opaque(Behind(c));
      ASSERT_TRUE(opaque.Opaque());
      EXPECT_FALSE(SamePixels(drawn, Drawn(*fusion, c, opaque.field, true))) << "stale pixels show";
      EXPECT_TRUE(SamePixels(drawn, Drawn(throughAll, c, opaque.field, true))) << "opaque";
    }
}

// The field counts as opaque only while its panel fills it with one opaque
// colour; it looks again when the palette changes.
TEST(FieldFrameCacheTest, TheFieldIsOpaqueOnlyOnAPanelOfOneOpaqueColour) {
  const struct {
    const char* name;
    bool fills;
    QBrush brush;
    bool opaque;
  } cases[] = {
      {"one opaque colour", true, QColor(239, 239, 239), true},
      {"a panel that does not fill", false, QColor(239, 239, 239), false},
      {"a translucent colour", true, QColor(239, 239, 239, 128), false},
      {"a gradient", true, QLinearGradient(0, 0, 100, 0), false},
      {"a pattern", true, QBrush(Qt::black, Qt::Dense4Pattern), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FieldOnAPanel field(QColor(Qt::gray), c.fills);
    EXPECT_EQ(field.Opaque(), c.fills) << "on a grey panel";
    field.Fill(c.brush);
    EXPECT_EQ(field.Opaque(), c.opaque) << "after the change";
  }
}

}  // namespace
}  // namespace pinwell::app
