#include "app/desktop/Startup.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QString>

namespace pinwell::app {
namespace {

// A message and copies of what its context points to, which may not outlive
// the call that reported it.
struct HeldMessage {
  QtMsgType type;
  int line;
  std::string category;
  std::string file;
  std::string function;
  QString text;
};

std::vector<HeldMessage>& Held() {
  static std::vector<HeldMessage> held;
  return held;
}

QtMessageHandler previousHandler = nullptr;

// The platform's own words for why no display could be opened, such as
// "could not connect to display :0", else the fatal message's first line.
std::string Reason(const QString& fatal) {
  for (const HeldMessage& message : Held()) {
    if (message.category.rfind("qt.qpa.", 0) == 0 && message.type == QtWarningMsg &&
        !message.text.startsWith(QStringLiteral("Could not load the Qt platform plugin")))
      return message.text.trimmed().toStdString();
  }
  return fatal.section(u'\n', 0, 0).trimmed().toStdString();
}

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "pinwell: no display to show the window on (%s)\n", Reason(text).c_str());
    std::fflush(stderr);
    std::_Exit(1);
  }
  Held().push_back({type, context.line, context.category ? context.category : "",
                    context.file ? context.file : "", context.function ? context.function : "",
                    text});
}

}  // namespace

DisplayGuard::DisplayGuard() {
  previousHandler = qInstallMessageHandler(HoldMessage);
}

DisplayGuard::~DisplayGuard() {
  qInstallMessageHandler(previousHandler);
  for (HeldMessage& message : Held()) {
    const QMessageLogContext context(message.file.c_str(), message.line, message.function.c_str(),
                                     message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
  Held().clear();
}

void IdentifyToDesktop() {
  QApplication::setApplicationName(QStringLiteral("pinwell"));
  QApplication::setApplicationVersion(QStringLiteral(PINWELL_VERSION));
  QApplication::setDesktopFileName(QStringLiteral("io.github.pinwell.Pinwell"));
  // One image, read as the PNG it is by Qt's own reader: left to detect the
  // format, the reader loads every image format plugin to ask it first. The
  // smaller sizes a task bar asks for (at a display scale of 2, twice as
  // many pixels) are scaled from it.
  QImageReader reader(QStringLiteral(":/pinwell/icon-64.png"), "PNG");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) return;
  QIcon icon(QPixmap::fromImage(image));
  for (int size : {32, 16})
    icon.addPixmap(QPixmap::fromImage(
        image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
  QApplication::setWindowIcon(icon);
}

}  // namespace pinwell::app
