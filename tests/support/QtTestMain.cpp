// GoogleTest main for tests that need a QApplication (run headless with
// QT_QPA_PLATFORM=offscreen).
#include <gtest/gtest.h>

#include <QApplication>

namespace pinwell::test {
namespace {

// The offscreen platform warns about every window it cannot size to a hint;
// the warning says nothing about the program under test.
QtMessageHandler standardHandler = nullptr;

void QuietOffscreenNoise(QtMsgType type, const QMessageLogContext& context,
                         const QString& message) {
  if (message.contains(QLatin1String("does not support propagateSizeHints"))) return;
  standardHandler(type, context, message);
}

}  // namespace
}  // namespace pinwell::test

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  pinwell::test::standardHandler = qInstallMessageHandler(pinwell::test::QuietOffscreenNoise);
  QApplication application(argc, argv);
  return RUN_ALL_TESTS();
}
