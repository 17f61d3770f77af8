// The window's layout, focus, pointer routing and readout, headless. A press
// that reaches the window's own area runs the press handler, which fails with
// "Not connected." here (no connection is ever made): that failure is how
// these tests see that the handler ran.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointingDevice>
#include <QPushButton>

#include "WindowFixture.h"
#include "app/x11/WindowSystem.h"

namespace pinwell {
namespace {

using test::kConnectButton;
using test::WindowTest;

// Each run of the own-area press handler adds one of these to errors_, so the tests count handler
// runs by counting entries: a double click on the own area expects two.
const QString kNotConnected = QStringLiteral("Not connected.");
// The connect handler's failure. The fixture empties Edit1, so this entry marks a click of
// Button1, as opposed to a press on the own area.
const QString kHostRequired = QStringLiteral("A Host is required.");

// A control's rectangle in the window's coordinates: its origin mapped up through its parents,
// plus its own size. This lets nested controls be checked against the whole window's numbers.
QRect InWindow(const QWidget* control, const QWidget* window) {
  return QRect(control->mapTo(window, QPoint(0, 0)), control->size());
}

// Window, texts and layout as stored, with the window at its initial size and no input given.
TEST_F(WindowTest, HasTheStoredCaptionSizeAndLayout) {
  EXPECT_EQ(window_->windowTitle(), QStringLiteral("Client"));
  // The panel is 56 high and its top is at 491, and 491 + 56 = 547, so it fills the bottom of the
  // window.
  EXPECT_EQ(window_->size(), QSize(599, 547));
  EXPECT_EQ(window_->Button1->text(), QStringLiteral("соединить"));
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("Label1"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("Label2"));
  EXPECT_TRUE(window_->Edit2->text().isEmpty());

  const struct {
    const char* name;
    const QWidget* control;
    QRect bounds;
  } layout[] = {
      {"Panel1", window_->Panel1, {0, 491, 599, 56}},
      {"Edit1", window_->Edit1, {0, 491, 121, 56}},
      {"Button1", window_->Button1, {121, 491, 80, 56}},
      {"Edit2", window_->Edit2, {201, 491, 100, 56}},
      {"Panel2", window_->Panel2, {301, 491, 92, 56}},
      {"Label1", window_->Label1, {301, 491, 92, 25}},
      {"Label2", window_->Label2, {301, 516, 92, 24}},
  };
  // The bottom row runs edge to edge: 0 + 121 = 121, 121 + 80 = 201 and 201 + 100 = 301. The
  // labels stack inside Panel2's span: 491 + 25 = 516, and 516 + 24 = 540, which leaves 7 rows
  // below them.
  for (const auto& row : layout)
    EXPECT_EQ(InWindow(row.control, window_.get()), row.bounds) << row.name;
}

// A separate window is used because the fixture clears window_'s Edit1. toInt sets ok to false on
// an empty or non-numeric field, so "10..0.1" fails even though it splits into four parts.
TEST_F(WindowTest, DefaultHostIsADottedAddress) {
  TForm1 fresh;
  const QStringList fields = fresh.Edit1->text().split(u'.');
  ASSERT_EQ(fields.size(), 4);
  for (const QString& field : fields) {
    bool ok = false;
    const int value = field.toInt(&ok);
    EXPECT_TRUE(ok && value >= 0 && value <= 255) << field.toStdString();
  }
}

TEST_F(WindowTest, EnlargingKeepsThePanelAlongTheBottom) {
  // The panel follows the bottom edge: 700 - 56 = 644. It takes the new width, 800, while Edit1
  // keeps its width of 121. qWait(0) lets the resize and layout events run first.
  window_->resize(800, 700);
  QTest::qWait(0);
  EXPECT_EQ(InWindow(window_->Panel1, window_.get()), QRect(0, 644, 800, 56));
  EXPECT_EQ(InWindow(window_->Edit1, window_.get()), QRect(0, 644, 121, 56));
  // (700, 643) is the row just above the moved panel, so it is own area and the press handler
  // runs.
  Press({700, 643});
  EXPECT_EQ(errors_, QStringList{kNotConnected});
}

// The frame is sizeable with no limits of the window's own: made smaller than
// its controls, the window clips them.
TEST_F(WindowTest, HasNoMinimumOrMaximumSizeOfItsOwn) {
  // Checks both the widget and its native window. A minimum of 0 x 0 and a maximum of
  // QWIDGETSIZE_MAX mean no limit is set.
  for (const QSize limit : {window_->minimumSize(), Handle()->minimumSize()})
    EXPECT_EQ(limit, QSize(0, 0));
  for (const QSize limit : {window_->maximumSize(), Handle()->maximumSize()})
    EXPECT_EQ(limit, QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
  window_->resize(200, 100);
  QTest::qWait(0);
  EXPECT_EQ(window_->size(), QSize(200, 100));
  // At a height of 100 the panel's top is 100 - 56 = 44. Edit2 keeps x = 201 and so lies wholly
  // outside a window 200 wide.
  EXPECT_EQ(InWindow(window_->Panel1, window_.get()), QRect(0, 44, 200, 56));
  EXPECT_EQ(InWindow(window_->Edit2, window_.get()), QRect(201, 44, 100, 56));  // clipped
  // This is smaller than the panel's 56 rows, yet the window still takes the size.
  window_->resize(50, 10);
  QTest::qWait(0);
  EXPECT_EQ(window_->size(), QSize(50, 10));
}

TEST_F(WindowTest, NoControlHasFocusAtStartAndTabCyclesTheFields) {
  // Without an active window, keyboard focus is not given offscreen.
  QApplication::setActiveWindow(window_.get());
  const auto focused = [] {
    return QApplication::focusWidget();
  };
  // At start nothing, or at most the window itself, may hold focus.
  EXPECT_TRUE(focused() == nullptr || focused() == window_.get());

  // The tab chain is Edit1, then Button1, then Edit2, and it wraps back to Edit1. The labels and
  // panels are not in it.
  const QWidget* forward[] = {window_->Edit1, window_->Button1, window_->Edit2, window_->Edit1};
  for (const QWidget* expected : forward) {
    // Before the first Tab nothing has focus, so the key goes to the window.
    QTest::keyClick(focused() ? focused() : window_.get(), Qt::Key_Tab);
    EXPECT_EQ(focused(), expected);
  }
  // Backtab from Edit1 goes back across the wrap to Edit2.
  QTest::keyClick(focused(), Qt::Key_Backtab);
  EXPECT_EQ(focused(), window_->Edit2);
}

TEST_F(WindowTest, AnOrdinaryPressOrMoveAsksTheWindowSystemNothing) {
  // Nothing waited: each event's own position is the pointer's.
  const int before = app::QueryPointerCalls();
  Move({100, 100});
  Press({100, 100});
  Press(kConnectButton);
  Move({120, 130});
  EXPECT_EQ(app::QueryPointerCalls(), before);
  // The own-area press gives kNotConnected and the button press gives kHostRequired, in that
  // order. The last move leaves 120 in the readout.
  EXPECT_EQ(errors_, (QStringList{kNotConnected, kHostRequired}));
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("120"));
}

// One press point: `where` names the test instance, `at` is in window coordinates, and
// reachesHandler says whether one kNotConnected is expected.
struct PressCase {
  const char* where;
  QPoint at;
  bool reachesHandler;
};

class WindowRouting : public WindowTest, public ::testing::WithParamInterface<PressCase> {};

// At most one entry may appear, since only the own-area handler or nothing should run. The joined
// list shows any extra entry.
TEST_P(WindowRouting, PressReachesTheHandlerOnlyOnTheOwnArea) {
  Press(GetParam().at);
  EXPECT_EQ(errors_.size(), GetParam().reachesHandler ? 1 : 0) << errors_.join(u'|').toStdString();
  if (GetParam().reachesHandler) {
    EXPECT_EQ(errors_.value(0), kNotConnected);
  }
}

// The own area is rows 0 to 490 and columns 0 to 598 of the 599-wide window. Row 491, the panel's
// top edge, already belongs to the panel. (160, 487) is own area even though the button starts 4
// rows lower.
INSTANTIATE_TEST_SUITE_P(Points, WindowRouting,
                         ::testing::Values(PressCase{"top left corner", {0, 0}, true},
                                           PressCase{"last own row", {300, 490}, true},
                                           PressCase{"right edge", {598, 200}, true},
                                           PressCase{"just above the button", {160, 487}, true},
                                           PressCase{"panel's top edge", {300, 491}, false},
                                           PressCase{"host field", {60, 520}, false},
                                           PressCase{"reply field", {250, 520}, false},
                                           PressCase{"Label1", {340, 500}, false},
                                           PressCase{"Label2", {340, 530}, false},
                                           PressCase{"below the labels", {340, 544}, false},
                                           PressCase{"empty panel part", {500, 520}, false}),
                         [](const auto& info) {
                           // gtest parameter names may hold only letters, digits and underscores,
                           // so "panel's top edge" becomes "panel_s_top_edge". The cast to
                           // unsigned char keeps isalnum's argument in range for non-ASCII bytes.
                           std::string name = info.param.where;
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

// Right and middle presses each give one kNotConnected.
TEST_F(WindowTest, RightAndMiddlePressesRunTheHandlerLikeTheLeft) {
  Press({100, 100}, Qt::RightButton);
  Press({100, 100}, Qt::MiddleButton);
  Press({100, 100}, Qt::BackButton);  // a side button is no press
  // The back button adds nothing, so two entries are expected, not three.
  EXPECT_EQ(errors_, (QStringList{kNotConnected, kNotConnected}));
}

TEST_F(WindowTest, DoubleClickOnTheOwnAreaRunsTheHandlerTwice) {
  // Both presses of the double click run the handler, so two entries appear.
  QTest::mouseDClick(Handle(), Qt::LeftButton, {}, {100, 100});
  EXPECT_EQ(errors_, (QStringList{kNotConnected, kNotConnected}));
}

TEST_F(WindowTest, ButtonClicksRunTheConnectHandler) {
  Press(kConnectButton);
  EXPECT_EQ(errors_, QStringList{kHostRequired});
  // Cleared between parts so that each expectation sees only its own clicks.
  errors_.clear();
  QTest::mouseDClick(Handle(), Qt::LeftButton, {}, kConnectButton);
  EXPECT_EQ(errors_, (QStringList{kHostRequired, kHostRequired}));
  errors_.clear();
  // a right click does nothing, the second press of a right double click clicks
  QTest::mouseDClick(Handle(), Qt::RightButton, {}, kConnectButton);
  EXPECT_EQ(errors_, QStringList{kHostRequired});
  errors_.clear();
  // Return and Space click the button only while it holds focus. They give one entry each.
  window_->Button1->setFocus();
  QTest::keyClick(window_->Button1, Qt::Key_Return);
  QTest::keyClick(window_->Button1, Qt::Key_Space);
  EXPECT_EQ(errors_, (QStringList{kHostRequired, kHostRequired}));
}

// A window made while a touch screen is attached: the connect button reaches
// 6 units further on every side. The device goes again before the next test.
class TouchScreenWindow : public WindowTest {
 protected:
  // The device must exist before the base SetUp makes the window, because the window's size for
  // touch depends on a touch screen being attached when it is made.
  void SetUp() override {
    touchScreen_ = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    WindowTest::SetUp();
  }
  void TearDown() override {
    // The window goes before the device it was made with.
    WindowTest::TearDown();
    delete touchScreen_;
  }

  // Owned by this fixture and deleted in TearDown.
  QPointingDevice* touchScreen_ = nullptr;
};

TEST_F(WindowTest, MarksTakePressesInsideThemEdgesIncluded) {
  // Mark rectangles are x, y, width, height.
  window_->Marks().Add({10, 10, 20, 20});
  window_->Marks().Add({121, 491, 50, 50});  // over part of the connect button
  // Presses on marks, edges included, run neither handler. (30, 30) is taken by the 20 x 20 mark
  // at 10, so its hit area spans x and y from 10 through 30. (171, 541) likewise lies on the
  // second mark.
  for (QPoint inside :
       {QPoint(10, 10), QPoint(30, 30), QPoint(20, 10), QPoint(130, 500), QPoint(171, 541)})
    Press(inside);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();

  // One column past the first mark is own area again.
  Press({31, 30});
  Press({190, 520});  // the uncovered part of the button still clicks
  EXPECT_EQ(errors_, (QStringList{kNotConnected, kHostRequired}));
}

TEST_F(WindowTest, MarksAreDrawnInFrontOfThePanelAndOfEarlierMarks) {
  // Each mark is drawn as a black outline around a light grey fill.
  window_->Marks().Add({10, 10, 20, 20});
  window_->Marks().Add({121, 491, 50, 50});  // over the connect button
  window_->Marks().Add({20, 20, 1, 1});      // over the first mark
  // Settle is called before grabbing, as the press that makes a mark does when it ends.
  window_->Marks().Settle();
  window_->update();
  const QImage image = window_->grab().toImage();
  const QRgb black = qRgb(0, 0, 0);
  const QRgb grey = qRgb(224, 224, 224);
  const struct {
    QPoint at;
    QRgb colour;
  } pixels[] = {
      {{10, 10}, black},   {{29, 29}, black},   {{15, 15}, grey},  // outline inside the bounds
      {{20, 20}, black},                                           // the newer 1 x 1 mark on top
      {{121, 491}, black}, {{170, 540}, black}, {{140, 520}, grey},
  };
  for (const auto& pixel : pixels)
    EXPECT_EQ(QColor(image.pixel(pixel.at)).name(), QColor(pixel.colour).name())
        << pixel.at.x() << "," << pixel.at.y();
  // Drawn, the first mark ends before (30, 30).
  EXPECT_NE(QColor(image.pixel(30, 30)).name(), QColor(black).name()) << "just outside the mark";
}

// The readout shows pointer coordinates only while the pointer is over the own area. A leave shows
// -1 in both labels.
TEST_F(WindowTest, ReadoutFollowsThePointerOverTheOwnAreaOnly) {
  Move({123, 45});
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("123"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("45"));

  Move({60, 520});  // over the panel: the labels keep what they show
  window_->Marks().Add({200, 200, 50, 50});
  Move({210, 210});  // over a mark
  // Neither the panel move nor the move over the mark changed the readout.
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("123"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("45"));

  Leave();
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("-1"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("-1"));
}

TEST_F(WindowTest, LeavingOverAMarkKeepsTheReadout) {
  // The mark spans -5 to 15 across and -7 to 13 down. The test expects the leave to count as a
  // move to (-1, -1), which falls on this mark, and moves over marks keep the readout, so 300
  // stays.
  window_->Marks().Add({-5, -7, 20, 20});  // covers (-1, -1)
  Move({300, 300});
  Leave();
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("300"));
}

// A modal box over the window must not reset the readout. Only a real leave afterwards does.
TEST_F(WindowTest, ModalBoxOverTheWindowIsNoLeaving) {
  Move({300, 300});
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QStringLiteral("shown"),
                  QMessageBox::Ok, window_.get());
  box.setWindowModality(Qt::ApplicationModal);
  box.show();  // Qt sends the blocked window a leave of its own
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("300"));
  box.close();
  Leave();
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("-1"));
}

// A press on the button holds the pointer. The moves over the own area leave the readout at its
// initial text. Releasing off the button does not click it.
TEST_F(WindowTest, ButtonKeepsThePointerUntilReleased) {
  QTest::mousePress(Handle(), Qt::LeftButton, {}, kConnectButton);
  QTest::mouseMove(Handle(), {100, 100});
  QTest::mouseMove(Handle(), {110, 120});
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("Label1"));
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {110, 120});
  EXPECT_TRUE(errors_.isEmpty()) << "releasing outside the button must not click it";

  // Once released, moves update the readout again.
  Move({111, 121});
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("111"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("121"));
}

// A failed handler leaves the window working. The 1 x 1 mark at (1, 1) is far from (50, 60), so
// the second press still runs the handler and only one mark exists.
TEST_F(WindowTest, WindowStaysUsableAfterAFailure) {
  Press({100, 100});
  window_->Marks().Add({1, 1, 1, 1});
  Move({50, 60});
  Press({50, 60});
  EXPECT_EQ(errors_, (QStringList{kNotConnected, kNotConnected}));
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("50"));
  EXPECT_EQ(window_->Marks().Size(), 1u);
}

TEST_F(WindowTest, EnterAndSpaceClickOnlyWithoutModifiersAndSpaceAtItsPress) {
  window_->Button1->setFocus();
  // Nine key and modifier pairs, none of which may click.
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
    for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier})
      QTest::keyClick(window_->Button1, key, held);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();

  // Space clicks when pressed. keyPress and keyRelease are sent apart so the release can be
  // checked on its own.
  QTest::keyPress(window_->Button1, Qt::Key_Space);
  EXPECT_EQ(errors_, QStringList{kHostRequired}) << "Space clicks when pressed";
  QTest::keyRelease(window_->Button1, Qt::Key_Space);
  EXPECT_EQ(errors_, QStringList{kHostRequired}) << "and not again at its release";
  QTest::keyClick(window_->Button1, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(errors_, (QStringList{kHostRequired, kHostRequired}))
      << "the keypad's Enter clicks too";
}

TEST_F(WindowTest, SharedEdgeBelongsToTheLaterControlWhichHoldsNoCapture) {
  // x = 201 is Button1's right edge and Edit2's left edge; Edit2 was added
  // later and is asked first.
  QApplication::setActiveWindow(window_.get());
  // The press on the shared edge goes to Edit2, which takes focus. Because Edit2 holds no capture,
  // the following move over the own area updates the readout.
  QTest::mousePress(Handle(), Qt::LeftButton, {}, {201, 519});
  EXPECT_EQ(QApplication::focusWidget(), window_->Edit2);
  QTest::mouseMove(Handle(), {250, 100});
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("250"));
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {250, 100});
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
}

// A press on the own area runs the handler once. While the button is held, the readout follows the
// pointer out (x 900 is past the width of 599) and back in. The release runs nothing more.
TEST_F(WindowTest, DraggingOutOfTheWindowShowsMinusOneAtOnce) {
  QTest::mousePress(Handle(), Qt::LeftButton, {}, {100, 100});  // fails: not connected
  QTest::mouseMove(Handle(), {300, 200});
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("300"));
  QTest::mouseMove(Handle(), {900, 100});  // outside, with the button still held
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("-1"));
  EXPECT_EQ(window_->Label2->text(), QStringLiteral("-1"));
  QTest::mouseMove(Handle(), {310, 210});  // and back in
  EXPECT_EQ(window_->Label1->text(), QStringLiteral("310"));
  QTest::mouseRelease(Handle(), Qt::LeftButton, {}, {310, 210});
  EXPECT_EQ(errors_, QStringList{kNotConnected});
}

// A press held on a control, followed through moves, joining presses and
// releases: which handlers run (seen by their failures) and whether the
// readout followed the pointer.
struct PointerStep {
  // kMove has no button of its own; press and release use `button`, which defaults to the left.
  enum Kind { kPress, kMove, kRelease } kind;
  QPoint at;
  Qt::MouseButton button = Qt::LeftButton;
};

struct PointerSequence {
  const char* name;
  std::vector<PointerStep> steps;
  // Handler failures in the order they occur.
  QStringList errors;
  // "Label1" means the readout never changed from the text the window was made with.
  QString readoutX;  // Label1 after the last step
};

// The sequences, with the button pressed at `button`.
std::vector<PointerSequence> HeldPressSequences(QPoint button) {
  using S = PointerStep;
  // Two own-area points. A final move to `elsewhere` shows whether the readout was free again
  // after the release, as "120" in the second sequence shows.
  const QPoint own(100, 100);
  const QPoint elsewhere(120, 130);
  // Every sequence releases each button it pressed, so no capture carries over into the next
  // window.
  return {
      {"click on the button",
       {{S::kPress, button}, {S::kRelease, button}},
       {kHostRequired},
       "Label1"},
      {"the button's capture holds the readout until the release",
       {{S::kPress, button}, {S::kMove, own}, {S::kRelease, own}, {S::kMove, elsewhere}},
       {},
       "120"},
      {"dragged off the button and back, it still clicks",
       {{S::kPress, button}, {S::kMove, own}, {S::kMove, button}, {S::kRelease, button}},
       {kHostRequired},
       "Label1"},
      {"a press joining the button's own runs the handler on the own area",
       {{S::kPress, button},
        {S::kMove, own},
        {S::kPress, own, Qt::RightButton},
        {S::kRelease, own, Qt::RightButton},
        {S::kMove, button},
        {S::kRelease, button}},
       {kNotConnected, kHostRequired},
       "Label1"},
      {"any release ends the capture, the left one still clicks over the button",
       {{S::kPress, button},
        {S::kPress, button, Qt::RightButton},
        {S::kRelease, button, Qt::RightButton},
        {S::kMove, elsewhere},
        {S::kMove, button},
        {S::kRelease, button}},
       {kHostRequired},
       "120"},
      {"a right click on the button does not click it",
       {{S::kPress, button, Qt::RightButton}, {S::kRelease, button, Qt::RightButton}},
       {},
       "Label1"},
      {"pressed on the own area, released on the button",
       {{S::kMove, own}, {S::kPress, own}, {S::kMove, button}, {S::kRelease, button}},
       {kNotConnected},
       "100"},
      {"the next click after one released off the button",
       {{S::kPress, button},
        {S::kMove, own},
        {S::kRelease, own},
        {S::kPress, button},
        {S::kRelease, button}},
       {kHostRequired},
       "Label1"},
      {"the capture holds the readout off the button, whose release there clicks nothing",
       {{S::kPress, button}, {S::kMove, own}, {S::kRelease, own}},
       {},
       "Label1"},
      {"after the capture, other buttons' presses and releases leave the press to the button",
       {{S::kPress, button},
        {S::kPress, button, Qt::RightButton},
        {S::kRelease, button, Qt::RightButton},
        {S::kPress, own, Qt::MiddleButton},
        {S::kRelease, own, Qt::MiddleButton},
        {S::kPress, button, Qt::MiddleButton},
        {S::kRelease, button, Qt::MiddleButton},
        {S::kRelease, button}},
       {kNotConnected, kHostRequired},
       "100"},
  };
}

// Plays the sequence on a fresh window; `errors` and `readoutX` are what its
// handlers' failures and its readout show.
void PlayAndCheck(const PointerSequence& sequence, QWindow* window, const QStringList& errors,
                  const QLabel& readoutX) {
  SCOPED_TRACE(sequence.name);
  // Tracks pressed buttons to check that the sequence releases them all.
  Qt::MouseButtons held;
  for (const PointerStep& step : sequence.steps) {
    switch (step.kind) {
      case PointerStep::kPress:
        QTest::mousePress(window, step.button, {}, step.at);
        held |= step.button;
        break;
      case PointerStep::kMove:
        QTest::mouseMove(window, step.at);
        break;
      case PointerStep::kRelease:
        QTest::mouseRelease(window, step.button, {}, step.at);
        held &= ~step.button;
        break;
    }
  }
  EXPECT_EQ(held, Qt::NoButton) << "a sequence ends with every button released";
  // The joined list shows the actual calls when they differ.
  EXPECT_EQ(errors, sequence.errors) << errors.join(u'|').toStdString();
  EXPECT_EQ(readoutX.text(), sequence.readoutX);
}

TEST_F(WindowTest, HeldPressesGiveTheirHandlerCallsAndReadout) {
  for (const PointerSequence& sequence : HeldPressSequences(kConnectButton)) {
    // Each sequence gets a fresh window, since capture and readout state would carry over between
    // sequences. errors_ is cleared by hand because the sink only appends. The window made by the
    // last SetUp is torn down after the test as usual.
    TearDown();
    errors_.clear();
    SetUp();
    PlayAndCheck(sequence, Handle(), errors_, *window_->Label1);
  }
}

// Normally the button spans x 121 to 200 and y 491 to 546. Widened by 6, it starts at x 115 and y
// 485. So (161, 485) clicks while (161, 484), 7 rows above, is own area, and (114, 519), 7 columns
// left, stays with the host field.
TEST_F(TouchScreenWindow, ButtonReachesSixUnitsFurtherAndThereClicks) {
  const struct {
    QPoint at;
    QString error;
  } presses[] = {
      {{118, 519}, kHostRequired},  // over the host field's right edge
      {{161, 485}, kHostRequired},  // above the panel
      {{115, 485}, kHostRequired},  // the widened corner
      {{114, 519}, {}},             // the host field
      {{161, 484}, kNotConnected},  // the own area
      {{205, 519}, {}},             // the reply field, asked before the button
  };
  for (const auto& press : presses) {
    errors_.clear();
    Press(press.at);
    EXPECT_EQ(errors_, press.error.isEmpty() ? QStringList() : QStringList{press.error})
        << press.at.x() << "," << press.at.y();
  }
  errors_.clear();
  // (160, 487) is inside the widened reach. As on the button itself, the right double click clicks
  // once.
  QTest::mouseDClick(Handle(), Qt::RightButton, {}, {160, 487});
  EXPECT_EQ(errors_, QStringList{kHostRequired}) << "a right double click there clicks once";
}

// Where Qt would hand a press to the host field, the widened button takes
// it from the router, and the router hands it every event of the press:
// the same sequences give the same handler calls and readout.
TEST_F(TouchScreenWindow, HeldPressesRedirectedToTheButtonGiveTheSameCallsAndReadout) {
  // (118, 519) lies on the host field but within the button's reach, so the same sequences must
  // give the results listed for a press on the button itself.
  for (const PointerSequence& sequence : HeldPressSequences({118, 519})) {
    TearDown();
    errors_.clear();
    SetUp();
    PlayAndCheck(sequence, Handle(), errors_, *window_->Label1);
  }
}

}  // namespace
}  // namespace pinwell
