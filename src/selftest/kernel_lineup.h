// How the program names its kernel line-up, in the banner and in the
// self-test header.
#pragma once

#include <string_view>

namespace aza {

inline constexpr std::string_view KERNEL_LINEUP = "V17 + HB89 + Fast86/Fast89/Fast120 (auto-selected per GPU)";

}  // namespace aza
