#pragma once

// The window's stored layout, in window units: the client area, the panel
// along its bottom edge, and the controls side by side on the panel from the
// left, each the panel's full height, with the two readout labels stacked in
// the last. The start-up benchmark's plain window is laid out from the same
// numbers.

namespace pinwell::layout {

inline constexpr int kClientWidth = 599;
inline constexpr int kClientHeight = 547;
inline constexpr int kPanelHeight = 56;
inline constexpr int kHostFieldWidth = 121;
inline constexpr int kConnectButtonWidth = 80;
inline constexpr int kReplyFieldWidth = 100;
inline constexpr int kReadoutWidth = 92;
inline constexpr int kReadoutXHeight = 25;
inline constexpr int kReadoutYHeight = 24;

}  // namespace pinwell::layout
