/*
 * Converts bytes to lower-case hex and back. Both decoders check the length first, then share one
 * digit loop that stops at the first bad character and reports its position.
 */
#include "common/hex.h"

namespace aza {
namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// Gives the value of one hex digit in either case, or -1 for any other byte.
int nibble(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Shared by both decoders: the text's length has been checked already.
Status decode_digits(std::string_view text, uint8_t* out) {
  // Steps two characters at a time and checks the high digit first, so "zz" reports position 0.
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(static_cast<uint8_t>(text[i]));
    if (hi < 0) return fail("Invalid character {} at position {}", quoted_char(text[i]), i);
    const int lo = nibble(static_cast<uint8_t>(text[i + 1]));
    if (lo < 0) return fail("Invalid character {} at position {}", quoted_char(text[i + 1]), i + 1);
    // For example, "4f" gives hi 4 and lo 15, which make the byte 0x4f.
    out[i / 2] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return {};
}

}  // namespace

std::string hex_encode(std::span<const uint8_t> bytes) {
  std::string out(bytes.size() * 2, '0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    out[2 * i] = DIGITS[bytes[i] >> 4];
    out[2 * i + 1] = DIGITS[bytes[i] & 15];
  }
  return out;
}

Result<std::vector<uint8_t>> hex_decode(std::string_view text) {
  if (text.size() % 2 != 0) return Error("Odd number of digits");
  std::vector<uint8_t> out(text.size() / 2);
  if (auto s = decode_digits(text, out.data()); !s) return std::move(s).error();
  return out;
}

Status hex_decode_into(std::string_view text, std::span<uint8_t> out) {
  if (text.size() % 2 != 0) return Error("Odd number of digits");
  // Oddness is checked first, so 3 digits for a 2-byte buffer reports "Odd number of digits"
  // rather than the length error.
  if (text.size() != out.size() * 2) return Error("Invalid string length");
  return decode_digits(text, out.data());
}

std::string quoted_char(uint8_t byte) {
  std::string body;
  switch (byte) {
    case '\0': body = "\\0"; break;
    case '\t': body = "\\t"; break;
    case '\n': body = "\\n"; break;
    case '\r': body = "\\r"; break;
    case '\\': body = "\\\\"; break;
    case '\'': body = "\\'"; break;
    default:
      if (byte < 0x20 || (byte >= 0x7f && byte < 0xa0) || byte == 0xad) {
        body = fmt::format("\\u{{{:x}}}", byte);
      } else if (byte < 0x80) {
        body = std::string(1, static_cast<char>(byte));
      } else {  // code point U+0080..U+00FF written as UTF-8
        // For example, 0xe9 becomes C3 A9: 0xc0 | 3 and 0x80 | 0x29.
        body = {static_cast<char>(0xc0 | (byte >> 6)), static_cast<char>(0x80 | (byte & 0x3f))};
      }
  }
  return "'" + body + "'";
}

}  // namespace aza
