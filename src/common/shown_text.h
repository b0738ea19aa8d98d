// Text from outside (the pool, files) as it may be shown on a terminal.
//
// A pool or a file is not trusted to write to the operator's terminal: an
// escape sequence in a job id can retitle the window or clear the screen, and
// a line break in an error message can forge log lines. Everything such a
// source wrote is shown through these, which keep the text readable while no
// control character (C0, DEL, C1) reaches the terminal. What is sent back to
// the pool is never passed through them: it stays byte for byte.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aza {

// How many characters of outside text any one message quotes: an HTTP error
// body, an RPC message, a template that fails to parse, a job id.
inline constexpr size_t QUOTED_TEXT_CHARS = 200;

// `bytes` read as UTF-8 (ill-formed sequences become U+FFFD) with every
// control character written visibly: C0 and DEL as \xHH, C1 as \u00HH.
// A backslash is left alone, so showing a shown text again changes nothing.
std::string visible_text(std::string_view bytes);

// The first QUOTED_TEXT_CHARS characters of `bytes`, made visible.
std::string quoted_text(std::string_view bytes);

}  // namespace aza
