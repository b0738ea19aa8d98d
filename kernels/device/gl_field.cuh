// Goldilocks arithmetic on 32-bit limbs, p = 2^64 - 2^32 + 1.
//
// A lane is a 64-bit word whose two 32-bit halves are the limbs the GPU
// works on; any word congruent to the value modulo p is a valid lane, so
// nothing is reduced to canonical form until it is stored or compared. Two
// identities carry every reduction: 2^64 = 2^32 - 1 (EPS) and 2^96 = -1.
//
// Products are built from four (a square: three) 32 x 32 -> 64 partial
// products into four 32-bit limbs l0..l3 and reduced as
//     l0 + l1 2^32 + l2 (2^32 - 1) - l3,
// with every carry or borrow out of 64 bits worth +-EPS. Sums of several
// lanes are accumulated unreduced in 96 bits (Acc96) and folded once.
//
// The three reduction flavours below are equivalent; the modules pick one
// each (the choice only moves instructions around on the GPU):
//   Gl32       no multiplier: l2 (2^32 - 1) as a shift and a subtraction.
//   Gl32v7     subtract l3 first, then add l2 * Wk.
//   Gl32v10    add l2 * Wk first, then subtract l3.
// Wk (2^32 - 1) is a constant symbol of the module; the flavours read it
// through the key type K (K::wk()), so each module's code reads its own.
#pragma once

#include "gl_portable.cuh"

namespace aza::dev {

// 2^64 mod p; added for a carry out of bit 63, subtracted for a borrow.
constexpr u64 GL_EPS = 0xFFFFFFFFull;
// The largest canonical word is p - 1 = 0xFFFFFFFF00000000.
constexpr u64 GL_P_MINUS_1 = 0xFFFFFFFF00000000ull;

// Unreduced sum of a few lanes: words 0-1 in lo, word 2 in hi. 28 lanes at
// most enter one sum (the external linear layer), far below 2^96.
struct Acc96 {
  u64 lo;
  u32 hi;
};

// EPS when the condition (a carry or borrow) holds, else 0, without a
// branch: carries are coin flips on field elements, so a branch would be
// mispredicted half the time on the CPU; on the GPU it is a select either way.
__device__ __forceinline__ u64 eps_if(bool c) { return (0 - static_cast<u64>(c)) & GL_EPS; }

__device__ __forceinline__ Acc96 acc(u64 x) { return Acc96{x, 0u}; }
__device__ __forceinline__ Acc96 acc(Acc96 a) { return a; }

__device__ __forceinline__ Acc96 operator+(Acc96 a, u64 b) {
  const u64 lo = a.lo + b;
  return Acc96{lo, a.hi + static_cast<u32>(lo < b)};
}

__device__ __forceinline__ Acc96 operator+(Acc96 a, Acc96 b) {
  const u64 lo = a.lo + b.lo;
  return Acc96{lo, a.hi + b.hi + static_cast<u32>(lo < b.lo)};
}

// a + c for a canonical c (or any c below p): a carry out of 64 bits is
// worth EPS and, since c < p, adding it back cannot carry again.
__device__ __forceinline__ u64 add_canon(u64 a, u64 c) {
  const u64 s = a + c;
  return s + eps_if(s < c);
}

// 128-bit product as two 64-bit halves: limbs l0, l1 in lo; l2, l3 in hi.
struct Wide128 {
  u64 lo;
  u64 hi;
};

// The cross products are added one at a time: fewer partial products live
// at once than summing them first, which the register-bound search kernels
// need more than the one saved addition.
__device__ __forceinline__ Wide128 mul_wide(u64 a, u64 b) {
  const u32 a0 = lo32(a), a1 = hi32(a), b0 = lo32(b), b1 = hi32(b);
  u64 lo = wide(a0, b0);
  u64 hi = wide(a1, b1);
  const u64 m1 = wide(a0, b1);
  u64 t = lo + (m1 << 32);
  hi += (m1 >> 32) + static_cast<u64>(t < lo);
  lo = t;
  const u64 m2 = wide(a1, b0);
  t = lo + (m2 << 32);
  hi += (m2 >> 32) + static_cast<u64>(t < lo);
  return Wide128{t, hi};
}

// a^2 with the cross product 2 a0 a1 formed once.
__device__ __forceinline__ Wide128 sqr_wide(u64 a) {
  const u32 a0 = lo32(a), a1 = hi32(a);
  const u64 p00 = wide(a0, a0), p01 = wide(a0, a1), p11 = wide(a1, a1);
  const u64 lo = p00 + (p01 << 33);
  const u64 hi = p11 + (p01 >> 31) + static_cast<u64>(lo < p00);
  return Wide128{lo, hi};
}

// w + s + t for 64-bit s and t: the internal round's fused update. It cannot
// overflow 128 bits: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
__device__ __forceinline__ Wide128 add_into(Wide128 w, u64 s) {
  const u64 lo = w.lo + s;
  return Wide128{lo, w.hi + static_cast<u64>(lo < s)};
}

// ---- reduction flavours ----------------------------------------------------

struct Gl32 {
  __device__ static __forceinline__ u64 reduce(Wide128 w) {
    const u32 l2 = lo32(w.hi), l3 = hi32(w.hi);
    u64 r = w.lo - l3;
    r -= eps_if(w.lo < l3);  // the wrap added 2^64 = EPS too much
    // l2 (2^32 - 1) = (l2 << 32) - l2: never negative, below 2^64.
    const u64 t = (static_cast<u64>(l2) << 32) - l2;
    const u64 s = r + t;
    return s + eps_if(s < t);
  }
  __device__ static __forceinline__ u64 fold(Acc96 a) {
    const u64 t = (static_cast<u64>(a.hi) << 32) - a.hi;
    const u64 s = a.lo + t;
    return s + eps_if(s < t);
  }
};

template <class K>
struct Gl32v7 {
  __device__ static __forceinline__ u64 reduce(Wide128 w) {
    const u32 l2 = lo32(w.hi), l3 = hi32(w.hi);
    u64 r = w.lo - l3;
    r -= eps_if(w.lo < l3);
    const u64 t = wide(l2, K::wk());
    const u64 s = r + t;
    return s + eps_if(s < t);
  }
  __device__ static __forceinline__ u64 fold(Acc96 a) {
    const u64 t = wide(a.hi, K::wk());
    const u64 s = a.lo + t;
    return s + eps_if(s < t);
  }
};

template <class K>
struct Gl32v10 {
  __device__ static __forceinline__ u64 reduce(Wide128 w) {
    const u32 l2 = lo32(w.hi), l3 = hi32(w.hi);
    const u64 t = wide(l2, K::wk());
    u64 s = w.lo + t;
    // After a carry s < t <= (2^32 - 1)^2, so adding EPS cannot carry.
    s += eps_if(s < t);
    const u64 r = s - l3;
    // After a borrow r >= 2^64 - 2^32 + 1 > EPS, so this cannot borrow.
    return r - eps_if(s < l3);
  }
  __device__ static __forceinline__ u64 fold(Acc96 a) {
    const u64 s = a.lo + wide(a.hi, K::wk());
    return s + eps_if(s < a.lo);
  }
};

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

// ---- powers ----------------------------------------------------------------

template <class F>
__device__ __forceinline__ u64 mul(u64 a, u64 b) {
  return F::reduce(mul_wide(a, b));
}

template <class F>
__device__ __forceinline__ u64 sqr(u64 a) {
  return F::reduce(sqr_wide(a));
}

// x^7 = x^3 x^4: four multiplications.
template <class F>
__device__ __forceinline__ u64 pow7(u64 x) {
  const u64 x2 = sqr<F>(x);
  const u64 x3 = mul<F>(x2, x);
  const u64 x4 = sqr<F>(x2);
  return mul<F>(x3, x4);
}

}  // namespace aza::dev
