// Arithmetic in the Goldilocks field, p = 2^64 - 2^32 + 1.
//
// Lanes are plain 64-bit words that may hold any value congruent to the
// element (p..2^64-1 stand for 0..2^32-2); only `canonical` brings a word into
// 0..p-1, and the hash does that once, at output. Every reduction uses
// 2^64 ≡ 2^32 - 1 and 2^96 ≡ -1 (mod p), so nothing here divides or branches
// on more than a carry.
#pragma once

#include <cstdint>

namespace aza::gl {

inline constexpr uint64_t P = 0xffffffff00000001ull;
// 2^64 mod p: what a carry out of bit 63 is worth.
inline constexpr uint64_t EPSILON = 0xffffffffull;

// The value in 0..p-1 of a possibly non-canonical word.
constexpr uint64_t canonical(uint64_t v) { return v >= P ? v - P : v; }

// The carry of a + b is as likely as not on random lanes, so it is folded in
// with a mask instead of a branch; the second carry is rare (the sum must
// land within 2^32 of the top) and stays a predictable branch.
constexpr uint64_t add(uint64_t a, uint64_t b) {
  uint64_t s = a + b;
  const uint64_t carry = s < b;
  s += (0 - carry) & EPSILON;                     // carried 2^64: worth 2^32 - 1
  if (s < ((0 - carry) & EPSILON)) s += EPSILON;  // that addition carried too
  return s;
}

// a - b, both possibly non-canonical. Used once per launch, not per hash.
constexpr uint64_t sub(uint64_t a, uint64_t b) {
  uint64_t d = a - b;
  if (a < b) {  // borrowed 2^64: give back 2^32 - 1
    d -= EPSILON;
    if (d > ~EPSILON) d -= EPSILON;  // that subtraction borrowed too
  }
  return d;
}

// Folds a 128-bit number: lo + l2 * 2^64 + l3 * 2^96 ≡ lo + l2 * (2^32 - 1) - l3.
constexpr uint64_t reduce128(unsigned __int128 x) {
  const uint64_t lo = static_cast<uint64_t>(x);
  const uint64_t hi = static_cast<uint64_t>(x >> 64);
  const uint64_t l2 = hi & 0xffffffffull;
  const uint64_t l3 = hi >> 32;
  uint64_t t0 = lo - l3;
  if (lo < l3) t0 -= EPSILON;        // cannot borrow again: t0 was at least 2^64 - 2^32
  const uint64_t t1 = l2 * EPSILON;  // at most (2^32 - 1)^2
  const uint64_t r = t0 + t1;
  // Often carries on random lanes: masked rather than branched. Cannot carry
  // again: r is below t1 when it did.
  return r + ((0 - uint64_t{r < t1}) & EPSILON);
}

constexpr uint64_t mul(uint64_t a, uint64_t b) { return reduce128(static_cast<unsigned __int128>(a) * b); }

// x^7 = x^3 * x^4: four multiplications.
constexpr uint64_t pow7(uint64_t x) {
  const uint64_t x2 = mul(x, x);
  const uint64_t x3 = mul(x2, x);
  const uint64_t x4 = mul(x2, x2);
  return mul(x3, x4);
}

}  // namespace aza::gl
