#include "app/desktop/TextFit.h"

#include <cmath>
#include <functional>
#include <utility>
#include <vector>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

namespace pinwell::app {
namespace {

// Whether the text a control shows fits it, measured in a candidate font.
using Fits = std::function<bool(const QFontMetrics&)>;

// Sizes are tried in quarter points, or whole pixels for a font sized in
// pixels, down to this many steps.
constexpr int kSmallestSteps = 4;

// The largest font, no larger than natural, in which fits() holds: a binary
// search over the sizes, as a larger font never takes less room.
QFont LargestFitting(const QFont& natural, const QWidget& target, const Fits& fits) {
  const bool inPoints = natural.pointSizeF() > 0;
  const int stepsPerUnit = inPoints ? 4 : 1;
  const auto sized = [&](int steps) {
    QFont font = natural;
    if (inPoints)
      font.setPointSizeF(double(steps) / stepsPerUnit);
    else
      font.setPixelSize(steps);
    return font;
  };
  const auto fitsAt = [&](const QFont& font) {
    return fits(QFontMetrics(QFont(font, &target)));
  };
  if (fitsAt(natural)) return natural;
  const double size = inPoints ? natural.pointSizeF() : natural.pixelSize();
  int low = kSmallestSteps;  // taken even when it does not fit: there is nothing smaller
  int high = int(std::floor(size * stepsPerUnit));
  if (high <= low) return sized(low);
  while (high - low > 1) {  // low fits (or is the smallest), high does not
    const int middle = low + (high - low) / 2;
    (fitsAt(sized(middle)) ? low : high) = middle;
  }
  return sized(low);
}

// Holds the target's font at the largest fitting size of what it inherits,
// and fits it anew when that changes: a font set on an ancestor, or the
// application's, reaches the target's parent first; a new style lays the text
// out anew. Owned by the target.
class FontFitter : public QObject {
 public:
  FontFitter(QWidget* target, Fits fits)
      : QObject(target), target_(target), fits_(std::move(fits)) {
    target->installEventFilter(this);
    if (QWidget* parent = target->parentWidget()) parent->installEventFilter(this);
    Refit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if ((watched == target_ && event->type() == QEvent::StyleChange) ||
        (watched == target_->parentWidget() && event->type() == QEvent::FontChange))
      Refit();
    return false;
  }

 private:
  void Refit() {
    // A size set earlier would hide what the target inherits now.
    target_->setFont(QFont());
    const QFont natural = target_->font();
    const QFont fitted = LargestFitting(natural, *target_, fits_);
    if (fitted == natural) return;
    QFont sizeOnly;  // family, weight and the rest still follow the parent
    if (fitted.pointSizeF() > 0)
      sizeOnly.setPointSizeF(fitted.pointSizeF());
    else
      sizeOnly.setPixelSize(fitted.pixelSize());
    target_->setFont(sizeOnly);
  }

  QWidget* target_;
  Fits fits_;
};

bool LineFits(const QFontMetrics& metrics, const QString& text, QSize box) {
  return metrics.height() <= box.height() && metrics.horizontalAdvance(text) <= box.width();
}

// Where the style lays out the button's caption.
QRect CaptionArea(const QPushButton& button) {
  QStyleOptionButton option;
  option.initFrom(&button);
  option.text = button.text();
  if (button.autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
  if (button.isDefault()) option.features |= QStyleOptionButton::DefaultButton;
  if (button.isFlat()) option.features |= QStyleOptionButton::Flat;
  return button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
}

}  // namespace

void FitCaption(QPushButton* button) {
  new FontFitter(button, [button](const QFontMetrics& metrics) {
    return LineFits(metrics, button->text(), CaptionArea(*button).size());
  });
}

void FitLabels(QWidget* container, std::initializer_list<QLabel*> labels) {
  new FontFitter(container,
                 [container, labels = std::vector<QLabel*>(labels)](const QFontMetrics& metrics) {
                   for (const QLabel* label : labels)
                     if (!LineFits(metrics, label->text(),
                                   QSize(container->contentsRect().width(), label->height())))
                       return false;
                   return true;
                 });
}

}  // namespace pinwell::app
