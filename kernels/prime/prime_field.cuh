// Goldilocks arithmetic (p = 2^64 - 2^32 + 1) for the prime search image.
//
// Lanes are 64-bit words that may hold any value congruent to the field
// element (the words p .. 2^64-1 stand for 0 .. 2^32-2); they are made
// canonical only where the kernel looks at a hash word. Sums of several lanes
// are formed in 128 bits and folded once. The reductions are those of the
// runtime modules (device/gl_field.cuh): the same 128-bit source serves the
// sm_120 image and the simulated device, and one set of edge tests covers
// both.
#pragma once

#include <stdint.h>

#include "gl_field.cuh"
#include "qtc_cuda.h"

namespace qtc_prime {

using Wide = aza::dev::u128;

constexpr uint64_t P = 0xffffffff00000001ull;

// Any 128-bit value to a 64-bit word congruent to it.
__device__ __forceinline__ uint64_t fold(Wide x) { return aza::dev::reduce(x); }

// A sum of a few dozen lanes (high word below 2^32).
__device__ __forceinline__ uint64_t fold_small(Wide x) { return aza::dev::fold_limb(x); }

__device__ __forceinline__ uint64_t add(uint64_t a, uint64_t b) { return fold_small(static_cast<Wide>(a) + b); }

// a - b for b below 2^63: a borrow is worth -2^64 = -(2^32 - 1), and the
// wrapped difference is then at least 2^63, so taking EPS off stays positive.
__device__ __forceinline__ uint64_t sub_small(uint64_t a, uint64_t b) {
  return aza::dev::settle(static_cast<Wide>(a) - b);
}

__device__ __forceinline__ uint64_t mul(uint64_t a, uint64_t b) { return aza::dev::mul(a, b); }

// a * b + c in one reduction: the product is at most 2^128 - 2^65 + 1, so
// adding a 64-bit word cannot overflow 128 bits.
__device__ __forceinline__ uint64_t mul_add(uint64_t a, uint64_t b, uint64_t c) {
  return fold(static_cast<Wide>(a) * b + c);
}

__device__ __forceinline__ uint64_t pow7(uint64_t x) { return aza::dev::pow7(x); }

__device__ __forceinline__ uint64_t canonical(uint64_t v) { return v >= P ? v - P : v; }

}  // namespace qtc_prime
