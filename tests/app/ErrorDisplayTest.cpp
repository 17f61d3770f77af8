/*
 * Checks how a failure held in an std::exception_ptr becomes the text shown to the user. A full
 * stop is added after some last characters and not others. EAbort gives a null text, and nested
 * failures show their innermost non-empty message. A failure that is no std::exception gives an
 * empty but non-null text. The file also checks that RunHandler hands shown text to the sink set
 * with SetErrorSink, and the layout of StartupErrorText.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <QStringList>

#include "app/desktop/ErrorDisplay.h"

namespace pinwell::app {
namespace {

// Packs a runtime_error with the given message into an exception_ptr without throwing at the call
// site.
std::exception_ptr Failure(const std::string& message) {
  return std::make_exception_ptr(std::runtime_error(message));
}

// Builds a failure that wraps `inner` the way std::throw_with_nested does.
std::exception_ptr Wrapped(const std::string& outer, const std::exception_ptr& inner) {
  // The inner try rethrows `inner` so that throw_with_nested, called in its handler, captures it
  // as the nested exception; the outer try catches the combined one.
  try {
    try {
      std::rethrow_exception(inner);
    } catch (...) {
      std::throw_with_nested(std::runtime_error(outer));
    }
  } catch (...) {
    return std::current_exception();
  }
  // Not reached, since throw_with_nested always throws; it keeps every path returning a value.
  return {};
}

struct FullStopCase {
  const char* message;
  const char* shown;
};

class ErrorTextFullStop : public ::testing::TestWithParam<FullStopCase> {};

// Only a last character above the full stop (U+002E) gets one: a slash, a digit, '?' and ':' do,
// while ')', '!', a blank, a line break and '.' itself do not. A non-ASCII last character counts
// as above, and an empty message stays empty.
TEST_P(ErrorTextFullStop, AppendsAFullStopOnlyAfterCharactersAboveIt) {
  EXPECT_EQ(ErrorText(Failure(GetParam().message)).toStdString(), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ErrorTextFullStop,
    ::testing::Values(FullStopCase{"A Host is required", "A Host is required."},
                      FullStopCase{"Socket Error # 10061\r\nConnection refused.",
                                   "Socket Error # 10061\r\nConnection refused."},
                      // the socket error text of an unknown number ends in
                      // its line break
                      FullStopCase{"Socket Error # 11004\r\n", "Socket Error # 11004\r\n"},
                      FullStopCase{"'' is not a valid floating point value",
                                   "'' is not a valid floating point value."},
                      FullStopCase{"", ""},
                      FullStopCase{"ends in a parenthesis)", "ends in a parenthesis)"},
                      FullStopCase{"ends in an exclamation mark!", "ends in an exclamation mark!"},
                      FullStopCase{"ends in a blank ", "ends in a blank "},
                      FullStopCase{"ends in a slash/", "ends in a slash/."},  // U+002F, just above
                      FullStopCase{"ends in a digit 7", "ends in a digit 7."},
                      FullStopCase{"a question?", "a question?."},
                      FullStopCase{"a colon:", "a colon:."},
                      FullStopCase{"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9."}));  // non-ASCII last

TEST(ErrorText, QuietFailureShowsNothing) {
  // EAbort is the quiet failure: its text is null, not merely empty, which tells it apart from the
  // non-std failure below.
  EXPECT_TRUE(ErrorText(std::make_exception_ptr(EAbort())).isNull());
}

TEST(ErrorText, WrappedFailureShowsItsInnermostNonEmptyMessage) {
  const auto innermost = Wrapped("middle", Failure("Connection refused"));
  EXPECT_EQ(ErrorText(Wrapped("outer", innermost)).toStdString(), "Connection refused.");
  // When the innermost message is empty, the outermost one is shown, with its full stop.
  EXPECT_EQ(ErrorText(Wrapped("outer", Failure(""))).toStdString(), "outer.");
  // An empty innermost message gives the word back to the outermost failure,
  // never to one in the middle.
  const auto silent = Wrapped("middle", Failure(""));
  EXPECT_EQ(ErrorText(Wrapped("outer", silent)).toStdString(), "outer.");
}

TEST(ErrorText, FailureThatIsNoStdExceptionShowsAnEmptyText) {
  const QString text = ErrorText(std::make_exception_ptr(42));
  // A thrown int is no std::exception; it gives an empty text that is still not null, unlike
  // EAbort.
  EXPECT_FALSE(text.isNull());
  EXPECT_TRUE(text.isEmpty());
}

TEST(ShowError, HandsTheTextToTheSinkAndSkipsQuietFailures) {
  QStringList shown;
  // The sink collects each shown text; the sink it replaces is kept so it can be put back after
  // the handlers have run.
  const auto previous = SetErrorSink([&](const QString& text) { shown << text; });
  // Only this handler yields text: the EAbort is skipped, and a handler that returns normally
  // shows nothing.
  RunHandler([] { throw std::runtime_error("A Host is required"); });
  RunHandler([] { throw EAbort(); });
  RunHandler([] {});
  SetErrorSink(previous);
  EXPECT_EQ(shown, QStringList{QStringLiteral("A Host is required.")});
}

TEST(StartupErrorText, NamesKindModuleAndMessage) {
  const QString text = StartupErrorText(Failure("Out of sockets"), QStringLiteral("pinwell"));
  // The text names the exception's type and the module, then gives the message with its full stop,
  // ending in CR LF.
  EXPECT_EQ(text.toStdString(),
            "Exception std::runtime_error in module pinwell at 00000000.\r\nOut of sockets.\r\n");
  const QString stopped = StartupErrorText(Failure("Done."), QStringLiteral("pinwell"));
  // A message that already ends in a full stop gets no second one.
  EXPECT_TRUE(stopped.endsWith(QStringLiteral("\r\nDone.\r\n")));
}

}  // namespace
}  // namespace pinwell::app
