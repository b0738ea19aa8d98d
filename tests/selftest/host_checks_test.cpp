/*
 * Checks the host-side helpers of the self-test against hand-built or host-recomputed values.
 * These helpers cover targets derived from a hash (hash + 1, low half + 1, the fixed and
 * prime-word targets), list formatting, rebuilding a nonce and its hash at a limb index, the
 * reference hit scan, and the checks that compare an engine's reported indices with host
 * rehashing. Each test takes vectors from the support sets. It derives the nonce high half and
 * limb base with vector_nonce_hi and vector_limbs, because every rebuilding call needs both. Error
 * chains are compared verbatim, so spacing and number formats in the messages are part of what is
 * tested.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "common/hex.h"
#include "pow/target.h"
#include "selftest/grid_targets.h"
#include "selftest/host_checks.h"
#include "selftest_test_support.h"

namespace aza {
namespace {

using test::builtin_vectors;
using test::midrange_vectors;

// Builds a 64-byte value with every byte equal to `byte`; filled(0xff) is the all-ones value that
// has no successor.
std::array<uint8_t, 64> filled(uint8_t byte) {
  std::array<uint8_t, 64> a;
  a.fill(byte);
  return a;
}

TEST(GridTargets, HashPlusOneAndItsAbsence) {
  auto hash = filled(0x00);
  // The hash ends in ...12ff, so adding one carries out of byte 63 into byte 62: byte 62 goes from
  // 0x12 to 0x13 and byte 63 wraps to 0x00, which shows byte 63 is the least significant.
  hash[63] = 0xff;
  hash[62] = 0x12;
  const auto above = hash_plus_one(hash);
  ASSERT_TRUE(above);
  EXPECT_EQ((*above)[62], 0x13);
  EXPECT_EQ((*above)[63], 0x00);
  // All-ones has no 64-byte successor, so hash_plus_one returns an empty optional rather than
  // wrapping to zero.
  EXPECT_FALSE(hash_plus_one(filled(0xff)));
}

TEST(GridTargets, LowHalfPlusOneKeepsTheHighHalfAndEqualsHashPlusOne) {
  auto hash = filled(0xff);
  hash[0] = 0x42;
  // Bytes 32-63 all 0xff: no such target, though hash + 1 exists.
  EXPECT_FALSE(low_half_plus_one(hash));
  EXPECT_TRUE(hash_plus_one(hash));

  // A byte below 0xff in the low half lets the increment stay inside bytes 32-63: bytes 41-63 (all
  // 0xff) carry to 0x00 and byte 40 goes 0x10 to 0x11, while byte 0 keeps 0x42.
  hash[40] = 0x10;
  const auto half = low_half_plus_one(hash);
  ASSERT_TRUE(half);
  EXPECT_EQ((*half)[0], 0x42);
  EXPECT_EQ((*half)[40], 0x11);
  EXPECT_EQ((*half)[63], 0x00);
  // Because the carry never leaves the low half here, the low-half result equals the full hash +
  // 1.
  EXPECT_EQ(*half, *hash_plus_one(hash));
}

TEST(GridTargets, FixedTargets) {
  // hex_encode gives 128 characters for 64 bytes, so substr(124) is the last two bytes and
  // substr(0, 4) the first two.
  EXPECT_EQ(hex_encode(limb_production_target()).substr(0, 6), "000fff");
  EXPECT_EQ(hex_encode(limb_exact_set_target()).substr(0, 4), "1fff");
  EXPECT_EQ(hex_encode(limb_exact_set_target()).substr(124), "ffff");
  // prime_target places the 32-bit word big-endian in bytes 0-3 and zeroes bytes 4-63; substr(8)
  // covers those 60 zero bytes as 120 characters, and target_word reads the word back.
  const auto word = prime_target(0x1234abcd);
  EXPECT_EQ(hex_encode(word).substr(0, 10), "1234abcd00");
  EXPECT_EQ(target_word(word), 0x1234abcdu);
  EXPECT_EQ(hex_encode(word).substr(8), std::string(120, '0'));
}

// Both forms are bracketed and comma-space separated; the hex form is lowercase with no 0x prefix,
// and an empty list gives "[]".
TEST(ListForms, DecimalAndBareHex) {
  const std::vector<uint64_t> values{0, 26, 255};
  EXPECT_EQ(decimal_list(values), "[0, 26, 255]");
  EXPECT_EQ(hex_list(values), "[0, 1a, ff]");
  EXPECT_EQ(decimal_list({}), "[]");
}

TEST(HostHashAt, IndexZeroIsTheVectorAndStepsFollowTheStrides) {
  const auto v = midrange_vectors(1, 1)[0];
  const LimbBase limbs = vector_limbs(v);
  // With limb strides, index 0 must rebuild the vector's own nonce and hash exactly.
  const auto at0 = host_hash_at(v.header, vector_nonce_hi(v), limb_strides(), limbs, 0);
  ASSERT_TRUE(at0);
  EXPECT_EQ(at0->first, v.nonce);
  EXPECT_EQ(at0->second, v.hash);

  const auto at3 = host_hash_at(v.header, vector_nonce_hi(v), prime_strides(), limbs, 3);
  ASSERT_TRUE(at3);
  // Bytes 36-39 are read little-endian as limb 1; at index 3 under prime strides it equals
  // limbs[1] + 3 × 17, so limb 1 rises by 17 per index there.
  const uint32_t limb1 = uint32_t{at3->first[36]} | uint32_t{at3->first[37]} << 8 | uint32_t{at3->first[38]} << 16 |
                         uint32_t{at3->first[39]} << 24;
  EXPECT_EQ(limb1, limbs[1] + 3 * 17);
}

TEST(HostHashAt, UnrepresentableIndicesGiveNone) {
  // Built-in vectors have limb 1 = 0 with stride -17: only index 0 rebuilds.
  const auto v = builtin_vectors(1)[0];
  const LimbBase limbs = vector_limbs(v);
  EXPECT_TRUE(host_hash_at(v.header, vector_nonce_hi(v), limb_strides(), limbs, 0));
  // Index 1 would take limb 1 below zero, so no nonce is rebuilt; 2^62 fails the same way.
  EXPECT_FALSE(host_hash_at(v.header, vector_nonce_hi(v), limb_strides(), limbs, 1));
  EXPECT_FALSE(host_hash_at(v.header, vector_nonce_hi(v), limb_strides(), limbs, uint64_t{1} << 62));
  const std::vector<uint64_t> reported{7, 0, 3, 0};
  // host_hash_many keeps only reports that rebuild: 7 and 3 are dropped, and both 0 entries
  // remain, so duplicates are not merged.
  EXPECT_EQ(host_hash_many(v.header, vector_nonce_hi(v), limb_strides(), limbs, reported),
            (std::vector<uint64_t>{0, 0}));
}

TEST(ReferenceHits, MatchesTheWordTestIndexByIndex) {
  const auto v = midrange_vectors(1, 2)[0];
  const LimbBase limbs = vector_limbs(v);
  const uint32_t word = 0x3fffffff;  // about one in four
  // The scan covers indices 10 to 73 inclusive, and the loop below recomputes the same set with an
  // inclusive word comparison.
  const auto hits = reference_hits(v.header, vector_nonce_hi(v), prime_strides(), limbs, 10, 74, word);
  std::vector<uint64_t> expected;
  for (uint64_t i = 10; i < 74; ++i) {
    const auto at = host_hash_at(v.header, vector_nonce_hi(v), prime_strides(), limbs, i);
    ASSERT_TRUE(at);
    if (target_word(at->second) <= word) expected.push_back(i);
  }
  EXPECT_EQ(hits, expected);
  // Rules out the trivial match of two empty lists.
  EXPECT_FALSE(hits.empty());
  // Given the hits in reverse order, host_hash_many still returns them ascending.
  const auto many = host_hash_many(v.header, vector_nonce_hi(v), prime_strides(), limbs,
                                   std::vector<uint64_t>(hits.rbegin(), hits.rend()));
  EXPECT_EQ(many, hits);
}

TEST(ProductionIndexMeets, RefusesIndicesOutsideAProductionLot) {
  const auto v = builtin_vectors(1)[0];
  const LimbBase base = limb_base_energy(7, vector_nonce_lo(v));
  const auto target = limb_exact_set_target();
  // Index 1000 stays representable. 2^61 and 2^28 do not: 17 × 2^28 is about 4.25 × 2^30, more
  // than limb 1's roughly 3 × 2^30.
  EXPECT_TRUE(production_index_meets(v.header, vector_nonce_hi(v), base, target, 3, 1000).ok());
  const auto beyond = production_index_meets(v.header, vector_nonce_hi(v), base, target, 3, uint64_t{1} << 61);
  ASSERT_FALSE(beyond.ok());
  EXPECT_EQ(beyond.error().chain(), "vector 3 : index 2305843009213693952 not representable in a production lot");
  // Limb 1 is tagged (about 3 × 2^30) and falls by 17 per index.
  const auto fallen = production_index_meets(v.header, vector_nonce_hi(v), base, target, 3, uint64_t{1} << 28);
  ASSERT_FALSE(fallen.ok());
  EXPECT_EQ(fallen.error().chain(), "vector 3 : index 268435456 not representable in a production lot");
}

// A counter-family vector and a second counter that the host knows does not
// meet its hash + 1 target.
struct CounterCase {
  // Uses the vector with the smallest hash among the 4096 built-ins, so that its hash + 1 target
  // is met by few other counters.
  SelftestVector vector = test::smallest(builtin_vectors(4096), 1)[0];
  // Dereferencing assumes the vector's hash is not all ones.
  std::array<uint8_t, 64> above = *hash_plus_one(vector.hash);
  uint64_t counter = counter_of(vector);
  // Reads nonce bytes 56-63 big-endian, the same layout in which the host engine writes its
  // counter.
  static uint64_t counter_of(const SelftestVector& v) {
    uint64_t n = 0;
    for (size_t i = 56; i < 64; ++i) n = n << 8 | v.nonce[i];
    return n;
  }
};

TEST(VerifyReported, AcceptsTheVectorsOwnCounter) {
  CounterCase c;
  const std::vector<uint64_t> reported{c.counter};
  // The vector's own counter reported alone is accepted.
  EXPECT_TRUE(verify_reported(c.vector, vector_nonce_hi(c.vector), vector_nonce_lo(c.vector), c.counter, reported,
                              c.above, "petite grille, cible=hash+1", 1)
                  .ok());
}

TEST(VerifyReported, MissingCounterListsTheCandidatesInBareHex) {
  CounterCase c;
  const std::vector<uint64_t> reported{0x1a, 0xff};
  const auto s = verify_reported(c.vector, vector_nonce_hi(c.vector), vector_nonce_lo(c.vector), c.counter, reported,
                                 c.above, "petite grille, cible=hash+1", 4);
  ASSERT_FALSE(s.ok());
  // The expected counter appears with a 0x prefix, while the candidates are listed as bare hex.
  EXPECT_EQ(s.error().chain(), fmt::format("vector 4 (petite grille, cible=hash+1): counter {:#x} NOT reported "
                                           "(candidates: [1a, ff])",
                                           c.counter));
}

TEST(VerifyReported, ACandidateAboveTheTargetIsNamedInPrefixedHex) {
  CounterCase c;
  // One above: this counter's hash is almost surely not below this target.
  const std::vector<uint64_t> reported{c.counter, c.counter + 1};
  const auto s = verify_reported(c.vector, vector_nonce_hi(c.vector), vector_nonce_lo(c.vector), c.counter, reported,
                                 c.above, "L", 1);
  ASSERT_FALSE(s.ok());
  // Only the first failing candidate is named, the one just above the own counter.
  EXPECT_EQ(s.error().chain(),
            fmt::format("vector 1 (L): candidate {:#x} reported but host hash ≥ target", c.counter + 1));
}

TEST(VerifyReported, AWrongFixedPartShowsTheRebuiltNonce) {
  CounterCase c;
  // base32 that differs from the vector's nonce_lo, with a target every hash meets.
  std::array<uint8_t, 32> base32{};
  const auto anything = filled(0xff);
  const std::vector<uint64_t> reported{c.counter};
  const auto s = verify_reported(c.vector, vector_nonce_hi(c.vector), base32, c.counter, reported, anything, "L", 1);
  ASSERT_FALSE(s.ok());
  // base32 is all zeros and supplies nonce bytes 32-55, so the expected rebuilt nonce is the
  // vector's with those bytes zeroed and the counter still in bytes 56-63.
  std::array<uint8_t, 64> rebuilt = c.vector.nonce;
  std::fill(rebuilt.begin() + 32, rebuilt.begin() + 56, 0);
  EXPECT_EQ(s.error().chain(), "vector 1 (L) : rebuilt nonce != vector\n  got " + hex_encode(rebuilt) + "\n  exp " +
                                   hex_encode(c.vector.nonce));
}

TEST(CheckVectorReports, IndexZeroMustBeReportedAndIsListedInDecimal) {
  const auto v = midrange_vectors(1, 3)[0];
  const auto above = *hash_plus_one(v.hash);
  const std::vector<uint64_t> reported{12, 200};
  // In the limb family, index 0 is the vector's own nonce and must be among the reports;
  // candidates are listed in decimal.
  const auto s = check_vector_reports(v, vector_nonce_hi(v), vector_limbs(v), reported, above, "petite grille", 0);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain(), "vector 0 (petite grille): index 0 NOT reported (candidates: [12, 200])");
}

TEST(CheckVectorReports, RepresentableReportsMustMeetTheTarget) {
  const auto v = midrange_vectors(1, 3)[0];
  const auto above = *hash_plus_one(v.hash);
  // Find an index whose hash does not meet hash + 1.
  uint64_t bad = 1;
  while (
      meets_target(host_hash_at(v.header, vector_nonce_hi(v), limb_strides(), vector_limbs(v), bad)->second, above)) {
    ++bad;
  }
  const std::vector<uint64_t> reported{0, bad};
  const auto s = check_vector_reports(v, vector_nonce_hi(v), vector_limbs(v), reported, above, "L", 2);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain(), fmt::format("vector 2 (L): candidate {} reported but host hash ≥ target", bad));
}

TEST(CheckVectorReports, UnrepresentableReportsArePassedOver) {
  const auto v = builtin_vectors(1)[0];  // only index 0 rebuilds
  const auto above = *hash_plus_one(v.hash);
  const std::vector<uint64_t> reported{5, 0, uint64_t{1} << 62};
  // Indices that cannot be rebuilt are skipped rather than reported as failures, so the list
  // passes as long as index 0 is present.
  EXPECT_TRUE(check_vector_reports(v, vector_nonce_hi(v), vector_limbs(v), reported, above, "L", 0).ok());
}

}  // namespace
}  // namespace aza
