#pragma once

// The line protocol between the window and its server, as both ends speak it:
// what a request line says, how a reply line is cut into its flag and its two
// coordinate fields, what size of mark a flag asks for, and how long a reply
// line may be. The bytes on the wire and their line ends are the link's work.
// Standard library only; nothing here keeps state.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/NumberText.h"

namespace pinwell::protocol {

// The TCP port the server listens on and the window connects to.
inline constexpr std::uint16_t kServerPort = 1235;

// Longest reply line a client accepts, in bytes before its LF (a CR right
// before the LF counts). Requests have no limit.
inline constexpr std::size_t kMaxLineLength = 16384;

// The request line for a press at (x, y), without its line end: the number
// text of x, one blank, the number text of y.
std::u16string RequestLine(float x, float y, const text::TFormatSettings& settings);

// The pieces of a reply line, each a view into the line that was cut.
struct ReplyFields {
  std::u16string_view flag;  // its first character; empty only for an empty line
  std::u16string_view x;     // after the flag, up to the first blank; empty when there is none
  std::u16string_view y;     // all after that blank, further blanks included; without one, all
                             // after the flag
};

// Cuts a reply line. Never fails: a reply without a flag loses its first
// character to it all the same, and whether the fields are number texts is
// for whoever reads them.
ReplyFields CutReply(std::u16string_view reply);

struct MarkSize {
  float width;
  float height;
};

// The size a flag gives a new mark: 20 by 20 for "1", 1 by 1 for "0". Any
// other flag, the empty one included, asks for none and leaves the mark at
// its default size.
std::optional<MarkSize> MarkSizeForFlag(std::u16string_view flag);

}  // namespace pinwell::protocol
