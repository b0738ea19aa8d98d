// How a 64-byte nonce is laid out, and how a reported index becomes a nonce
// again.
//
// Bytes 0-31 (`nonce_hi`) are the job's 4-byte prefix and 28 random bytes of
// the GPU worker. Bytes 32-63 (`nonce_lo`) depend on the kernel family:
//  - counter family (hb89, fast89, fast120, fast86): 24 fixed random bytes,
//    then the index as a 64-bit big-endian counter;
//  - limb family (energy, compact, prime): eight 32-bit little-endian limbs,
//    limb k of index n being base[k] + n * stride[k].
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "qtc_records.h"

namespace aza {

using Nonce512 = std::array<uint8_t, 64>;
// Limbs of index 0 of one limb-family launch.
using LimbBase = std::array<uint32_t, 8>;
// One of LIMB_STRIDE or LIMB_STRIDE_PRIME.
using StrideTable = std::span<const int64_t, 8>;

inline constexpr StrideTable limb_strides() { return StrideTable(LIMB_STRIDE); }
inline constexpr StrideTable prime_strides() { return StrideTable(LIMB_STRIDE_PRIME); }

// The limb base of a launch from the engine's launch counter (before its
// increment) and the job's base32 (the worker's 24 random bytes of nonce_lo,
// then 8 zero bytes). Words r0 and r1 of base32 give way to the counter, so
// each launch of an engine gets its own base and indices restart at 0.
LimbBase limb_base_energy(uint64_t launch_counter, std::span<const uint8_t, 32> base32);
LimbBase limb_base_prime(uint64_t launch_counter, std::span<const uint8_t, 32> base32);

// Whether a limb-family launch of `batch_size` indices from `start` stays
// within LIMB_BATCH_MAX (ending exactly on it is allowed), without
// overflowing on absurd arguments.
constexpr bool limb_batch_fits(uint64_t start, uint64_t batch_size) {
  return start <= LIMB_BATCH_MAX && batch_size <= LIMB_BATCH_MAX - start;
}

// The nonce of a reported index. Without a limb base (counter family) it is
// nonce_hi, the 24 fixed bytes and the index big-endian, and never fails.
// With one (limb family) it is nonce_hi and the eight limbs; none for a
// negative index, an overflowing product, or a limb outside 0..2^32-1. The
// base must be the one of the buffer the batch ran on.
std::optional<Nonce512> rebuild_nonce(std::span<const uint8_t, 32> nonce_hi, std::span<const uint8_t, 24> fixed_lo,
                                      const std::optional<LimbBase>& limb_base, StrideTable strides, int64_t index);

}  // namespace aza
