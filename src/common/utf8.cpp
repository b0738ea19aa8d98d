#include "common/utf8.h"

#include <cstdint>

namespace aza {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Length of the well-formed sequence at the start of `rest` (1-4), or 0 with
// `bad` set to the bytes that one replacement character stands for.
size_t sequence_length(std::string_view rest, size_t& bad) {
  const auto b0 = static_cast<uint8_t>(rest[0]);
  if (b0 < 0x80) return 1;
  size_t length = 0;
  uint8_t lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;  // no overlong forms
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  size_t i = 1;
  for (; i < length && i < rest.size(); ++i) {
    const auto b = static_cast<uint8_t>(rest[i]);
    const bool ok = i == 1 ? (b >= lo && b <= hi) : is_continuation(b);
    if (!ok) break;
  }
  if (i == length) return length;
  bad = i;
  return 0;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t bad = 0;
    const size_t length = sequence_length(bytes.substr(pos), bad);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

std::string utf8_lossy_prefix(std::string_view bytes, size_t max_chars) {
  std::string out;
  size_t chars = 0;
  size_t pos = 0;
  while (pos < bytes.size() && chars < max_chars) {
    size_t bad = 0;
    const size_t length = sequence_length(bytes.substr(pos), bad);
    if (length > 0) {
      out.append(bytes.substr(pos, length));
      pos += length;
    } else {
      out.append(REPLACEMENT);
      pos += bad;
    }
    ++chars;
  }
  return out;
}

}  // namespace aza
