/*
 * Builds the limb base of each limb-family launch and turns a reported index back into its 64-byte
 * nonce. Both limb_base_energy and limb_base_prime go through limb_base, so rebuild_nonce must get
 * the same stride table that set LIMB_TAG on the base.
 */
#include "pow/nonce_space.h"

namespace aza {
namespace {

// Word k of base32, read little-endian from bytes 4k to 4k+3; k stays below 8.
uint32_t word_le(std::span<const uint8_t, 32> bytes, size_t k) {
  const uint8_t* p = &bytes[4 * k];
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

constexpr uint32_t LOW30 = 0x3fffffffu;

// Limbs 2-7 from base32, two low bits dropped so that a tag can never carry
// into them; the tag goes where the stride is negative.
LimbBase limb_base(uint64_t counter, std::span<const uint8_t, 32> base32, StrideTable strides) {
  LimbBase base;
  // Limbs 0 and 1 hold counter bits 0-29 and 30-59; bits above 59 are dropped.
  base[0] = static_cast<uint32_t>(counter) & LOW30;
  base[1] = static_cast<uint32_t>(counter >> 30) & LOW30;
  for (size_t k = 2; k < 8; ++k) base[k] = word_le(base32, k) >> 2;
  for (size_t k = 0; k < 8; ++k) {
    if (strides[k] < 0) base[k] |= LIMB_TAG;
  }
  return base;
}

}  // namespace

LimbBase limb_base_energy(uint64_t launch_counter, std::span<const uint8_t, 32> base32) {
  return limb_base(launch_counter, base32, limb_strides());
}

LimbBase limb_base_prime(uint64_t launch_counter, std::span<const uint8_t, 32> base32) {
  return limb_base(launch_counter, base32, prime_strides());
}

std::optional<Nonce512> rebuild_nonce(std::span<const uint8_t, 32> nonce_hi, std::span<const uint8_t, 24> fixed_lo,
                                      const std::optional<LimbBase>& limb_base, StrideTable strides, int64_t index) {
  Nonce512 nonce;
  for (size_t i = 0; i < 32; ++i) nonce[i] = nonce_hi[i];
  if (!limb_base) {
    for (size_t i = 0; i < 24; ++i) nonce[32 + i] = fixed_lo[i];
    // A negative counter index becomes its two's-complement 64-bit value, written big-endian into
    // bytes 56-63.
    const auto n = static_cast<uint64_t>(index);
    for (size_t i = 0; i < 8; ++i) nonce[56 + i] = static_cast<uint8_t>(n >> (56 - 8 * i));
    return nonce;
  }
  if (index < 0) return std::nullopt;
  for (size_t k = 0; k < 8; ++k) {
    int64_t product;
    if (__builtin_mul_overflow(index, strides[k], &product)) return std::nullopt;
    int64_t limb;
    if (__builtin_add_overflow(product, int64_t{(*limb_base)[k]}, &limb)) return std::nullopt;
    // Example: base 10, stride 5 and index 3 give limb 25, stored below as bytes 25, 0, 0, 0.
    if (limb < 0 || limb > int64_t{0xffffffff}) return std::nullopt;
    for (size_t i = 0; i < 4; ++i) nonce[32 + 4 * k + i] = static_cast<uint8_t>(limb >> (8 * i));
  }
  return nonce;
}

}  // namespace aza
