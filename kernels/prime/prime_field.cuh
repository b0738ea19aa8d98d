// Goldilocks arithmetic (p = 2^64 - 2^32 + 1) for the prime search image.
//
// Lanes are 64-bit words that may hold any value congruent to the field
// element (the words p .. 2^64-1 stand for 0 .. 2^32-2); they are made
// canonical only where the kernel looks at a hash word. Sums of several lanes
// are formed in 128 bits and folded once, with 2^64 = 2^32 - 1 and
// 2^96 = -1 (mod p), so no reduction needs a division or a branch that
// depends on more than a carry. nvcc lowers the 128-bit type to carry chains
// on the 32-bit ALU and the host compiler to add/adc pairs, so the same code
// serves the sm_120 image and the simulated device.
#pragma once

#include <stdint.h>

#include "qtc_cuda.h"

namespace qtc_prime {

__extension__ typedef unsigned __int128 Wide;

// 2^64 mod p: what a carry out of bit 63 is worth.
constexpr uint64_t EPS = 0xffffffffull;
constexpr uint64_t P = 0xffffffff00000001ull;

// x + EPS or x - EPS when `carry` is set, else x. The same arithmetic is
// spelt for each compiler: nvcc keeps the branch as a predicated add (written
// as a select it needed spill slots at the 1024-thread register bound), while
// the host compiler turns the branch into a jump mispredicted on every other
// carry and the select into a conditional move (3.5x faster on the simulation).
__device__ __forceinline__ uint64_t plus_eps_if(uint64_t x, bool carry) {
#if defined(__CUDA_ARCH__)
  if (carry) x += EPS;
  return x;
#else
  return x + (carry ? EPS : 0);
#endif
}

__device__ __forceinline__ uint64_t minus_eps_if(uint64_t x, bool borrow) {
#if defined(__CUDA_ARCH__)
  if (borrow) x -= EPS;
  return x;
#else
  return x - (borrow ? EPS : 0);
#endif
}

// Folds any 128-bit value to a 64-bit word congruent to it.
__device__ __forceinline__ uint64_t fold(Wide x) {
  const uint64_t lo = static_cast<uint64_t>(x);
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  const uint64_t hi_hi = hi >> 32;  // weight 2^96 = -1
  const uint64_t hi_lo = hi & EPS;  // weight 2^64 = 2^32 - 1
  // A borrow wraps t0 to at least 2^64 - 2^32, so taking EPS off cannot wrap again.
  const uint64_t t0 = minus_eps_if(lo - hi_hi, lo < hi_hi);
  const uint64_t t1 = hi_lo * EPS;  // at most 2^64 - 2^33 + 1
  const uint64_t r = t0 + t1;
  // After a carry r is below t1, so adding EPS cannot carry a second time.
  return plus_eps_if(r, r < t1);
}

// Folds a sum of a few dozen lanes (high word below 2^32).
__device__ __forceinline__ uint64_t fold_small(Wide x) {
  const uint64_t lo = static_cast<uint64_t>(x);
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  const uint64_t t = hi * EPS;
  const uint64_t r = lo + t;
  return plus_eps_if(r, r < t);
}

__device__ __forceinline__ uint64_t add(uint64_t a, uint64_t b) {
  return fold_small(static_cast<Wide>(a) + b);
}

// a - b for b below 2^63: a borrow is worth -2^64 = -(2^32 - 1), and the
// wrapped difference is then at least 2^63, so taking EPS off stays positive.
__device__ __forceinline__ uint64_t sub_small(uint64_t a, uint64_t b) {
  return minus_eps_if(a - b, a < b);
}

__device__ __forceinline__ uint64_t mul(uint64_t a, uint64_t b) {
  return fold(static_cast<Wide>(a) * b);
}

// a * b + c in one fold: the product is at most 2^128 - 2^65 + 1, so adding a
// 64-bit word cannot overflow 128 bits.
__device__ __forceinline__ uint64_t mul_add(uint64_t a, uint64_t b, uint64_t c) {
  return fold(static_cast<Wide>(a) * b + c);
}

__device__ __forceinline__ uint64_t pow7(uint64_t x) {
  const uint64_t x2 = mul(x, x);
  const uint64_t x3 = mul(x2, x);
  const uint64_t x4 = mul(x2, x2);
  return mul(x3, x4);
}

__device__ __forceinline__ uint64_t canonical(uint64_t v) {
  return v >= P ? v - P : v;
}

}  // namespace qtc_prime
