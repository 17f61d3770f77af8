// Number text: StrToFloat against the grammar and the exact value, FloatToStr
// against a round trip.
//
// Input: byte 0 picks the decimal separator; bytes 1..4 are the bits of a
// single to format; the rest is the text to parse, one UTF-16 unit per byte,
// except that 0xFF takes the next two bytes as any unit (low byte first).
//
// Properties:
// - StrToFloat returns exactly when the text follows the grammar (an optional
//   sign, digits with at most one separator, an optional exponent whose digits
//   stop at 500, blanks only U+0020 around, a NUL ending the text) and its
//   value does not overflow; otherwise it throws EConvertError naming the
//   whole text between apostrophes (NUL and lone surrogates shown as U+FFFD,
//   as what() is a C string in UTF-8).
// - A text of at most 19 significant digits whose power of ten lies within
//   10^-27..10^27 (counted either with its trailing zeros as digits or
//   without) reads as its exact value correctly rounded to the extended
//   format, sign of zero included. Longer texts stay within a few units in
//   the last place of their value.
// - FloatToStr of any single parses back under the same separator to a value
//   with the same 15 significant digits, and that value narrows to the single
//   again.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "ReferenceValue.h"
#include "text/NumberText.h"

namespace pinwell::fuzz {
namespace {

using text::reference::ReferenceValue;

[[noreturn]] void Violated(const char* property, std::u16string_view subject, char16_t separator) {
  std::fprintf(stderr, "property violated: %s\nseparator %04X, text units:", property,
               static_cast<unsigned>(separator));
  for (char16_t unit : subject) std::fprintf(stderr, " %04X", static_cast<unsigned>(unit));
  std::fprintf(stderr, "\n");
  std::abort();
}

// Separators a locale could have come first: number texts round-trip under
// them. The rest collide with the grammar's own characters on purpose.
constexpr char16_t kSeparators[] = {u'.', u',', u'\u066B', u'\'', u' ', u'e', u'-', u'\uFFFD'};
constexpr std::size_t kRoundTripSeparators = 4;

// ---- The grammar, step by step

struct Reading {
  bool valid = false;
  bool negative = false;
  std::string digits;  // every digit of the mantissa, in order
  long fractionDigits = 0;
  long exponent = 0;
};

Reading ReadByGrammar(std::u16string_view input, char16_t separator) {
  std::size_t end = input.find(u'\0');
  if (end == std::u16string_view::npos) end = input.size();
  const auto digit = [&](std::size_t i) {
    return i < end && input[i] >= u'0' && input[i] <= u'9';
  };
  const auto is = [&](std::size_t i, char16_t c) {
    return i < end && input[i] == c;
  };

  Reading reading;
  std::size_t i = 0;
  while (is(i, u' ')) ++i;
  if (is(i, u'+') || is(i, u'-')) reading.negative = input[i++] == u'-';
  const std::size_t mantissa = i;
  while (digit(i)) reading.digits += static_cast<char>(input[i++]);
  if (is(i, separator)) {
    ++i;
    while (digit(i)) {
      reading.digits += static_cast<char>(input[i++]);
      ++reading.fractionDigits;
    }
  }
  if (i == mantissa) return reading;
  if (is(i, u'E') || is(i, u'e')) {
    ++i;
    bool negativeExponent = false;
    if (is(i, u'+') || is(i, u'-')) negativeExponent = input[i++] == u'-';
    while (reading.exponent < 500 && digit(i))
      reading.exponent = reading.exponent * 10 + (input[i++] - u'0');
    if (negativeExponent) reading.exponent = -reading.exponent;
  }
  while (is(i, u' ')) ++i;
  reading.valid = i == end;
  return reading;
}

// ---- The message

// The UTF-16 units of a UTF-8 text; nothing when it is not well formed.
std::optional<std::u16string> DecodeUtf8(std::string_view bytes) {
  std::u16string units;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const int length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || i + length > bytes.size()) return std::nullopt;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return std::nullopt;
      c = (c << 6) | (next & 0x3F);
    }
    if (c >= 0x10000) {
      units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(c);
    }
    i += length;
  }
  return units;
}

// The text as the message may show it: a NUL or a surrogate without its
// partner becomes U+FFFD.
std::u16string Shown(std::u16string_view input) {
  std::u16string shown(input);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const char16_t c = shown[i];
    const bool high = c >= 0xD800 && c <= 0xDBFF;
    const bool pairs =
        high && i + 1 < shown.size() && shown[i + 1] >= 0xDC00 && shown[i + 1] <= 0xDFFF;
    if (pairs) {
      ++i;
    } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF)) {
      shown[i] = u'\uFFFD';
    }
  }
  return shown;
}

void CheckMessage(const text::EConvertError& error, std::u16string_view input, char16_t separator) {
  constexpr std::string_view kOpen = "'";
  constexpr std::string_view kClose = "' is not a valid floating point value";
  const std::string_view message = error.what();
  if (message.size() < kOpen.size() + kClose.size() || message.substr(0, kOpen.size()) != kOpen ||
      message.substr(message.size() - kClose.size()) != kClose)
    Violated("the message is the fixed sentence", input, separator);
  const auto named =
      DecodeUtf8(message.substr(kOpen.size(), message.size() - kOpen.size() - kClose.size()));
  if (!named || *named != Shown(input))
    Violated("the message names the whole text between apostrophes", input, separator);
}

// ---- Values

bool SameValue(long double a, long double b) {
  return a == b && std::signbit(a) == std::signbit(b);
}

// Within `units` units in the last place of the wider bound.
bool Within(long double value, long double low, long double high, int units) {
  const long double slack =
      std::ldexp(std::fabs(high) > std::fabs(low) ? std::fabs(high) : std::fabs(low), -63) * units;
  return value >= low - slack && value <= high + slack;
}

// Powers of ten whose reference stays cheap to compute.
constexpr long kLowestCheckedPower = -60;
constexpr long kHighestCheckedPower = 60;

void CheckParse(std::u16string_view input, char16_t separator) {
  const Reading reading = ReadByGrammar(input, separator);
  std::optional<long double> value;
  try {
    value = text::StrToFloat(input, text::TFormatSettings{separator});
  } catch (const text::EConvertError& error) {
    CheckMessage(error, input, separator);
  }
  if (!reading.valid) {
    if (value) Violated("a text outside the grammar is refused", input, separator);
    return;
  }

  // The significant digits n × 10^p; `written` keeps the trailing zeros as
  // digits.
  const std::size_t first = reading.digits.find_first_not_of('0');
  if (first == std::string::npos) {
    if (!value || !SameValue(*value, reading.negative ? -0.0L : 0.0L))
      Violated("zero digits read as a signed zero", input, separator);
    return;
  }
  const std::size_t last = reading.digits.find_last_not_of('0');
  const long significant = static_cast<long>(last - first + 1);
  const long written = static_cast<long>(reading.digits.size() - first);
  const long power = reading.exponent - reading.fractionDigits + (written - significant);
  const long writtenPower = reading.exponent - reading.fractionDigits;
  // value in [10^(magnitude - 1), 10^magnitude)
  const long magnitude = power + significant;
  if (magnitude >= 4934) {
    if (value) Violated("a value past the extended range is refused", input, separator);
    return;
  }
  if (!value) {
    if (magnitude <= 4932 && written <= 4000 && writtenPower >= -4000)
      Violated("a text of the grammar within the range is accepted", input, separator);
    return;
  }
  if (!std::isfinite(*value) || std::signbit(*value) != reading.negative)
    Violated("an accepted value is finite and keeps its sign", input, separator);

  const bool shortText = (significant <= 19 && power >= -27 && power <= 27) ||
                         (written <= 19 && writtenPower >= -27 && writtenPower <= 27);
  // The first (at most) 19 significant digits and what they leave out.
  const long kept = significant < 19 ? significant : 19;
  const std::uint64_t leading =
      std::stoull(reading.digits.substr(first, static_cast<std::size_t>(kept)));
  const long keptPower = power + (significant - kept);
  const long double sign = reading.negative ? -1.0L : 1.0L;
  if (shortText) {
    if (!SameValue(*value, sign * ReferenceValue(leading, static_cast<int>(keptPower))))
      Violated("a short text reads as its correctly rounded value", input, separator);
  } else if (keptPower >= kLowestCheckedPower && keptPower <= kHighestCheckedPower) {
    const long double low = ReferenceValue(leading, static_cast<int>(keptPower));
    const long double high =
        significant > kept ? ReferenceValue(leading + 1, static_cast<int>(keptPower)) : low;
    if (!Within(std::fabs(*value), low, high, 64))
      Violated("a long text stays close to its value", input, separator);
  }
}

void CheckFormat(float single, char16_t separator, bool roundTrips) {
  const text::TFormatSettings settings{separator};
  const std::u16string formatted = text::FloatToStr(single, settings);
  if (std::isnan(single) || std::isinf(single)) {
    const std::u16string_view expected = std::isnan(single) ? u"NAN"
                                         : single < 0       ? u"-INF"
                                                            : u"INF";
    if (formatted != expected) Violated("NAN and INF are spelled out", formatted, separator);
    return;
  }
  for (char16_t c : formatted) {
    if (c != separator && (c > 0x7F || !(c == u'-' || c == u'E' || (c >= u'0' && c <= u'9'))))
      Violated("a number text holds digits, -, E and the separator only", formatted, separator);
  }
  if (!roundTrips) return;
  long double parsed = 0;
  try {
    parsed = text::StrToFloat(formatted, settings);
  } catch (const text::EConvertError&) {
    Violated("a formatted number parses", formatted, separator);
  }
  if (text::FloatToStr(parsed, settings) != formatted)
    Violated("the parsed value has the same 15 significant digits", formatted, separator);
  const float narrowed = text::NarrowToSingle(parsed);
  if (narrowed != single)
    Violated("the parsed value narrows to the single again", formatted, separator);
}

// Splits one input as described at the top of the file and checks it.
void TestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return;
  const std::size_t separatorIndex = data[0] % std::size(kSeparators);
  const char16_t separator = kSeparators[separatorIndex];
  float single;
  std::memcpy(&single, data + 1, sizeof single);
  CheckFormat(single, separator, separatorIndex < kRoundTripSeparators);

  std::u16string input;
  for (std::size_t i = 5; i < size; ++i) {
    if (data[i] == 0xFF && i + 2 < size) {
      input += static_cast<char16_t>(data[i + 1] | (data[i + 2] << 8));
      i += 2;
    } else {
      input += static_cast<char16_t>(data[i]);
    }
  }
  CheckParse(input, separator);
}

}  // namespace
}  // namespace pinwell::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  pinwell::fuzz::TestOneInput(data, size);
  return 0;
}
