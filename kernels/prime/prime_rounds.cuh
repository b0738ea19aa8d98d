// The Poseidon2 rounds (width 12) as the prime search runs them, and the one
// hash word the search needs.
//
// A nonce's hash costs five permutations on the host; the search does less
// than two. The first two permutations depend only on the job (the midstate),
// the first round of the third only on the launch (the host folds it into
// PrimeParams, leaving two seventh powers per index), and of the fourth
// permutation only lane 0 of the last round matters: the search tests the
// first four hash bytes, which are the low half of that lane.
#pragma once

#include <stdint.h>

#include "prime_constants.cuh"
#include "prime_field.cuh"
#include "qtc_cuda.h"
#include "qtc_records.h"

// Lanes are always unrolled (they live in registers); rounds stay loops on
// the GPU, where a fully unrolled image would be several times larger for no
// gain once it no longer fits the instruction cache.
#if defined(__CUDACC__) || defined(__clang__)
#define PRIME_UNROLL _Pragma("unroll")
#else
#define PRIME_UNROLL _Pragma("GCC unroll 32")
#endif
#if defined(__CUDACC__)
#define PRIME_ROUND_LOOP _Pragma("unroll 1")
#else
#define PRIME_ROUND_LOOP _Pragma("GCC unroll 1")
#endif

// On the host the rounds stay loops too, and a round is a function of its
// own: inlined and unrolled whole into the search, the 128-bit temporaries
// of its reductions outgrow g++'s register allocation and travel through the
// stack (7.3 us per index instead of 4.5). On the GPU every round is inlined.
#if defined(__CUDACC__)
#define PRIME_ROUND_FN __forceinline__
#else
#define PRIME_ROUND_FN inline __attribute__((noinline))
#endif

namespace qtc_prime {

// Row offsets into RC_EXT.
constexpr int OPENING = 0;
constexpr int CLOSING = 4;

// y = M4 x on one block of four lanes, in place, by the addition chain
// t01 = x0 + x1, t23 = x2 + x3, t = t01 + t23, y0 = t + x1 + t01,
// y1 = t + x1 + 2 x2, y2 = t + x3 + t23, y3 = t + x3 + 2 x0. Each output
// (at most 7 lanes' worth) is folded back to 64 bits at once: keeping twelve
// 128-bit sums alive would cost the registers a 1024-thread block cannot spare.
__device__ __forceinline__ void m4(uint64_t& l0, uint64_t& l1, uint64_t& l2, uint64_t& l3) {
  const Wide x0 = l0, x1 = l1, x2 = l2, x3 = l3;
  const Wide t01 = x0 + x1;
  const Wide t23 = x2 + x3;
  const Wide t = t01 + t23;
  l0 = fold_small(t + x1 + t01);
  l1 = fold_small(t + x1 + (x2 << 1));
  l2 = fold_small(t + x3 + t23);
  l3 = fold_small(t + x3 + (x0 << 1));
}

// The external linear layer: 2*M4 on the diagonal blocks and M4 elsewhere,
// that is M4 on each block, then every lane plus the sum of its column over
// the three blocks.
__device__ __forceinline__ void linear_layer(uint64_t s[12]) {
  m4(s[0], s[1], s[2], s[3]);
  m4(s[4], s[5], s[6], s[7]);
  m4(s[8], s[9], s[10], s[11]);
  PRIME_UNROLL
  for (int j = 0; j < 4; ++j) {
    const Wide c = static_cast<Wide>(s[j]) + s[4 + j] + s[8 + j];
    s[j] = fold_small(c + s[j]);
    s[4 + j] = fold_small(c + s[4 + j]);
    s[8 + j] = fold_small(c + s[8 + j]);
  }
}

__device__ PRIME_ROUND_FN void external_round(uint64_t s[12], int row) {
  PRIME_UNROLL
  for (int i = 0; i < 12; ++i) s[i] = pow7(add(s[i], RC_EXT[row * 12 + i]));
  linear_layer(s);
}

__device__ PRIME_ROUND_FN void internal_rounds(uint64_t s[12]) {
  PRIME_ROUND_LOOP
  for (int r = 0; r < 22; ++r) {
    s[0] = pow7(add(s[0], RC_INT[r]));
    Wide sum = 0;
    PRIME_UNROLL
    for (int i = 0; i < 12; ++i) sum += s[i];
    const uint64_t t = fold_small(sum);
    PRIME_UNROLL
    for (int i = 0; i < 12; ++i) s[i] = mul_add(DIAG[i], s[i], t);
  }
}

// The third permutation of index n from round 1 on. The host has run round 0
// for index 0 everywhere except the two lanes the limbs move (lane 0 by +35n,
// lane 4 by -35n); the seventh powers a and b of those two lanes enter through
// the linear layer of a vector that is zero elsewhere, whose image is
//   block 0: 2a, a, a, 3a    block 1: 2b, b, b, 3b    block 2: 0
// plus the column sums (2, 1, 1, 3) * (a + b) on every block. Round 1's
// constants are already in w[], so round 1 starts at its S-box.
__device__ __forceinline__ void third_permutation(const PrimeParams& params, uint32_t n, uint64_t s[12]) {
  const uint64_t step = static_cast<uint64_t>(PRIME_MOVE_LANE0_STEP) * n;
  const Wide a = pow7(add(params.v0, step));
  const Wide b = pow7(sub_small(params.v4, step));
  const Wide ab = a + b;
  const Wide ab2 = ab << 1;
  const Wide ab3 = ab2 + ab;
  s[0] = fold_small(params.w[0] + (a << 1) + ab2);
  s[1] = fold_small(params.w[1] + a + ab);
  s[2] = fold_small(params.w[2] + a + ab);
  s[3] = fold_small(params.w[3] + (a << 1) + a + ab3);
  s[4] = fold_small(params.w[4] + (b << 1) + ab2);
  s[5] = fold_small(params.w[5] + b + ab);
  s[6] = fold_small(params.w[6] + b + ab);
  s[7] = fold_small(params.w[7] + (b << 1) + b + ab3);
  s[8] = fold_small(params.w[8] + ab2);
  s[9] = fold_small(params.w[9] + ab);
  s[10] = fold_small(params.w[10] + ab);
  s[11] = fold_small(params.w[11] + ab3);

  PRIME_UNROLL
  for (int i = 0; i < 12; ++i) s[i] = pow7(s[i]);
  linear_layer(s);
  external_round(s, OPENING + 2);
  external_round(s, OPENING + 3);
  internal_rounds(s);
  PRIME_ROUND_LOOP
  for (int r = 0; r < 4; ++r) external_round(s, CLOSING + r);
}

// Lane 0 of the fourth permutation's output, not yet canonical. The last
// round's linear layer is reduced to its first row:
//   lane 0 = 2 y0 + y4 + y8, y4k = 2 x4k + 3 x4k+1 + x4k+2 + x4k+3.
__device__ __forceinline__ uint64_t fourth_permutation_lane0(uint64_t s[12]) {
  // The fourth absorbed block is [1, 1, 0, ...]: the padding of a 96-byte input.
  s[0] = add(s[0], 1);
  s[1] = add(s[1], 1);
  linear_layer(s);
  PRIME_ROUND_LOOP
  for (int r = 0; r < 4; ++r) external_round(s, OPENING + r);
  internal_rounds(s);
  PRIME_ROUND_LOOP
  for (int r = 0; r < 3; ++r) external_round(s, CLOSING + r);

  Wide lane0 = 0;
  PRIME_UNROLL
  for (int k = 0; k < 12; k += 4) {
    const Wide x0 = pow7(add(s[k], RC_EXT[(CLOSING + 3) * 12 + k]));
    const Wide x1 = pow7(add(s[k + 1], RC_EXT[(CLOSING + 3) * 12 + k + 1]));
    const Wide x2 = pow7(add(s[k + 2], RC_EXT[(CLOSING + 3) * 12 + k + 2]));
    const Wide x3 = pow7(add(s[k + 3], RC_EXT[(CLOSING + 3) * 12 + k + 3]));
    Wide y = (x0 << 1) + (x1 << 1) + x1 + x2 + x3;
    if (k == 0) y <<= 1;
    lane0 += y;
  }
  return fold_small(lane0);
}

// Hash bytes 0-3 of index n read as a big-endian number: the low half of the
// canonical first output lane, whose bytes are stored least significant first.
__device__ __forceinline__ uint32_t hash_word(const PrimeParams& params, uint32_t n) {
  uint64_t s[12];
  third_permutation(params, n, s);
  const uint32_t low = static_cast<uint32_t>(canonical(fourth_permutation_lane0(s)));
  return (low << 24) | ((low & 0xff00u) << 8) | ((low >> 8) & 0xff00u) | (low >> 24);
}

}  // namespace qtc_prime
