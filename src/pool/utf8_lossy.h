// Showing bytes from the network as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aza {

// The first `max_chars` characters (Unicode scalar values) of `bytes` read as
// UTF-8, every ill-formed sequence replaced by one U+FFFD (the longest
// well-formed start of a sequence counts as one fault, as most decoders do).
std::string utf8_lossy_prefix(std::string_view bytes, size_t max_chars);

}  // namespace aza
