// The Poseidon2 permutation (width 12, Goldilocks) and the sponge that turns
// the 96-byte proof-of-work input into a 64-byte hash.
//
// This host hash is the reference of the whole miner: every nonce a GPU
// reports is hashed again here before it is queued, and every GPU path is
// self-tested against it. It shares no code with the device kernels on
// purpose. No call allocates, locks or keeps state between calls.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace aza {

inline constexpr size_t POW_INPUT_SIZE = 96;
inline constexpr size_t HASH_SIZE = 64;

// mining_hash (32 bytes) followed by the 64-byte nonce.
using PowInput = std::array<uint8_t, POW_INPUT_SIZE>;
// Eight canonical field elements, each 8 bytes little-endian.
using Hash512 = std::array<uint8_t, HASH_SIZE>;
// Twelve lanes; 0-7 the rate, 8-11 the capacity. Lanes may be non-canonical.
using Poseidon2State = std::array<uint64_t, 12>;

// The 12x12 external layer: M4 on each group of four lanes, then each lane
// plus the sum of the lanes at its position in the three groups.
void external_linear_layer(Poseidon2State& state);

// Adds one row of round constants, raises every lane to the 7th power, then
// applies the external linear layer.
void external_round(Poseidon2State& state, const uint64_t (&constants)[12]);

void poseidon2_permute(Poseidon2State& state);

// Sponge over field elements: up to 8 pending elements wait in `buffer`;
// the eighth triggers `sponge_absorb`.
struct Sponge {
  Poseidon2State state{};
  std::array<uint64_t, 8> buffer{};
  uint32_t pending = 0;
};

// Adds the 8 buffered elements into lanes 0-7, permutes, empties the buffer.
void sponge_absorb(Sponge& sponge);
// Queues one element, absorbing when the buffer is full.
void sponge_push(Sponge& sponge, uint64_t element);

// The hash of any byte string: 4-byte little-endian pieces, a terminator
// element holding the tail and a 0x01 byte, one more element 1, zero padding,
// then eight elements squeezed over two rounds of output.
Hash512 poseidon2_hash_bytes(std::span<const uint8_t> bytes);

// The proof-of-work hash: five permutations.
Hash512 poseidon2_hash(const PowInput& input);

// The sponge state after absorbing mining_hash and nonce_hi (the first two
// blocks, two permutations): what the limb-family engines read back from the
// GPU as their midstate.
Poseidon2State poseidon2_midstate(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi);

}  // namespace aza
