#pragma once

#include <string>
#include <string_view>

#include "text/NumberText.h"

namespace pinwell::test {

// ASCII text as the UTF-16 text the number functions take and give.
inline std::u16string Widen(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// Settings that differ from the defaults by their decimal separator only.
inline text::TFormatSettings WithSeparator(char16_t separator) {
  text::TFormatSettings settings;
  settings.DecimalSeparator = separator;
  return settings;
}

}  // namespace pinwell::test
