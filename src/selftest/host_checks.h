// Host-side halves of the stage-4 grid checks: rebuilding the nonce of a
// reported index, hashing it with the reference hash and judging what a
// mining kernel reported.
//
// Everything here is pure and runs on `poseidon2_hash`, which shares no code
// with the kernels: that independence is what makes a passing check mean
// something.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "selftest/vectors.h"

namespace aza {

// The nonce and host hash of a limb-family index: nonce_hi, then limbs
// B_k + i × S_k little-endian. None when a limb leaves 0..2^32-1 (the index
// is not representable with that base and stride table).
std::optional<std::pair<Nonce512, Hash512>> host_hash_at(std::span<const uint8_t, 32> header,
                                                         std::span<const uint8_t, 32> nonce_hi, StrideTable strides,
                                                         const LimbBase& base, uint64_t index);

// The indices of [first, last), ascending, whose host hash starts with a
// big-endian word of at most `word` (the prime kernel's test).
std::vector<uint64_t> reference_hits(std::span<const uint8_t, 32> header, std::span<const uint8_t, 32> nonce_hi,
                                     StrideTable strides, const LimbBase& base, uint64_t first, uint64_t last,
                                     uint32_t word);

// The representable indices of `indices`, ascending; repeats stay repeated.
std::vector<uint64_t> host_hash_many(std::span<const uint8_t, 32> header, std::span<const uint8_t, 32> nonce_hi,
                                     StrideTable strides, const LimbBase& base, std::span<const uint64_t> indices);

// Whether the host hash of production index `index` (LIMB_STRIDE) meets the
// target. Fails with "vector {} : index {} not representable in a production
// lot" for an index of 2^61 or more or one whose limbs leave 32 bits.
Result<bool> production_index_meets(std::span<const uint8_t, 32> header, std::span<const uint8_t, 32> nonce_hi,
                                    const LimbBase& base, std::span<const uint8_t, 64> target, size_t vector_number,
                                    uint64_t index);

// Counter family: the vector's counter must be reported, and every reported
// counter must meet the target on the host; the vector's own counter must
// rebuild the vector's nonce and hash.
Status verify_reported(const SelftestVector& vector, std::span<const uint8_t, 32> nonce_hi,
                       std::span<const uint8_t, 32> base32, uint64_t counter, std::span<const uint64_t> reported,
                       std::span<const uint8_t, 64> target, std::string_view label, size_t vector_number);

// Limb family, the vector's own nonce being index 0: index 0 must be
// reported, every representable report must meet the target on the host,
// and index 0 must rebuild the vector's nonce and hash. Reports that cannot
// be rebuilt are passed over.
Status check_vector_reports(const SelftestVector& vector, std::span<const uint8_t, 32> nonce_hi, const LimbBase& base,
                            std::span<const uint64_t> reported, std::span<const uint8_t, 64> target,
                            std::string_view label, size_t vector_number);

// "[1, 2, 3]" and "[1a, ff]": the list forms the failure messages print.
std::string decimal_list(std::span<const uint64_t> values);
std::string hex_list(std::span<const uint64_t> values);

// The vector's limbs: nonce bytes 32-63 as eight little-endian words.
LimbBase vector_limbs(const SelftestVector& vector);

// nonce bytes 0-31 and 32-63 of a vector.
std::span<const uint8_t, 32> vector_nonce_hi(const SelftestVector& vector);
std::span<const uint8_t, 32> vector_nonce_lo(const SelftestVector& vector);

}  // namespace aza
