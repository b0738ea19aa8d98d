// Small portability layer of the device code: the few things that nvcc and
// the host compiler spell differently. Everything else in kernels/device is
// plain CUDA C++ that both accept unchanged.
#pragma once

#include <stdint.h>

#include "qtc_cuda.h"

// Loop unrolling. The round loops of the compact modules must stay loops
// (code size, register pressure) while the lane loops must always unroll so
// that the 12 lanes live in registers, never in an indexable local array.
//
// QTC_UNROLL_ROUNDS marks the round loops of the fully unrolled modules. On
// the GPU they unroll (every round constant becomes an instruction operand);
// in the simulation they stay loops, because the CPU runs a permutation
// faster from a few kilobytes of loop than from one that overflows its
// instruction cache, and g++ compiles it in a fraction of the time.
#if defined(__CUDACC__)
#define QTC_UNROLL _Pragma("unroll")
#define QTC_NO_UNROLL _Pragma("unroll 1")
#define QTC_UNROLL_ROUNDS _Pragma("unroll")
#else
#define QTC_UNROLL _Pragma("GCC unroll 64")
#define QTC_NO_UNROLL _Pragma("GCC unroll 1")
#define QTC_UNROLL_ROUNDS _Pragma("GCC unroll 1")
#endif

// A function kept out of line. (The simulation cannot define __noinline__
// itself: the standard library spells GCC's attribute with that very name.)
#if defined(__CUDACC__)
#define QTC_NOINLINE __noinline__
#else
#define QTC_NOINLINE __attribute__((noinline))
#endif

namespace aza::dev {

using u32 = uint32_t;
using u64 = uint64_t;
// Both nvcc and g++ have it; __extension__ keeps -Wpedantic quiet.
__extension__ typedef unsigned __int128 u128;

// A read of a constant symbol that the compiler must issue where it stands.
// Left to itself, nvcc hoists every table read out of the nonce loop (they
// are loop-invariant): hundreds of constants then compete for registers and
// the unrolled modules take minutes to compile. Read in place, they stay
// operands of the instructions that use them.
__device__ __forceinline__ u64 ld_const(const u64& x) {
#if defined(__CUDACC__)
  return *static_cast<const volatile u64*>(&x);
#else
  return x;
#endif
}

__device__ __forceinline__ u32 lo32(u64 x) { return static_cast<u32>(x); }
__device__ __forceinline__ u32 hi32(u64 x) { return static_cast<u32>(x >> 32); }

// A 32-bit limb taken as it stands. Given the low half of a 64-bit word,
// nvcc's front end turns its widening back to 64 bits into a mask, and its
// product with a 32-bit constant into a 64-bit multiplication: a wide
// multiply plus an addition of a zeroed register, instead of one
// IMAD.WIDE.U32. An empty asm statement (no instruction) keeps the limb a
// 32-bit value; the host compiler needs nothing.
__device__ __forceinline__ u32 opaque32(u32 x) {
#if defined(__CUDA_ARCH__)
  asm("" : "+r"(x));
#endif
  return x;
}

// 32 x 32 -> 64-bit product: one wide multiply on the GPU.
__device__ __forceinline__ u64 wide(u32 a, u32 b) { return static_cast<u64>(a) * b; }

__device__ __forceinline__ u32 bswap32(u32 x) {
#if defined(__CUDACC__)
  return __byte_perm(x, 0, 0x0123);
#else
  return __builtin_bswap32(x);
#endif
}

// The eight bytes of a little-endian word read in the opposite order: what
// turns a hash lane (or a target word) into the big-endian number the target
// comparison orders by.
__device__ __forceinline__ u64 bswap64(u64 x) { return (static_cast<u64>(bswap32(lo32(x))) << 32) | bswap32(hi32(x)); }

// Unaligned little-endian loads: the verification inputs come at any byte
// offset, and a byte-wise read is the one form every platform agrees on.
__device__ __forceinline__ u32 load_le32(const uint8_t* p) {
  return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
         (static_cast<u32>(p[3]) << 24);
}

__device__ __forceinline__ void store_le64(uint8_t* p, u64 v) {
  QTC_UNROLL
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace aza::dev
