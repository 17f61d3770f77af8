#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <utility>

#include <QString>

class QWidget;

namespace pinwell::app {

// The quiet failure: leaving a handler with it shows nothing.
class EAbort : public std::exception {
 public:
  const char* what() const noexcept override { return "Operation aborted"; }
};

// The text the error box shows for a failure, or a null QString when nothing is
// to be shown (EAbort). A wrapped failure (std::nested_exception) shows the
// message of the innermost failure in the chain when that is not empty, else
// its own. A text whose last character lies above the full stop gets a full
// stop, so "A Host is required" reads as a sentence while a
// socket error text that already ends in "." stays as it is.
QString ErrorText(const std::exception_ptr& failure);

// Shows a failure that left a handler in the modal "Error" box (stop icon, one
// OK button; ErrorBox) owned by the active window, and returns when the user
// dismisses it. Blocks in the box's own modal loop.
void ShowError(const std::exception_ptr& failure);

// Tests see what the box would show without a modal loop: while a sink is set,
// ShowError hands the text to it instead of opening the box. Returns the
// previous sink.
using ErrorSink = std::function<void(const QString&)>;
ErrorSink SetErrorSink(ErrorSink sink);

// Runs one of the window's handlers. No exception may unwind through a Qt
// frame, so every failure ends here, in the error display, and the event loop
// goes on.
template <typename Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    std::forward<Handler>(handler)();
  } catch (...) {
    ShowError(std::current_exception());
  }
}

// The last-resort text for a failure while the window is being created, when
// there is no window to own an error box: "Exception <kind> in module
// <program> at <address>.\r\n<message>[.]\r\n".
QString StartupErrorText(const std::exception_ptr& failure, const QString& moduleName);

// Shows StartupErrorText in an unowned "Application Error" box.
void ShowStartupError(const std::exception_ptr& failure, const QString& moduleName);

}  // namespace pinwell::app
