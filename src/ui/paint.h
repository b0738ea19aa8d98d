// Colouring of message fragments.
//
// Every subsystem paints the parts of its messages that deserve attention;
// with colour off the text comes back unchanged, so callers never branch on
// the colour switch themselves.
#pragma once

#include <string>
#include <string_view>

namespace aza {

// colour + text + RESET when colour is on and the colour is not empty,
// otherwise the text as is.
std::string paint(std::string_view text, std::string_view colour);

// BOLD + colour + text + RESET under the same condition as `paint`.
std::string paint_bold(std::string_view text, std::string_view colour);

// [BOLD] + colour + text + RESET whatever the colour switch says; the log
// writer uses it once it has already decided that colour is on.
std::string paint_styled(std::string_view text, std::string_view colour, bool bold);

}  // namespace aza
