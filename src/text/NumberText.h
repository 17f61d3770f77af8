#pragma once

// Number text: the textual form of a coordinate, written with FloatToStr and
// read back with StrToFloat under the process-wide FormatSettings. Standard
// library only; nothing here keeps state between calls apart from
// FormatSettings itself, which is filled once at start-up.

#include <exception>
#include <memory>
#include <string>
#include <string_view>

namespace pinwell::text {

struct TFormatSettings {
  char16_t DecimalSeparator = u'.';
};

// Filled once by LoadFormatSettings() before the window exists; read by every
// conversion afterwards.
extern TFormatSettings FormatSettings;

// Reads the decimal separator of the user's locale as the C library resolves
// it (LC_ALL, then LC_NUMERIC, then LANG) into FormatSettings. A locale that
// cannot be loaded leaves ".". Never throws.
void LoadFormatSettings();

// The separator for a locale whose radix string is radixUtf8 (UTF-8): that
// character when it is exactly one UTF-16 unit, otherwise "." (empty, longer,
// outside the BMP, or not valid UTF-8).
char16_t DecimalSeparatorFromRadix(std::string_view radixUtf8) noexcept;

// The 15-significant-digit general form of value: "100", "-12.25",
// "6.103515625E-5", "NAN", "INF", "-INF". Only ASCII apart from the
// separator. Fails only if memory for the result runs out.
std::u16string FloatToStr(long double value, const TFormatSettings& settings);

// The value of a number text, computed in the extended format. Throws
// EConvertError for any text that is not a number text; overflow beyond the
// extended range counts as such, underflow reads as zero.
long double StrToFloat(std::u16string_view text, const TFormatSettings& settings);

// The nearest single-precision value, ties to even; beyond the single range
// an infinity of the same sign, below it a subnormal or a signed zero. Pure
// integer work: raises no floating-point flag and ignores the current
// rounding mode.
float NarrowToSingle(long double value) noexcept;

// A text that is not a number text. what() is the message in UTF-8:
// "'<text>' is not a valid floating point value".
class EConvertError : public std::exception {
 public:
  explicit EConvertError(std::string messageUtf8);
  const char* what() const noexcept override;

 private:
  // Shared so that copying the exception while it propagates cannot throw.
  std::shared_ptr<const std::string> message_;
};

}  // namespace pinwell::text
