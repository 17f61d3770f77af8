#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <QCursor>
#include <QLineEdit>
#include <QPoint>
#include <QStringList>
#include <QTest>
#include <QWindow>

#include "FakeServer.h"
#include "Unit1.h"
#include "app/desktop/ErrorDisplay.h"

namespace pinwell::test {

// A point on the connect button, in window coordinates.
inline constexpr QPoint kConnectButton{160, 520};

// A shown main window (offscreen) whose error display hands its texts to the
// test. The host field starts empty, so a stray click of the connect button
// can only fail with "A Host is required" and never reaches out.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = app::SetErrorSink([this](const QString& text) { errors_ << text; });
    window_ = std::make_unique<TForm1>();
    Form1 = window_.get();
    window_->Edit1->clear();
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }

  void TearDown() override {
    Form1 = nullptr;
    window_.reset();
    E.reset();
    FinalizeUnit1();
    app::SetErrorSink(previousSink_);
  }

  QWindow* Handle() const { return window_->windowHandle(); }

  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Handle(), button, {}, at);
    QTest::mouseRelease(Handle(), button, {}, at);
  }

  // Types 127.0.0.1 into the host field, aims the client at the port and
  // clicks the connect button.
  void ConnectTo(std::uint16_t port) {
    window_->IdTCPClient1.Port = port;
    window_->Edit1->setText(QStringLiteral("127.0.0.1"));
    Press(kConnectButton);
  }

  // Presses at `at` while the server answers the one request with `reply`
  // (bytes, line end included).
  void PressAnswered(FakeServer& server, QPoint at, const std::string& reply) {
    server.ReplyToLines(1, [reply](const std::string&) { return reply; });
    Press(at);
    ASSERT_TRUE(server.WaitIdle()) << server.Failure();
  }

  // The offscreen platform's cursor reports movements, and entering and
  // leaving windows, the way a window system does.
  void Move(QPoint at) { MoveCursor(window_->mapToGlobal(at)); }
  void Leave() { MoveCursor(window_->mapToGlobal(QPoint(-100, -100))); }

  std::unique_ptr<TForm1> window_;
  QStringList errors_;

 private:
  static void MoveCursor(QPoint global) {
    QCursor::setPos(global);
    QCoreApplication::processEvents();
  }

  app::ErrorSink previousSink_;
};

}  // namespace pinwell::test
