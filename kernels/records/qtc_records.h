// Plain-layout records of the limb-family launch preparation, and the nonce
// space constants both the host and the device code rely on.
//
// This header is read by nvcc (device code), by g++ compiling the same .cu
// files against the simulated platform, and by the host code in src/pow that
// fills the records. So it holds only fixed-width integers and arrays: no CUDA
// type, no std:: container, nothing whose layout could differ between the
// compilers. The records travel by value as kernel arguments, byte for byte.
#pragma once

#include <stdint.h>

// ---------------------------------------------------------------------------
// Nonce space of the limb family (energy, compact, prime).
//
// A limb-family nonce_lo is eight 32-bit limbs; limb k of index n is
// base[k] + n * stride[k]. The strides are chosen so that the external linear
// layer maps them onto only two lanes, which lets the host precompute the
// whole first round once per launch.

// The top two bits of a limb: set in the limb base exactly on the limbs whose
// stride is negative, so that those limbs start high and can only fall.
static constexpr uint32_t LIMB_TAG = 0xc0000000u;

// Largest start + batch size of one limb-family launch. Below it, no limb can
// leave 0..2^32-1 (tagged limbs start at >= 3*2^30 and fall by at most 22 per
// index, untagged ones start below 2^30 and rise by at most 34), so a limb is
// exactly linear in the index and the GPU never carries between limbs.
static constexpr uint32_t LIMB_BATCH_MAX = 1u << 26;

// Stride vector of energy and compact, and of prime. Held as signed 64-bit
// numbers so that host code can multiply by an index without narrowing.
static constexpr int64_t LIMB_STRIDE[8] = {4, -17, 11, -3, -8, 34, -22, 6};
static constexpr int64_t LIMB_STRIDE_PRIME[8] = {-4, 17, -11, 3, 4, -17, 11, -3};

// The same strides as scalars, for device code that may not index a host
// constexpr array at run time.
static constexpr int32_t LIMB_STRIDE_0 = 4, LIMB_STRIDE_1 = -17, LIMB_STRIDE_2 = 11, LIMB_STRIDE_3 = -3,
                         LIMB_STRIDE_4 = -8, LIMB_STRIDE_5 = 34, LIMB_STRIDE_6 = -22, LIMB_STRIDE_7 = 6;

// The two lanes each stride vector moves after the external linear layer
// (lanes 8-11 of the absorbed block being zero), and by how much per index:
//   LIMB_STRIDE:       lane 4 += 105 n, lane 8 += 35 n
//   LIMB_STRIDE_PRIME: lane 0 += 35 n,  lane 4 -= 35 n
static constexpr uint32_t LIMB_MOVE_LANE4_STEP = 105;  // energy, compact
static constexpr uint32_t LIMB_MOVE_LANE8_STEP = 35;   // energy, compact
static constexpr uint32_t PRIME_MOVE_LANE0_STEP = 35;  // prime, added
static constexpr uint32_t PRIME_MOVE_LANE4_STEP = 35;  // prime, subtracted

// ---------------------------------------------------------------------------
// First-round record of energy and compact, passed by value to their search
// kernels (112 bytes, every field element canonical).
//
// For index n (m = n mod 2^32) the kernel forms x4 = (v4 + 105 m)^7 and
// x8 = (v8 + 35 m)^7; the state after round 0 of the third permutation is
// w[] plus the external linear layer of the vector with x4 in lane 4 and x8
// in lane 8.
struct qtc_sp {
  uint64_t w[12];  // external_linear_layer(s), s = round-0 output with lanes 4 and 8 zeroed
  uint64_t v4;     // lane 4 of round 0's seventh-power input for index 0
  uint64_t v8;     // lane 8 of the same input
};

// First-round record of prime (128 bytes). Same idea with the moving lanes 0
// and 4, and round 1's constants already folded into w[].
struct PrimeParams {
  uint64_t w[12];        // external_linear_layer(s) + round 1 constants, s with lanes 0 and 4 zeroed
  uint64_t v0;           // lane 0 of round 0's seventh-power input for index 0
  uint64_t v4;           // lane 4 of the same input
  uint32_t start;        // low 32 bits of the launch's start index
  uint32_t target_word;  // share target bytes 0-3, big-endian
  uint32_t iters;        // indices per GPU thread
  uint32_t reserved;     // zero
};

static_assert(sizeof(qtc_sp) == 112, "qtc_sp is passed to the kernels byte for byte");
static_assert(sizeof(PrimeParams) == 128, "PrimeParams is passed to the kernel byte for byte");
