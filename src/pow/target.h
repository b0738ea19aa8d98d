// 512-bit targets: their hex text, the "meets" rule and the +1 used to turn a
// hash into the smallest target it meets.
//
// Hashes and targets compare as unsigned big-endian numbers, byte 0 most
// significant, even though byte 0 of a hash is the low byte of its first
// field element: that is the network's order, and the GPUs compare the same way.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "common/error.h"

namespace aza {

using Target512 = std::array<uint8_t, 64>;

// Trims Unicode white space, drops every leading "0x" (lower-case x only),
// then needs exactly 128 hex digits.
// Errors: "expected 128 hex digits, got {}" (bytes left),
//         "Invalid character {:?} at position {}" (first bad digit).
Result<Target512> parse_target(std::string_view text);

// True when `hash` is strictly below `target`; equal does not meet.
bool meets_target(std::span<const uint8_t, 64> hash, std::span<const uint8_t, 64> target);

// Bytes 0-3 of a target read big-endian: the word the prime kernel compares
// the first four bytes of each hash with.
uint32_t target_word(std::span<const uint8_t, 64> target);

// Adds 1 to a big-endian number in place; false when it wrapped to zero.
bool increment_be(std::span<uint8_t, 64> number);

}  // namespace aza
