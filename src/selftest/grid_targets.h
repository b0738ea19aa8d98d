// The targets the stage-4 grid checks give the mining kernel.
//
// Each is built from a vector's own expected hash so that the vector's nonce
// sits exactly on the edge of the test: hash + 1 must report it, hash must
// not, and a target equal to the hash in its first 32 bytes forces the
// kernel to decide on the second half.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "pow/target.h"

namespace aza {

// The hash plus one; none when the hash is all 0xff (no target above it).
std::optional<Target512> hash_plus_one(std::span<const uint8_t, 64> hash);

// Bytes 32-63 plus one as a 256-bit number, bytes 0-31 kept; none when bytes
// 32-63 are all 0xff. Whenever it exists it equals `hash_plus_one`.
std::optional<Target512> low_half_plus_one(std::span<const uint8_t, 64> hash);

// 00 0f ff ff ...: about one limb-family hash in 4096 meets it.
Target512 limb_production_target();

// 1f ff ff ...: about one hash in eight meets it.
Target512 limb_exact_set_target();

// `word` big-endian in bytes 0-3, zeros after: the prime kernel keeps a nonce
// whose first four hash bytes, read big-endian, are at most the word.
Target512 prime_target(uint32_t word);

}  // namespace aza
