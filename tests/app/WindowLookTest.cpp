// The window under the fonts and palettes its users choose: the stored sizes
// stay, the text keeps inside them, and every mark stands out from what lies
// behind it, the light look as it was.
#include <initializer_list>

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolTip>

#include "WindowFixture.h"
#include "app/paint/MarkColours.h"

namespace pinwell {
namespace {

using test::WindowTest;

const QString kCaption = QStringLiteral("соединить");

// Sets the application's font, as a desktop does, for one test, and puts the
// old one back. Windows already shown take it from the event queue.
class ApplicationFont {
 public:
  explicit ApplicationFont(qreal pointSize) : previous_(QApplication::font()) {
    QFont font = previous_;
    font.setPointSizeF(pointSize);
    QApplication::setFont(font);
    QCoreApplication::processEvents();
  }
  ~ApplicationFont() {
    QApplication::setFont(previous_);
    QCoreApplication::processEvents();
  }

 private:
  QFont previous_;
};

// Where the style lays out the button's caption.
QRect CaptionArea(const QPushButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = button->text();
  if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// Whether one line of text fits into box in the control's own font.
::testing::AssertionResult LineFits(const QWidget* control, const QString& text, QSize box) {
  const QFontMetrics metrics = control->fontMetrics();
  const int width = metrics.horizontalAdvance(text);
  if (width <= box.width() && metrics.height() <= box.height())
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "\"" << text.toStdString() << "\" takes " << width << " x " << metrics.height()
         << " in " << box.width() << " x " << box.height() << " at " << control->font().pointSizeF()
         << " pt";
}

// The controls of one window keep their stored sizes and show their texts
// whole, the button's caption at the largest size that fits.
void ExpectTextsFit(const TForm1& window) {
  const QPushButton* button = window.Button1;
  EXPECT_EQ(button->size(), QSize(80, 56));
  EXPECT_EQ(button->text(), kCaption);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(const_cast<QPushButton*>(button))
                ->text(QAccessible::Name),
            kCaption);
  const QRect area = CaptionArea(button);
  EXPECT_TRUE(LineFits(button, kCaption, area.size()));
  QFont larger = button->font();
  larger.setPointSizeF(larger.pointSizeF() + 0.5);
  EXPECT_GT(QFontMetrics(larger, button).horizontalAdvance(kCaption), area.width())
      << "the caption shrank more than it needs";

  for (const QLabel* label : {window.Label1, window.Label2}) {
    EXPECT_EQ(label->width(), 92);
    EXPECT_TRUE(LineFits(label, label->text(), label->contentsRect().size()));
  }
  EXPECT_EQ(window.Label1->font(), window.Label2->font()) << "the readout keeps one size";
  EXPECT_EQ(window.Label1->height(), 25);
  EXPECT_EQ(window.Label2->height(), 24);
}

TEST_F(WindowTest, LargeFontsFitTheStoredSizes) {
  for (qreal points : {12.0, 16.0, 20.0, 28.0}) {
    SCOPED_TRACE(testing::Message() << points << " pt");
    const ApplicationFont font(points);
    {
      SCOPED_TRACE("a shown window");
      ExpectTextsFit(*window_);
    }
    {
      SCOPED_TRACE("a window made with the font");
      TForm1 fresh;
      fresh.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&fresh));
      ExpectTextsFit(fresh);
    }
  }
  {
    SCOPED_TRACE("the window's own font");
    QFont font = window_->font();
    font.setPointSizeF(20);
    window_->setFont(font);
    ExpectTextsFit(*window_);
  }
  {
    SCOPED_TRACE("the button in another style, with a wider frame round its caption");
    QStyle* style = QStyleFactory::create(QStringLiteral("Windows"));
    ASSERT_NE(style, nullptr);
    style->setParent(window_.get());
    window_->Button1->setStyle(style);
    ExpectTextsFit(*window_);
  }
}

TEST_F(WindowTest, TheUsualFontIsLeftAsItIs) {
  const qreal usual = QApplication::font().pointSizeF();
  for (const QWidget* control :
       {static_cast<const QWidget*>(window_->Button1), static_cast<const QWidget*>(window_->Label1),
        static_cast<const QWidget*>(window_->Label2)})
    EXPECT_EQ(control->font().pointSizeF(), usual) << control->metaObject()->className();
  {
    const ApplicationFont large(20);
    EXPECT_LT(window_->Button1->font().pointSizeF(), 20);
  }
  EXPECT_EQ(window_->Button1->font().pointSizeF(), usual)
      << "back at the usual size, the caption takes it again";
}

// Hovering over a control asks for its tooltip.
QString ToolTipShownOver(QWidget* control) {
  QToolTip::hideText();  // after a short delay
  if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 5000)) {
    ADD_FAILURE() << "the last tooltip stays";
    return {};
  }
  const QPoint at = control->rect().center();
  QHelpEvent hover(QEvent::ToolTip, at, control->mapToGlobal(at));
  QApplication::sendEvent(control, &hover);
  return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// The controls have no hints: hovering shows no tooltip, not even over an
// edit field whose text is too wide for it, at a large font or the usual one.
TEST_F(WindowTest, NoControlShowsATooltip) {
  const qreal usual = QApplication::font().pointSizeF();
  const QString reply = QStringLiteral("0510.5 410.25");
  for (const qreal points : {qreal(16), usual}) {
    const ApplicationFont font(points);
    for (QLineEdit* field : {window_->Edit1, window_->Edit2})
      field->setText(reply + u' ' + reply + u' ' + reply);
    for (QWidget* control : std::initializer_list<QWidget*>{
             window_->Edit1, window_->Edit2, window_->Button1, window_->Label1, window_->Label2})
      EXPECT_EQ(ToolTipShownOver(control), QString())
          << points << " pt, over " << control->metaObject()->className() << " "
          << control->accessibleName().toStdString();
  }
  QToolTip::hideText();
}

// The weakest contrast between a mark's edge pixels and the pixels just
// outside it, in an image of the window at scale 1.
double WeakestEdgeContrast(const QImage& image, const QRect& mark) {
  double weakest = 21;
  const auto compare = [&](QPoint edge, QPoint outside) {
    weakest = std::min(weakest, app::ContrastRatio(image.pixel(edge), image.pixel(outside)));
  };
  for (int x = mark.left(); x <= mark.right(); ++x) {
    compare({x, mark.top()}, {x, mark.top() - 1});
    compare({x, mark.bottom()}, {x, mark.bottom() + 1});
  }
  for (int y = mark.top(); y <= mark.bottom(); ++y) {
    compare({mark.left(), y}, {mark.left() - 1, y});
    compare({mark.right(), y}, {mark.right() + 1, y});
  }
  return weakest;
}

TEST_F(WindowTest, EveryMarkStandsOutFromWhatIsBehindItInLightAndDarkPalettes) {
  const struct {
    const char* name;
    QPalette palette;
  } palettes[] = {
      {"the style's own", QApplication::style()->standardPalette()},
      {"dark", QPalette(QColor(34, 32, 32))},
      {"mid grey", QPalette(QColor(119, 119, 119))},
  };
  // The outline stands out from the window's surfaces. A mark on another
  // mark's fill meets that light grey: a black outline stands out from it,
  // a white one does not.
  const struct {
    const char* over;
    QRect bounds;
    bool onAFill;
  } marks[] = {
      {"the window, 1 x 1", {100, 100, 1, 1}, false},
      {"the window, 20 x 20", {200, 200, 20, 20}, false},
      {"the window, 50 x 50", {300, 100, 50, 50}, false},
      {"a larger mark's fill, 1 x 1", {320, 120, 1, 1}, true},
      {"a larger mark's fill, 20 x 20", {310, 125, 20, 20}, true},
      {"the reply field", {260, 495, 20, 20}, false},
      {"the empty panel", {450, 500, 1, 1}, false},
  };
  for (const auto& palette : palettes) {
    window_->setPalette(palette.palette);
    const bool blackOutline = app::MarkColoursFor(palette.palette).outline == qRgb(0, 0, 0);
    for (const auto& mark : marks)
      window_->Marks().Add({float(mark.bounds.x()), float(mark.bounds.y()),
                            float(mark.bounds.width()), float(mark.bounds.height())});
    window_->Marks().Settle();  // as the press that makes a mark does when it ends
    const QImage image = window_->grab().toImage();
    for (const auto& mark : marks) {
      if (mark.onAFill && !blackOutline) continue;
      EXPECT_GE(WeakestEdgeContrast(image, mark.bounds), 3.0)
          << palette.name << " palette, a mark over " << mark.over;
    }
    EXPECT_EQ(image.pixel(210, 210), qRgb(224, 224, 224)) << palette.name << " palette's fill";
  }
}

TEST_F(WindowTest, TheLightPaletteKeepsItsMarksAfterADarkOne) {
  window_->Marks().Add({10, 10, 20, 20});
  window_->Marks().Add({40, 10, 1, 1});
  window_->Marks().Add({121, 491, 50, 50});  // over the button
  window_->Marks().Settle();
  const QImage before = window_->grab().toImage();
  EXPECT_EQ(before.pixel(10, 10), qRgb(0, 0, 0));
  EXPECT_EQ(before.pixel(15, 15), qRgb(224, 224, 224));
  EXPECT_EQ(before.pixel(40, 10), qRgb(0, 0, 0));

  // The desktop turns dark and back, through the application's palette,
  // which shown windows take from the event queue.
  const QPalette light = QApplication::palette();
  QApplication::setPalette(QPalette(QColor(34, 32, 32)));
  QCoreApplication::processEvents();
  const QImage dark = window_->grab().toImage();
  QApplication::setPalette(light);
  QCoreApplication::processEvents();
  EXPECT_EQ(dark.pixel(40, 10), qRgb(255, 255, 255)) << "the marks are drawn anew";
  EXPECT_EQ(dark.pixel(10, 10), qRgb(255, 255, 255));
  EXPECT_EQ(dark.pixel(15, 15), qRgb(224, 224, 224)) << "only the outline changes";
  EXPECT_EQ(window_->grab().toImage(), before);
}

}  // namespace
}  // namespace pinwell
