// Goldilocks arithmetic, p = 2^64 - 2^32 + 1, for every device module.
//
// A lane is a 64-bit word; any word congruent to the value modulo p is a
// valid lane, so nothing is reduced to canonical form until it is stored or
// compared. Two identities carry every reduction: 2^64 = 2^32 - 1 (EPS) and
// 2^96 = -1.
//
// Everything is written on unsigned __int128 and nothing else: the 128-bit
// product, the reduction
//     lo + l2 (2^32 - 1) - l3        (l2, l3: the upper two 32-bit limbs)
// held in 128 bits, and one final correction by its carry word times EPS.
// nvcc turns the 128-bit additions into chains of IADD3 with carry-out and
// IADD3.X and the products into IMAD.WIDE.U32(.X); the previous form, which
// found each carry with a 64-bit comparison and a select, cost three times
// the instructions per product. g++ compiles the same source to add/adc and
// mul for the simulated device.
//
// Sums of several lanes are accumulated in 128 bits (Acc) and folded once.
//
// The multiplier EPS is a literal, an immediate operand of IMAD.WIDE.U32.
// (Each module still defines its `Wk` symbols.)
#pragma once

#include "gl_portable.cuh"

namespace aza::dev {

// 2^64 mod p; what a carry out of bit 63 is worth.
constexpr u64 GL_EPS = 0xFFFFFFFFull;
// The largest canonical word is p - 1 = 0xFFFFFFFF00000000.
constexpr u64 GL_P_MINUS_1 = 0xFFFFFFFF00000000ull;

// Unreduced 128-bit sum of a few lanes, or a product.
using Acc = u128;

__device__ __forceinline__ Acc acc(u64 x) { return x; }
__device__ __forceinline__ Acc acc(Acc a) { return a; }

__device__ __forceinline__ u64 lo64(u128 x) { return static_cast<u64>(x); }
__device__ __forceinline__ u64 hi64(u128 x) { return static_cast<u64>(x >> 64); }

// The one correction every reduction ends with. t is a value whose high word
// is 0, 1 (a carry: worth +EPS) or 2^64 - 1 (a borrow, the two's complement
// of -1: worth -EPS, and hi64(t) * EPS is exactly -EPS modulo 2^64). The
// result never wraps: after a carry lo64(t) is below 2^64 - EPS, after a
// borrow at least EPS (see the callers).
__device__ __forceinline__ u64 settle(u128 t) { return lo64(t) + hi64(t) * GL_EPS; }

// Any 128-bit value to a congruent 64-bit word.
//   t = lo + l2 EPS - l3 lies in (-2^32, 2^64 + 2^64 - 2^33 + 1], so its
//   high word is -1, 0 or 1. After a carry lo64(t) <= (2^32 - 1)^2 - 1; after
//   a borrow lo64(t) >= 2^64 - 2^32 + 1. The borrow needs l2 = 0 and
//   lo < l3 (a product such as 2^63 * 2^33 k); it is rare but real.
__device__ __forceinline__ u64 reduce(u128 x) {
  const u64 h = hi64(x);
  const u128 t = static_cast<u128>(lo64(x)) + wide(opaque32(lo32(h)), 0xFFFFFFFFu) - hi32(h);
  return settle(t);
}

// A sum of at most 2^32 lanes (high word below 2^32): lo + hi EPS, whose
// carry is at most 1, and after it lo64 is at most (2^32 - 1)^2 - 1.
__device__ __forceinline__ u64 fold(Acc a) { return settle(static_cast<u128>(lo64(a)) + hi64(a) * GL_EPS); }

// The same with the high word taken as the 32-bit limb it is (opaque32):
// fewer instructions, but ptxas keeps more values live around it. The
// prime image (1024-thread blocks, its folds after every M4) gains from it
// with no spill; in fast120 the same change spills.
__device__ __forceinline__ u64 fold_limb(Acc a) {
  return settle(static_cast<u128>(lo64(a)) + wide(opaque32(lo32(hi64(a))), 0xFFFFFFFFu));
}

__device__ __forceinline__ u128 mul_wide(u64 a, u64 b) { return static_cast<u128>(a) * b; }

// a + c for any c below p: at most one carry, worth EPS, after which the
// word is at most p - 2 and adding EPS cannot carry again.
__device__ __forceinline__ u64 add_canon(u64 a, u64 c) { return settle(static_cast<u128>(a) + c); }

// ---- canonical forms -------------------------------------------------------
// A word at least p stands for word - p = word + EPS (mod 2^64).

enum class Canon {
  MIN,   // the smaller of v and v + EPS (mod 2^64): no comparison with p
  TEST,  // compare with p - 1, then add EPS
};

template <Canon C>
__device__ __forceinline__ u64 canonical(u64 v) {
  if constexpr (C == Canon::MIN) {
    const u64 w = v + GL_EPS;
    return w < v ? w : v;
  } else {
    return v > GL_P_MINUS_1 ? v + GL_EPS : v;
  }
}

// ---- products and powers ---------------------------------------------------

__device__ __forceinline__ u64 mul(u64 a, u64 b) { return reduce(mul_wide(a, b)); }

__device__ __forceinline__ u64 sqr(u64 a) { return reduce(mul_wide(a, a)); }

// x^7 = x^3 x^4: four multiplications.
__device__ __forceinline__ u64 pow7(u64 x) {
  const u64 x2 = sqr(x);
  const u64 x3 = mul(x2, x);
  const u64 x4 = sqr(x2);
  return mul(x3, x4);
}

}  // namespace aza::dev
