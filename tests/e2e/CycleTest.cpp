// The click-to-mark cycle end to end: the real window (offscreen) connected
// over loopback to a scripted peer.
#define QTEST_QPA_MOUSE_HANDLING
#include <string>

#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>

#include "FakeServer.h"
#include "WindowFixture.h"
#include "text/NumberText.h"

namespace pinwell {
namespace {

using test::FakeServer;
using test::kConnectButton;
using test::WindowTest;

class CycleTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    server_.Accept();
    ConnectTo(server_.Port());
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
    ASSERT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
  }

  marks::Mark NewestMark() const {
    EXPECT_TRUE(E.has_value());
    return E ? E->Bounds() : marks::Mark{};
  }

  FakeServer server_;
};

TEST_F(CycleTest, ConnectSendsNothingAndAPressSendsItsPositionAsOneLine) {
  EXPECT_TRUE(server_.Received().empty());
  PressAnswered(server_, {100, 200}, "1100 200\r\n");
  EXPECT_EQ(server_.Received(), "100 200\r\n");
  EXPECT_EQ(server_.ReceivedChunks().size(), 1u) << "a request leaves in one send";
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("1100 200"));
  const marks::Mark m = NewestMark();
  EXPECT_EQ(m.x, 100);
  EXPECT_EQ(m.y, 200);
  EXPECT_EQ(m.width, 20);
  EXPECT_EQ(m.height, 20);
  EXPECT_EQ(s, yR);
  EXPECT_TRUE(errors_.isEmpty());
}

TEST_F(CycleTest, EveryPointerButtonSendsTheSameRequest) {
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    server_.ReplyToLines(1, [](const std::string&) { return "x0 0\n"; });
    Press({7, 490}, button);
    ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  }
  EXPECT_EQ(server_.Received(), "7 490\r\n7 490\r\n7 490\r\n");
}

struct CutCase {
  const char* reply;  // without its line end
  const char* p;
  const char* xR;
  const char* yR;
  marks::Mark mark;
  const char* error;  // empty: none
};

class Cutting : public CycleTest, public ::testing::WithParamInterface<CutCase> {};

TEST_P(Cutting, ReplyIsCutIntoFlagAndFieldsAndPlacesTheMark) {
  const CutCase& c = GetParam();
  PressAnswered(server_, {1, 1}, std::string(c.reply) + "\r\n");
  EXPECT_EQ(window_->Edit2->text(), QString::fromUtf8(c.reply));
  EXPECT_EQ(QString::fromStdU16String(p), QString::fromUtf8(c.p));
  EXPECT_EQ(QString::fromStdU16String(xR), QString::fromUtf8(c.xR));
  EXPECT_EQ(QString::fromStdU16String(yR), QString::fromUtf8(c.yR));
  ASSERT_EQ(window_->Marks().Size(), 1u);
  const marks::Mark m = NewestMark();
  EXPECT_EQ(m.x, c.mark.x);
  EXPECT_EQ(m.y, c.mark.y);
  EXPECT_EQ(m.width, c.mark.width);
  EXPECT_EQ(m.height, c.mark.height);
  EXPECT_EQ(errors_, *c.error ? QStringList{QString::fromUtf8(c.error)} : QStringList{});
}

// The cut itself is the line protocol's, checked there against the full
// table; these rows follow a reply through the window: a flag that sizes the
// mark, and a bad field that stops the mark where it got to.
INSTANTIATE_TEST_SUITE_P(
    Replies, Cutting,
    ::testing::Values(CutCase{"0100.5 7", "0", "100.5", "7", {100.5f, 7, 1, 1}, ""},
                      CutCase{"1 100 200",
                              "1",
                              "",
                              "100 200",
                              {0, 0, 50, 50},
                              "'' is not a valid floating point value."},
                      CutCase{"1100 200 300",
                              "1",
                              "100",
                              "200 300",
                              {100, 0, 50, 50},
                              "'200 300' is not a valid floating point value."}));

// The NUL case needs its length spelled out; the table's C strings stop at it.
TEST_F(CycleTest, NulInsideAFieldEndsItsNumberText) {
  PressAnswered(server_, {1, 1},
                std::string("x12\0"
                            "34 5\n",
                            9));
  EXPECT_EQ(xR, std::u16string(u"12\u000034", 5));
  EXPECT_EQ(NewestMark().x, 12);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
}

TEST_F(CycleTest, DecimalCommaLocaleReadsCommaFields) {
  const text::TFormatSettings saved = text::FormatSettings;
  text::FormatSettings.DecimalSeparator = u',';
  PressAnswered(server_, {1, 1}, "1100,5 200\r\n");
  PressAnswered(server_, {1, 2}, "0100.5 7\r\n");
  text::FormatSettings = saved;
  ASSERT_EQ(window_->Marks().Size(), 2u);
  EXPECT_EQ(window_->Marks()[0].x, 100.5f);
  EXPECT_EQ(window_->Marks()[0].width, 20);
  EXPECT_EQ(errors_, QStringList{QStringLiteral("'100.5' is not a valid floating point value.")});
}

TEST_F(CycleTest, ByteAboveAsciiInAFieldMakesItInvalid) {
  PressAnswered(server_, {1, 1}, "1100 2\xc3\r\n");
  EXPECT_EQ(yR, u"2\uFFFD");
  EXPECT_EQ(errors_,
            QStringList{QString::fromUtf16(u"'2\uFFFD' is not a valid floating point value.")});
  EXPECT_EQ(NewestMark().x, 100);
  EXPECT_EQ(NewestMark().y, 0);
}

TEST_F(CycleTest, PressInsideAMarkSendsNothing) {
  PressAnswered(server_, {100, 200}, "1100 200\r\n");
  Press({100, 200});
  Press({120, 220});  // far corner, edges included
  EXPECT_EQ(server_.Received(), "100 200\r\n");
  EXPECT_EQ(window_->Marks().Size(), 1u);
}

TEST_F(CycleTest, MarkOverTheConnectButtonTakesItsPresses) {
  Press(kConnectButton);
  ASSERT_EQ(errors_, QStringList{QStringLiteral("Already connected.")});
  errors_.clear();
  PressAnswered(server_, {5, 5}, "x130 500\r\n");  // covers (130..180, 500..550)
  Press(kConnectButton);
  EXPECT_TRUE(errors_.isEmpty()) << errors_.join(u'|').toStdString();
  EXPECT_EQ(server_.Received(), "5 5\r\n");
}

TEST_F(CycleTest, TwoEqualRepliesMakeTwoMarksAndENamesTheNewer) {
  PressAnswered(server_, {1, 1}, "1300 300\r\n");
  PressAnswered(server_, {2, 2}, "1300 300\r\n");
  ASSERT_EQ(window_->Marks().Size(), 2u);
  EXPECT_EQ(E->Index(), 1u);
  EXPECT_EQ(window_->Marks()[0].x, window_->Marks()[1].x);
}

TEST_F(CycleTest, SurplusReplyLinesKeepTheExchangeOneLineBehind) {
  PressAnswered(server_, {1, 1}, "x10 10\r\nx20 20\r\n");
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("x10 10"));
  PressAnswered(server_, {2, 2}, "x30 30\r\n");
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("x20 20"));
  server_.ReplyToLines(1, [](const std::string&) { return "x40 40\r\n"; });
  Press({3, 3});
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("x30 30"));
  ASSERT_TRUE(server_.WaitIdle());
  EXPECT_EQ(server_.Received(), "1 1\r\n2 2\r\n3 3\r\n");
}

TEST_F(CycleTest, CloseBeforeTheReplyFailsAndPlacesNoMark) {
  PressAnswered(server_, {1, 1}, "x10 10\r\n");
  server_.ReceiveBytes(server_.Received().size() + 5);
  server_.Close();
  Press({2, 2});
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_EQ(errors_, QStringList{QStringLiteral("Connection Closed Gracefully.")});
  EXPECT_EQ(window_->Edit2->text(), QStringLiteral("x10 10"));
  EXPECT_EQ(window_->Marks().Size(), 1u);

  // The next press fails before sending; then a click reconnects.
  Press({3, 3});
  EXPECT_EQ(errors_.size(), 2);
  EXPECT_EQ(errors_.value(1), QStringLiteral("Connection Closed Gracefully."));
  server_.Accept();
  Press(kConnectButton);
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  PressAnswered(server_, {4, 4}, "x40 40\r\n");
  EXPECT_EQ(server_.Received(), "4 4\r\n");
  EXPECT_EQ(window_->Marks().Size(), 2u);
}

TEST_F(CycleTest, ClosingTheWindowClosesTheConnection) {
  server_.AwaitEndOfStream();
  window_.reset();
  Form1 = nullptr;
  ASSERT_TRUE(server_.WaitIdle()) << server_.Failure();
  EXPECT_TRUE(server_.EndOfStreamSeen());
}

// Collects, in window coordinates, every region painted in the window's
// widgets (or in one of them) while it lives.
class PaintedRegion : public QObject {
 public:
  explicit PaintedRegion(QWidget* window, QWidget* only = nullptr) : window_(window), only_(only) {
    qApp->installEventFilter(this);
  }
  ~PaintedRegion() override { qApp->removeEventFilter(this); }

  const QRegion& Region() const { return painted_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::Paint && widget && widget->window() == window_ &&
        (only_ == nullptr || widget == only_))
      painted_ += static_cast<QPaintEvent*>(event)->region().translated(
          widget->mapTo(window_, QPoint(0, 0)));
    return false;
  }

 private:
  QWidget* window_;
  QWidget* only_;
  QRegion painted_;
};

// What a press repaints: the new mark's pixels, the reply field and the
// readout, and no other part of the window. The reply field paints what lies
// behind its corners itself, so the panel is painted beneath it only where
// the new mark lies.
TEST_F(CycleTest, APressRepaintsItsMarkTheReplyFieldAndTheReadoutOnly) {
  const struct {
    const char* reply;
    QRect mark;  // where the mark ends up, after every step that reshaped it
  } cases[] = {
      {"1100 200", {100, 200, 20, 20}},
      {"0300 100", {300, 100, 1, 1}},
      {"x130 480", {130, 480, 50, 50}},  // over the panel and the connect button
      {"1100 200", {100, 200, 20, 20}},  // over an equal mark
      {"1250 oops", {250, 0, 50, 50}},   // stopped half-way by a bad y field
      {"x-10 -20", {0, 0, 40, 30}},      // partly outside the window
      {"11E39 5", {}},                   // at an infinity: nothing to show
  };
  // The pointer leaves the connect button (which repaints as it does) for
  // the place of every press.
  const QPoint pressAt{5, 450};
  Move(pressAt);
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
  };
  const auto inWindow = [&](QWidget* widget) {
    return QRect(widget->mapTo(window_.get(), QPoint(0, 0)), widget->size());
  };
  for (const auto& c : cases) {
    settle();
    const PaintedRegion painted(window_.get());
    const PaintedRegion panel(window_.get(), window_->Panel1);
    PressAnswered(server_, pressAt, std::string(c.reply) + "\r\n");
    ASSERT_TRUE(QTest::qWaitFor([&] {
      return painted.Region().contains(inWindow(window_->Edit2));
    })) << c.reply
        << ": the reply field was not repainted";
    settle();

    const QRegion allowed = QRegion(c.mark) + inWindow(window_->Edit2) + inWindow(window_->Label1) +
                            inWindow(window_->Label2);
    EXPECT_EQ(painted.Region() - allowed, QRegion()) << c.reply << ": repainted beyond the press";
    EXPECT_EQ(QRegion(c.mark) - painted.Region(), QRegion()) << c.reply << ": mark not repainted";
    EXPECT_EQ((panel.Region() & inWindow(window_->Edit2)) - QRegion(c.mark), QRegion())
        << c.reply << ": the panel was painted beneath the reply field";
  }
}

TEST(CycleWithoutConnection, PressBeforeConnectingFailsWithoutAMark) {
  QStringList errors;
  const auto previous = app::SetErrorSink([&](const QString& text) { errors << text; });
  {
    TForm1 window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, {10, 10});
    EXPECT_EQ(window.Marks().Size(), 0u);
    EXPECT_TRUE(window.Edit2->text().isEmpty());
  }
  app::SetErrorSink(previous);
  EXPECT_EQ(errors, QStringList{QStringLiteral("Not connected.")});
}

}  // namespace
}  // namespace pinwell
