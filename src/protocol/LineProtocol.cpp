/*
 * Builds request lines, cuts reply lines into views of the same line, and picks a mark size from
 * the flag.
 */
#include "protocol/LineProtocol.h"

namespace pinwell::protocol {

std::u16string RequestLine(float x, float y, const text::TFormatSettings& settings) {
  return text::FloatToStr(x, settings) + u' ' + text::FloatToStr(y, settings);
}

ReplyFields CutReply(std::u16string_view reply) {
  const std::size_t flagLength = reply.empty() ? 0 : 1;
  const std::u16string_view flag = reply.substr(0, flagLength);
  const std::u16string_view rest = reply.substr(flagLength);
  // For "112 34" the flag is "1" and rest is "12 34", so x is "12" and y is "34".
  const std::size_t blank = rest.find(u' ');
  if (blank == std::u16string_view::npos) return {flag, {}, rest};
  return {flag, rest.substr(0, blank), rest.substr(blank + 1)};
}

std::optional<MarkSize> MarkSizeForFlag(std::u16string_view flag) {
  if (flag == u"1") return MarkSize{20, 20};
  if (flag == u"0") return MarkSize{1, 1};
  return std::nullopt;
}

}  // namespace pinwell::protocol
