#include "app/desktop/ErrorDisplay.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include <QApplication>

#include "app/desktop/ErrorBox.h"

namespace pinwell::app {
namespace {

ErrorSink& Sink() {
  static ErrorSink sink;
  return sink;
}

struct Failure {
  bool quiet = false;
  std::string kind;
  std::string message;
};

std::string Demangled(const std::type_info* type) {
  if (type == nullptr) return "unknown";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(
      abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type->name());
}

// The failure's own kind and message, and the failure it wraps, if any.
struct Layer {
  Failure failure;
  std::exception_ptr inner;
};

Layer Peel(const std::exception_ptr& failure) {
  Layer layer;
  try {
    std::rethrow_exception(failure);
  } catch (const EAbort&) {
    layer.failure.quiet = true;
  } catch (const std::exception& e) {
    layer.failure.kind = Demangled(&typeid(e));
    layer.failure.message = e.what();
    if (const auto* wrapper = dynamic_cast<const std::nested_exception*>(&e)) {
      layer.inner = wrapper->nested_ptr();
    }
  } catch (...) {
    layer.failure.kind = Demangled(abi::__cxa_current_exception_type());
  }
  return layer;
}

// Only the outermost failure decides whether it is quiet. A wrapped failure
// speaks through its innermost one, when that one has something to say;
// otherwise the outermost message stands (never one from the middle).
Failure Describe(const std::exception_ptr& failure) {
  Layer outer = Peel(failure);
  std::exception_ptr inner = outer.inner;
  std::string innermost;
  while (inner != nullptr) {
    Layer layer = Peel(inner);
    innermost = std::move(layer.failure.message);
    inner = layer.inner;
  }
  if (!innermost.empty()) outer.failure.message = std::move(innermost);
  return outer.failure;
}

QString WithFullStop(QString text) {
  if (!text.isEmpty() && text.back() > QChar(u'.')) text += u'.';
  return text;
}

// The box breaks lines at LF; the messages carry CR LF.
QString ForDisplay(QString text) {
  return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

}  // namespace

QString ErrorText(const std::exception_ptr& failure) {
  const Failure described = Describe(failure);
  if (described.quiet) return {};
  return WithFullStop(QString::fromStdString(described.message));
}

void ShowError(const std::exception_ptr& failure) {
  const QString text = ErrorText(failure);
  if (text.isNull()) return;
  if (Sink()) {
    Sink()(text);
    return;
  }
  ErrorBox box(QStringLiteral("Error"), ForDisplay(text), QApplication::activeWindow());
  box.exec();
}

ErrorSink SetErrorSink(ErrorSink sink) {
  return std::exchange(Sink(), std::move(sink));
}

QString StartupErrorText(const std::exception_ptr& failure, const QString& moduleName) {
  const Failure described = Describe(failure);
  const QString message = QString::fromStdString(described.message);
  const bool needsStop = !message.isEmpty() && !message.endsWith(u'.');
  // A C++ exception carries no code address. The field still holds eight
  // zeros rather than going away, so the text keeps one fixed shape for
  // whoever reads it by its parts.
  return QStringLiteral("Exception %1 in module %2 at %3.\r\n%4%5\r\n")
      .arg(QString::fromStdString(described.kind), moduleName, QStringLiteral("00000000"), message,
           needsStop ? QStringLiteral(".") : QString());
}

void ShowStartupError(const std::exception_ptr& failure, const QString& moduleName) {
  const QString text = StartupErrorText(failure, moduleName);
  if (Sink()) {
    Sink()(text);
    return;
  }
  ErrorBox box(QStringLiteral("Application Error"), ForDisplay(text), nullptr);
  box.exec();
}

}  // namespace pinwell::app
