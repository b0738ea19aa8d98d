// Unicode white space in UTF-8 text, as the operators' texts may carry it
// (targets pasted with a no-break space, vector files edited on any system).
#pragma once

#include <cstddef>
#include <string_view>

namespace aza {

// Length in bytes of the white-space character starting at text[at], or 0
// when the character there is not white space (or not valid UTF-8).
size_t space_length_at(std::string_view text, size_t at);

// Length in bytes of the white-space character ending just before
// text[end], or 0.
size_t space_length_before(std::string_view text, size_t end);

std::string_view trim_unicode_space(std::string_view text);

}  // namespace aza
