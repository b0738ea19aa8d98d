// Hex text of hashes, targets, nonces, keys and signatures.
//
// Written text is always lower case; read text may use either case. Decoding
// errors carry the texts operators and pools already know: "Odd number of
// digits" (checked before any character) and "Invalid character 'g' at
// position 5" (the first bad byte, position counted from 0 in the text).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

namespace aza {

std::string hex_encode(std::span<const uint8_t> bytes);

// Decodes two digits per byte, high nibble first.
Result<std::vector<uint8_t>> hex_decode(std::string_view text);

// Decodes into a caller's buffer without allocating; the text must hold
// exactly 2 × out.size() digits, else "Invalid string length".
Status hex_decode_into(std::string_view text, std::span<uint8_t> out);

// The debug form of one character as the messages show it: between single
// quotes, with \n, \t, \r, \0, \\ and \' escaped and other control
// characters as \u{..}. A byte of 0x80 or more stands for the code point of
// the same value, since the decoders report bytes, not UTF-8 sequences.
std::string quoted_char(uint8_t byte);

}  // namespace aza
