/*
 * Parses hex targets and compares and increments 64-byte big-endian numbers.
 */
#include "pow/target.h"

#include <cstring>

#include "common/hex.h"
#include "common/unicode_space.h"

namespace aza {

Result<Target512> parse_target(std::string_view text) {
  std::string_view digits = trim_unicode_space(text);
  while (digits.starts_with("0x")) digits.remove_prefix(2);
  if (digits.size() != 128) return fail("expected 128 hex digits, got {}", digits.size());
  Target512 target;
  if (auto decoded = hex_decode_into(digits, target); !decoded) return std::move(decoded).error();
  return target;
}

bool meets_target(std::span<const uint8_t, 64> hash, std::span<const uint8_t, 64> target) {
  // memcmp compares unsigned bytes from byte 0, which matches a big-endian numeric comparison.
  return std::memcmp(hash.data(), target.data(), 64) < 0;
}

uint32_t target_word(std::span<const uint8_t, 64> target) {
  return uint32_t(target[0]) << 24 | uint32_t(target[1]) << 16 | uint32_t(target[2]) << 8 | uint32_t(target[3]);
}

bool increment_be(std::span<uint8_t, 64> number) {
  // Example: ... 00 ff ff becomes ... 01 00 00. All 0xff wraps to zero and returns false.
  for (size_t i = number.size(); i-- > 0;) {
    if (number[i] != 0xff) {
      ++number[i];
      return true;
    }
    number[i] = 0x00;
  }
  return false;
}

}  // namespace aza
