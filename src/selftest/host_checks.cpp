/*
 * Rebuilds the nonces a mining kernel reports from a base, a stride table and an index, hashes
 * them with poseidon2_hash and judges the reports against a target. host_hash_at is the one path
 * from a limb-family index to its nonce and hash; reference_hits, production_index_meets and
 * check_vector_reports all go through it. verify_reported instead rebuilds counter nonces with a
 * fixed low part and no limb base. Failures come back as Error values carrying the vector number
 * and label, and no call depends on an earlier one.
 */
#include "selftest/host_checks.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "common/hex.h"
#include "pow/target.h"

namespace aza {
namespace {

// Indices from here on cannot be rebuilt whatever the base: the product with
// a stride would no longer be exact in 64 bits.
constexpr uint64_t INDEX_LIMIT = uint64_t{1} << 61;

// Shared by every limb_nonce call, so no buffer is built per index.
const std::array<uint8_t, 24> NO_FIXED_LO{};

// Header in the first 32 bytes and the 64-byte nonce right after it: the same order stage1_host
// and stage2_full_hash use, so all three agree on what a vector's hash is.
Hash512 hash_of(std::span<const uint8_t, 32> header, const Nonce512& nonce) {
  PowInput input;
  std::copy(header.begin(), header.end(), input.begin());
  std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
  return poseidon2_hash(input);
}

// The limit is checked first so the cast to int64_t below can never turn a huge index negative.
// For example, index 2^61 gives none before any limb arithmetic. Smaller indices can still give
// none from rebuild_nonce.
std::optional<Nonce512> limb_nonce(std::span<const uint8_t, 32> nonce_hi, StrideTable strides, const LimbBase& base,
                                   uint64_t index) {
  if (index >= INDEX_LIMIT) return std::nullopt;
  return rebuild_nonce(nonce_hi, NO_FIXED_LO, base, strides, static_cast<int64_t>(index));
}

Error rebuilt_mismatch(size_t vector_number, std::string_view label, const Nonce512& got,
                       const SelftestVector& vector) {
  return fail("vector {} ({}) : rebuilt nonce != vector\n  got {}\n  exp {}", vector_number, label, hex_encode(got),
              hex_encode(vector.nonce));
}

bool contains(std::span<const uint64_t> values, uint64_t value) {
  return std::find(values.begin(), values.end(), value) != values.end();
}

}  // namespace

// Gives none exactly when limb_nonce does, so a missing value always means "not representable",
// never a hash mismatch.
std::optional<std::pair<Nonce512, Hash512>> host_hash_at(std::span<const uint8_t, 32> header,
                                                         std::span<const uint8_t, 32> nonce_hi, StrideTable strides,
                                                         const LimbBase& base, uint64_t index) {
  auto nonce = limb_nonce(nonce_hi, strides, base, index);
  if (!nonce) return std::nullopt;
  return std::pair{*nonce, hash_of(header, *nonce)};
}

// The range is half-open, so first == last gives an empty list. Unrepresentable indices are
// skipped without error. The test is inclusive, so word 0xffffffff keeps every representable
// index.
std::vector<uint64_t> reference_hits(std::span<const uint8_t, 32> header, std::span<const uint8_t, 32> nonce_hi,
                                     StrideTable strides, const LimbBase& base, uint64_t first, uint64_t last,
                                     uint32_t word) {
  std::vector<uint64_t> hits;
  for (uint64_t i = first; i < last; ++i) {
    const auto hashed = host_hash_at(header, nonce_hi, strides, base, i);
    if (hashed && target_word(hashed->second) <= word) hits.push_back(i);
  }
  return hits;
}

// Only representability is tested; no hash is computed. Sorting lets callers compare the result
// with == against the ascending lists built by reference_hits or by an index loop.
std::vector<uint64_t> host_hash_many(std::span<const uint8_t, 32> /*header*/, std::span<const uint8_t, 32> nonce_hi,
                                     StrideTable strides, const LimbBase& base, std::span<const uint64_t> indices) {
  std::vector<uint64_t> kept;
  for (uint64_t i : indices) {
    if (limb_nonce(nonce_hi, strides, base, i)) kept.push_back(i);
  }
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The strides are always limb_strides(). An unrepresentable index becomes a failure rather than
// false, so a sampled position that cannot be rebuilt stops the check instead of counting as a
// miss.
Result<bool> production_index_meets(std::span<const uint8_t, 32> header, std::span<const uint8_t, 32> nonce_hi,
                                    const LimbBase& base, std::span<const uint8_t, 64> target, size_t vector_number,
                                    uint64_t index) {
  const auto hashed = host_hash_at(header, nonce_hi, limb_strides(), base, index);
  if (!hashed) return fail("vector {} : index {} not representable in a production lot", vector_number, index);
  return meets_target(hashed->second, target);
}

Status verify_reported(const SelftestVector& vector, std::span<const uint8_t, 32> nonce_hi,
                       std::span<const uint8_t, 32> base32, uint64_t counter, std::span<const uint64_t> reported,
                       std::span<const uint8_t, 64> target, std::string_view label, size_t vector_number) {
  // Presence is checked before any hashing, so an empty report list fails here with "candidates:
  // []".
  if (!contains(reported, counter)) {
    return fail("vector {} ({}): counter {:#x} NOT reported (candidates: {})", vector_number, label, counter,
                hex_list(reported));
  }
  // Only the first 24 bytes of base32 are used as the fixed low part; the other eight are not read
  // here.
  const std::span<const uint8_t, 24> fixed_lo = base32.first<24>();
  for (uint64_t g : reported) {
    // The counter family never fails to rebuild: no limb base.
    const Nonce512 nonce = *rebuild_nonce(nonce_hi, fixed_lo, std::nullopt, limb_strides(), static_cast<int64_t>(g));
    const Hash512 hash = hash_of(vector.header, nonce);
    if (!meets_target(hash, target)) {
      return fail("vector {} ({}): candidate {:#x} reported but host hash ≥ target", vector_number, label, g);
    }
    // Only the vector's own counter is held to exact nonce and hash equality; every other report
    // just has to meet the target. A repeated counter is checked each time it appears.
    if (g == counter && (nonce != vector.nonce || hash != vector.hash)) {
      return rebuilt_mismatch(vector_number, label, nonce, vector);
    }
  }
  return {};
}

Status check_vector_reports(const SelftestVector& vector, std::span<const uint8_t, 32> nonce_hi, const LimbBase& base,
                            std::span<const uint64_t> reported, std::span<const uint8_t, 64> target,
                            std::string_view label, size_t vector_number) {
  if (!contains(reported, 0)) {
    return fail("vector {} ({}): index {} NOT reported (candidates: {})", vector_number, label, 0,
                decimal_list(reported));
  }
  for (uint64_t g : reported) {
    const auto hashed = host_hash_at(vector.header, nonce_hi, limb_strides(), base, g);
    if (!hashed) continue;
    const auto& [nonce, hash] = *hashed;
    if (!meets_target(hash, target)) {
      return fail("vector {} ({}): candidate {} reported but host hash ≥ target", vector_number, label, g);
    }
    if (g == 0 && (nonce != vector.nonce || hash != vector.hash)) {
      return rebuilt_mismatch(vector_number, label, nonce, vector);
    }
  }
  return {};
}

std::string decimal_list(std::span<const uint64_t> values) { return fmt::format("[{}]", fmt::join(values, ", ")); }

std::string hex_list(std::span<const uint64_t> values) { return fmt::format("[{:x}]", fmt::join(values, ", ")); }

// Each limb is read little-endian from its four bytes. For example, nonce bytes 32-35 = 01 02 03
// 04 give limbs[0] = 0x04030201.
LimbBase vector_limbs(const SelftestVector& vector) {
  LimbBase limbs;
  for (size_t k = 0; k < 8; ++k) {
    const uint8_t* p = &vector.nonce[32 + 4 * k];
    limbs[k] = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  }
  return limbs;
}

// Both spans point into vector.nonce, so they are valid only while the vector lives.
std::span<const uint8_t, 32> vector_nonce_hi(const SelftestVector& vector) {
  return std::span<const uint8_t, 64>(vector.nonce).first<32>();
}

std::span<const uint8_t, 32> vector_nonce_lo(const SelftestVector& vector) {
  return std::span<const uint8_t, 64>(vector.nonce).last<32>();
}

}  // namespace aza
