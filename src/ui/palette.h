// The program's whole palette: 24-bit foreground colours plus bold and reset.
//
// Every coloured span in the log, the banner and the error line is built from
// these; keeping them in one place keeps the look of the tool consistent.
#pragma once

#include <string_view>

namespace aza {

inline constexpr std::string_view COLOR_RED = "\x1b[38;2;214;62;0m";
inline constexpr std::string_view COLOR_FLAME = "\x1b[38;2;255;77;0m";
inline constexpr std::string_view COLOR_ORANGE = "\x1b[38;2;255;122;56m";
inline constexpr std::string_view COLOR_GREEN = "\x1b[38;2;95;208;126m";
inline constexpr std::string_view COLOR_GREY = "\x1b[38;2;163;157;144m";
inline constexpr std::string_view COLOR_WHITE = "\x1b[38;2;237;232;219m";
inline constexpr std::string_view COLOR_DIM = "\x1b[38;2;112;107;95m";
inline constexpr std::string_view BOLD = "\x1b[1m";
inline constexpr std::string_view RESET = "\x1b[0m";

}  // namespace aza
