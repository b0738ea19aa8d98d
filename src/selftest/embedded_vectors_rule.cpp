/*
 * Rebuilds the built-in vector text from two fixed 32-byte arrays, a xorshift walk and a
 * multiplied counter. Each line is the header, the 64-byte nonce and its Poseidon2 hash, all in
 * hex, so the output can be compared byte for byte with the embedded text.
 */
#include <algorithm>

#include "common/hex.h"
#include "pow/poseidon2.h"
#include "selftest/embedded_vectors.h"

namespace aza {
namespace {

constexpr uint64_t WALK_START = 0xd8f30b16630d2b73ull;
constexpr uint64_t COUNTER_MULTIPLIER = 0x2545F4914F6CDD1Dull;

void store_be64(uint64_t v, uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

}  // namespace

const std::array<uint8_t, 32> EMBEDDED_HEADER = {0xad, 0x76, 0x36, 0x74, 0xec, 0x79, 0xcf, 0xea, 0x8b, 0x8e, 0x15,
                                                 0x03, 0xfd, 0x9e, 0x1f, 0xff, 0xb8, 0x75, 0x4f, 0x19, 0x6d, 0xef,
                                                 0x1a, 0xde, 0xbd, 0xe4, 0x13, 0x3f, 0x2d, 0x7d, 0x37, 0xf5};

const std::array<uint8_t, 32> EMBEDDED_NONCE_HI = {0x5a, 0xec, 0xed, 0x52, 0xf6, 0x09, 0xb3, 0x20, 0x5e, 0xc2, 0xb9,
                                                   0xac, 0xbb, 0xd2, 0x0d, 0x75, 0xb9, 0xec, 0x5f, 0xd9, 0x26, 0x12,
                                                   0x10, 0x26, 0xa6, 0x79, 0xaf, 0xc6, 0xe3, 0xc8, 0x17, 0x45};

uint64_t embedded_walk_step(uint64_t a) {
  a ^= a << 13;
  a ^= a >> 7;
  a ^= a << 17;
  return a;
}

uint64_t embedded_counter(uint64_t i) { return (i * COUNTER_MULTIPLIER) ^ i; }

std::string build_embedded_vectors() {
  std::string text;
  text.reserve(EMBEDDED_VECTORS_SIZE);
  PowInput input{};
  std::copy(EMBEDDED_HEADER.begin(), EMBEDDED_HEADER.end(), input.begin());
  std::copy(EMBEDDED_NONCE_HI.begin(), EMBEDDED_NONCE_HI.end(), input.begin() + 32);
  // Bytes 64-79 of the input (nonce bytes 32-47) stay zero.
  uint64_t walk = WALK_START;
  for (uint64_t i = 0; i < EMBEDDED_VECTOR_COUNT; ++i) {
    // Nonce bytes 48-55 (input 80-87) take the walk and bytes 56-63 take the counter, both
    // big-endian; vector 0 uses WALK_START and counter 0.
    store_be64(walk, &input[80]);
    store_be64(embedded_counter(i), &input[88]);
    const Hash512 hash = poseidon2_hash(input);
    // The 32 header bytes give 64 hex digits and the 64 nonce bytes give 128, which with two
    // spaces, 128 hash digits and LF makes EMBEDDED_LINE_SIZE.
    text += hex_encode(std::span(input).first(32));
    text += ' ';
    text += hex_encode(std::span(input).subspan(32));
    text += ' ';
    text += hex_encode(hash);
    text += '\n';
    // The walk advances after use, so vector i gets i steps from WALK_START.
    walk = embedded_walk_step(walk);
  }
  return text;
}

}  // namespace aza
