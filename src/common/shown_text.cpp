/*
 * Makes outside text printable by first cutting it to valid UTF-8, then rewriting each control
 * character as a visible escape.
 */
#include "common/shown_text.h"

#include <cstdint>
#include <limits>

#include <fmt/format.h>

#include "common/utf8.h"

namespace aza {
namespace {

std::string escape_controls(std::string_view valid_utf8) {
  std::string out;
  out.reserve(valid_utf8.size());
  for (size_t i = 0; i < valid_utf8.size(); ++i) {
    const auto b = static_cast<uint8_t>(valid_utf8[i]);
    // An ESC byte becomes the four characters \x1b.
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
    } else if (b == 0xC2 && i + 1 < valid_utf8.size() && static_cast<uint8_t>(valid_utf8[i + 1]) <= 0x9F) {
      // U+0080..U+009F: the only two-byte sequences led by C2 below A0.
      out += fmt::format("\\u{:04x}", static_cast<uint8_t>(valid_utf8[i + 1]));
      ++i;
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

}  // namespace

std::string visible_text(std::string_view bytes) {
  return escape_controls(utf8_lossy_prefix(bytes, std::numeric_limits<size_t>::max()));
}

std::string quoted_text(std::string_view bytes) { return escape_controls(utf8_lossy_prefix(bytes, QUOTED_TEXT_CHARS)); }

}  // namespace aza
