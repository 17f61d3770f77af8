#pragma once

#include <QStringList>
#include <QTest>
#include <QLineEdit>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

#include "Unit1.h"
#include "app/ErrorDisplay.h"

// A shown main window (offscreen) whose error display hands its texts to the
// test. The host field starts empty, so a stray click of the connect button
// can only fail with "A Host is required" and never reaches out.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousSink_ = app::SetErrorSink([this](const QString& text) { errors << text; });
    window = std::make_unique<TForm1>();
    Form1 = window.get();
    window->Edit1->clear();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  void TearDown() override {
    Form1 = nullptr;
    window.reset();
    E.reset();
    FinalizeUnit1();
    app::SetErrorSink(previousSink_);
  }

  QWindow* Handle() const { return window->windowHandle(); }

  void Press(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(Handle(), button, {}, at);
    QTest::mouseRelease(Handle(), button, {}, at);
  }
  void Move(QPoint at) { QTest::mouseMove(Handle(), at); }

  std::unique_ptr<TForm1> window;
  QStringList errors;

 private:
  app::ErrorSink previousSink_;
};
