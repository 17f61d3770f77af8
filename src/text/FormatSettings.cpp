// FormatSettings: read once at start-up from the C library's view of the
// user's locale.

#include <langinfo.h>
#include <locale.h>

#include <clocale>

#include "text/NumberText.h"

namespace pinwell::text {

TFormatSettings FormatSettings;

char16_t DecimalSeparatorFromRadix(std::string_view radixUtf8) noexcept {
  constexpr char16_t fallback = u'.';
  if (radixUtf8.empty()) return fallback;

  // One UTF-16 unit means one code point of one to three UTF-8 bytes, below
  // U+10000 and not a surrogate.
  const auto byte = [&](std::size_t i) {
    return static_cast<unsigned char>(radixUtf8[i]);
  };
  const auto continuation = [&](std::size_t i) {
    return (byte(i) & 0xC0) == 0x80;
  };
  const unsigned lead = byte(0);
  char32_t c;
  if (lead < 0x80 && radixUtf8.size() == 1) {
    c = lead;
  } else if (lead >= 0xC2 && lead <= 0xDF && radixUtf8.size() == 2 && continuation(1)) {
    c = ((lead & 0x1F) << 6) | (byte(1) & 0x3F);
  } else if ((lead & 0xF0) == 0xE0 && radixUtf8.size() == 3 && continuation(1) && continuation(2)) {
    c = ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    if (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))
      return fallback;  // overlong form, or a surrogate
  } else {
    return fallback;
  }
  return static_cast<char16_t>(c);
}

void LoadFormatSettings() {
  // newlocale with "" resolves LC_ALL, LC_NUMERIC and LANG as setlocale
  // would, without touching the process's current locale. Without any of them
  // that is the "C" locale, whose "." is also en-US's.
  const locale_t userLocale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (userLocale == static_cast<locale_t>(nullptr)) {
    FormatSettings.DecimalSeparator = u'.';  // named locale not installed
    return;
  }
  const char* radix = nl_langinfo_l(RADIXCHAR, userLocale);
  FormatSettings.DecimalSeparator = DecimalSeparatorFromRadix(radix != nullptr ? radix : "");
  freelocale(userLocale);
}

}  // namespace pinwell::text
