#pragma once

#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

namespace pinwell::app {

// QString and the engines' std::u16string hold the same UTF-16 code units, so
// crossing between them is a copy, never a conversion.
inline QString ToQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

inline std::u16string_view Utf16View(const QString& text) {
  return {QStringView(text).utf16(), static_cast<std::size_t>(text.size())};
}

}  // namespace pinwell::app
