// The error box keeps to its screen whatever the length of its message.
#include <gtest/gtest.h>

#include <string>

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/desktop/ErrorBox.h"

namespace pinwell::app {
namespace {

struct BoxCase {
  const char* name;
  int words;  // of "abcdefg "
  // Whether the message should overflow the scroll area, judged by its vertical scroll bar having
  // a maximum above zero.
  bool scrolls;
};

class ErrorBoxFit : public ::testing::TestWithParam<BoxCase> {};

TEST_P(ErrorBoxFit, StaysOnTheScreenWithItsWholeTextAndItsOkButton) {
  QString text;
  // Each word adds eight characters, so 3 words make 24 and 2000 words make the 16000 the second
  // case is named for.
  for (int i = 0; i < GetParam().words; ++i) text += QStringLiteral("abcdefg ");
  ErrorBox box(QStringLiteral("Error"), text, nullptr);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));

  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  // The whole window, frame included, must lie within the primary screen's available area; the
  // streamed size explains a failure.
  EXPECT_TRUE(available.contains(box.frameGeometry())) << box.width() << " x " << box.height();

  const QLabel* message = nullptr;
  // The message must stand whole and unshortened in a single label; if several labels match, the
  // last one found is kept.
  for (const QLabel* label : box.findChildren<QLabel*>())
    if (label->text() == text) message = label;
  ASSERT_NE(message, nullptr) << "the whole message stands in one label";
  EXPECT_TRUE(message->textInteractionFlags() & Qt::TextSelectableByMouse);

  const auto* scroll = box.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, GetParam().scrolls);

  const auto* buttons = box.findChild<QDialogButtonBox*>();
  ASSERT_NE(buttons, nullptr);
  ASSERT_EQ(buttons->buttons().size(), 1);
  const QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(ok->isDefault());
  // The OK button's rectangle, mapped into the box's coordinates, must lie inside the box, so a
  // long message never pushes the button out.
  EXPECT_TRUE(box.rect().contains(QRect(ok->mapTo(&box, QPoint(0, 0)), ok->size())));
}

// The lambda turns each case's name into the test's suffix.
INSTANTIATE_TEST_SUITE_P(Messages, ErrorBoxFit,
                         ::testing::Values(BoxCase{"Short", 3, false},
                                           BoxCase{"SixteenThousandBytes", 2000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pinwell::app
