// The process-wide colour switch.
//
// Colours and timestamps are decided once, right after the command line is
// read, and never change afterwards: a log that switched style half way would
// be harder to read and to parse. Reads are lock-free so that any thread may
// paint or log at any moment.
#pragma once

#include <string_view>

namespace aza {

// True when colours and timestamps are written. The first read fixes the
// switch from `detect_color` if `store_color` has not fixed it before.
bool color_enabled();

// Fixes the switch unless it is already fixed; the first value wins.
void store_color(bool on);

// The "auto" decision: off when NO_COLOR is present (even empty), otherwise
// on exactly when standard output is a terminal.
bool detect_color();

// The decision for a --color value: "always" on, "never" off, anything else
// (the parser only lets "auto" through) the `detect_color` answer.
bool decide_color(std::string_view color_option);

}  // namespace aza
