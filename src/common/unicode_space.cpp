#include "common/unicode_space.h"

#include <cstdint>

namespace aza {
namespace {

// The White_Space code points: tab, LF, VT, FF, CR, space, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_space_code_point(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0d) || cp == 0x20 || cp == 0x85 || cp == 0xa0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200a) || cp == 0x2028 || cp == 0x2029 || cp == 0x202f || cp == 0x205f || cp == 0x3000;
}

uint8_t byte_at(std::string_view text, size_t i) { return static_cast<uint8_t>(text[i]); }

}  // namespace

size_t space_length_at(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const uint8_t b0 = byte_at(text, at);
  if (b0 < 0x80) return is_space_code_point(b0) ? 1 : 0;
  // Every non-ASCII space has a 2-byte (U+0085, U+00A0) or 3-byte form.
  // Checking the exact continuation bytes below rejects malformed UTF-8.
  if (b0 == 0xc2 && at + 1 < text.size()) {
    const uint8_t b1 = byte_at(text, at + 1);
    return (b1 == 0x85 || b1 == 0xa0) ? 2 : 0;
  }
  if ((b0 == 0xe1 || b0 == 0xe2 || b0 == 0xe3) && at + 2 < text.size()) {
    const uint8_t b1 = byte_at(text, at + 1), b2 = byte_at(text, at + 2);
    if ((b1 & 0xc0) != 0x80 || (b2 & 0xc0) != 0x80) return 0;
    const uint32_t cp = uint32_t(b0 & 0x0f) << 12 | uint32_t(b1 & 0x3f) << 6 | (b2 & 0x3f);
    return is_space_code_point(cp) ? 3 : 0;
  }
  return 0;
}

size_t space_length_before(std::string_view text, size_t end) {
  if (end == 0 || end > text.size()) return 0;
  if (end >= 1 && space_length_at(text, end - 1) == 1) return 1;
  if (end >= 2 && space_length_at(text, end - 2) == 2) return 2;
  if (end >= 3 && space_length_at(text, end - 3) == 3) return 3;
  return 0;
}

std::string_view trim_unicode_space(std::string_view text) {
  size_t begin = 0;
  while (size_t n = space_length_at(text, begin)) begin += n;
  size_t end = text.size();
  while (end > begin) {
    const size_t n = space_length_before(text, end);
    if (n == 0 || end - n < begin) break;
    end -= n;
  }
  return text.substr(begin, end - begin);
}

}  // namespace aza
