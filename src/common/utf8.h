// Reading bytes from outside (the network, files, the command line) as UTF-8.
//
// One decoder serves every reader so that "valid" means the same thing
// everywhere: no overlong forms, no surrogates, nothing past U+10FFFF.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace aza {

// True when every byte belongs to a well-formed UTF-8 sequence.
bool is_valid_utf8(std::string_view bytes);

// The first `max_chars` characters (Unicode scalar values) of `bytes` read as
// UTF-8, every ill-formed sequence replaced by one U+FFFD (the longest
// well-formed start of a sequence counts as one fault, as most decoders do).
std::string utf8_lossy_prefix(std::string_view bytes, size_t max_chars);

}  // namespace aza
