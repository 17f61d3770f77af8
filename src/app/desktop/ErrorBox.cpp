#include "app/desktop/ErrorBox.h"

#include <algorithm>

#include <QAccessible>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

#include "app/desktop/AccessibleRole.h"

namespace pinwell::app {
namespace {

// The width a message box wraps its text at, as Qt's own box does: half the
// screen, at most 500 units.
int WrapWidth(const QRect& available) {
  return std::min(available.width() / 2, 500);
}

// Room the window manager's title bar and frame take around the box; read
// from the owner where it is decorated, else a generous guess.
int DecorationHeight(const QWidget* owner) {
  if (owner != nullptr && owner->isVisible()) {
    const int decoration = owner->frameGeometry().height() - owner->geometry().height();
    if (decoration > 0) return decoration;
  }
  return 64;
}

}  // namespace

ErrorBox::ErrorBox(const QString& title, const QString& text, QWidget* owner) : QDialog(owner) {
  setWindowTitle(title);
  // A title and a close button, as the desktop's message boxes have: no
  // minimizing or maximizing a box of fixed size.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint);
  SetAccessibleRole(this, QAccessible::AlertMessage);

  auto* icon = new QLabel(this);
  const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon->setPixmap(
      style()->standardIcon(QStyle::SP_MessageBoxCritical, nullptr, this).pixmap(iconSize));
  icon->setAlignment(Qt::AlignTop);

  auto* message = new QLabel(text);
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  message->setTextInteractionFlags(Qt::TextSelectableByMouse);
  message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  auto* scroll = new QScrollArea(this);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(message);
  scroll->viewport()->setAutoFillBackground(false);
  message->setAutoFillBackground(false);

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

  auto* layout = new QGridLayout(this);
  layout->addWidget(icon, 0, 0, Qt::AlignTop);
  layout->addWidget(scroll, 0, 1);
  layout->addWidget(buttons, 1, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // The text takes its natural width up to the wrap width and its wrapped
  // height up to what the screen leaves free; beyond that it scrolls.
  const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  const QRect available = screen->availableGeometry();
  const int textWidth = std::min(message->sizeHint().width(), WrapWidth(available));
  message->setFixedWidth(textWidth);  // the wrapped height then follows from it
  const int textHeight = message->heightForWidth(textWidth);
  const int others = buttons->sizeHint().height() + layout->spacing() +
                     layout->contentsMargins().top() + layout->contentsMargins().bottom();
  const int room = available.height() - DecorationHeight(owner) - others;
  if (textHeight > room) {
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    scroll->setFixedSize(textWidth + bar, std::max(room, iconSize));
  } else {
    scroll->setFixedSize(textWidth, std::max(textHeight, 1));
  }
  ok->setFocus();
}

void ErrorBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // As the standard box does: a screen reader announces the message.
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

}  // namespace pinwell::app
