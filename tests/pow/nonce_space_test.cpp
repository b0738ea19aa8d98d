/*
 * Checks how nonces map onto 32-bit limbs. limb_base_energy and limb_base_prime turn a launch
 * counter and a 32-byte base into eight starting limbs, and each limb moves by its stride per
 * batch index. rebuild_nonce turns a base and an index back into the 64-byte nonce, and
 * limb_batch_fits bounds the indices one launch may use. The tests fix known bases, keep every
 * limb within 32 bits across a whole batch, and list indices for which no nonce exists.
 */
#include "pow/nonce_space.h"

#include <gtest/gtest.h>

#include "case_name.h"

namespace aza {
namespace {

using Base32 = std::array<uint8_t, 32>;

// Places r2 little-endian in bytes 8 to 11 of an otherwise zero base.
Base32 base32_with_r2(uint32_t r2) {
  Base32 b{};
  for (int i = 0; i < 4; ++i) b[8 + i] = static_cast<uint8_t>(r2 >> (8 * i));
  return b;
}

struct BaseCase {
  const char* name;
  uint64_t counter;
  Base32 base32;
  LimbBase energy;
  LimbBase prime;
};

class LimbBaseKnown : public testing::TestWithParam<BaseCase> {};

TEST_P(LimbBaseKnown, BothFamilies) {
  const auto& c = GetParam();
  EXPECT_EQ(limb_base_energy(c.counter, c.base32), c.energy);
  EXPECT_EQ(limb_base_prime(c.counter, c.base32), c.prime);
}

constexpr uint32_t T = LIMB_TAG;

// With zero inputs the two families tag opposite limbs: energy sets LIMB_TAG in limbs 1, 3, 4 and
// 6, prime in 0, 2, 5 and 7. r2 lands in limb 2, where energy keeps only its low 30 bits
// (0x3fffffff) while prime shows 0xffffffff.
INSTANTIATE_TEST_SUITE_P(
    Known, LimbBaseKnown,
    testing::Values(
        BaseCase{"zero", 0, Base32{}, {0, T, 0, T, T, 0, T, 0}, {T, 0, T, 0, 0, T, 0, T}},
        BaseCase{"counter_2_30", uint64_t{1} << 30, Base32{}, {0, T | 1, 0, T, T, 0, T, 0}, {T, 1, T, 0, 0, T, 0, T}},
        BaseCase{"r2_all_ones",
                 0,
                 base32_with_r2(0xffffffff),
                 {0, T, 0x3fffffff, T, T, 0, T, 0},
                 {T, 0, 0xffffffff, 0, 0, T, 0, T}},
        // Bits above 59 of the counter are dropped, bits 0-29 and 30-59 kept apart.
        BaseCase{"counter_high_bits",
                 0xf000000000000000ull | (5ull << 30) | 7,
                 Base32{},
                 {7, T | 5, 0, T, T, 0, T, 0},
                 {T | 7, 5, T, 0, 0, T, 0, T}}),
    test::ByName());

// For both extreme bases and both extreme counters, the last index of a batch must leave every
// limb of both families within 0 to 2^32 - 1.
TEST(LimbBase, EveryLimbStaysInRangeAcrossAWholeBatch) {
  Base32 all_ones;
  all_ones.fill(0xff);
  for (const Base32& b32 : {Base32{}, all_ones}) {
    for (uint64_t counter : {uint64_t{0}, ~uint64_t{0}}) {
      const LimbBase energy = limb_base_energy(counter, b32);
      const LimbBase prime = limb_base_prime(counter, b32);
      const int64_t last = int64_t{LIMB_BATCH_MAX} - 1;
      for (int k = 0; k < 8; ++k) {
        for (auto [base, stride] : {std::pair{energy[k], LIMB_STRIDE[k]}, std::pair{prime[k], LIMB_STRIDE_PRIME[k]}}) {
          const int64_t end = int64_t{base} + last * stride;
          EXPECT_GE(end, 0) << "limb " << k;
          EXPECT_LE(end, int64_t{0xffffffff}) << "limb " << k;
        }
      }
    }
  }
}

TEST(LimbBase, SuccessiveLaunchesNeverShareABase) {
  const Base32 b32 = base32_with_r2(0x12345678);
  // Counters 41 and 42 differ only in their low bits, which land in limb 0, so the bases differ.
  EXPECT_NE(limb_base_energy(41, b32), limb_base_energy(42, b32));
  EXPECT_NE(limb_base_prime(41, b32), limb_base_prime(42, b32));
}

TEST(LimbBatch, EndingExactlyOnTheLimitFits) {
  EXPECT_TRUE(limb_batch_fits(0, LIMB_BATCH_MAX));
  EXPECT_FALSE(limb_batch_fits(0, uint64_t{LIMB_BATCH_MAX} + 1));
  EXPECT_TRUE(limb_batch_fits(5, LIMB_BATCH_MAX - 5));
  EXPECT_FALSE(limb_batch_fits(5, LIMB_BATCH_MAX - 4));
  // start + count would wrap to 1 here, yet the check still answers false.
  EXPECT_FALSE(limb_batch_fits(~uint64_t{0}, 2));  // no wrap-around
  EXPECT_FALSE(limb_batch_fits(1, ~uint64_t{0}));
}

class RebuildNonce : public testing::Test {
 protected:
  std::array<uint8_t, 32> hi{};
  std::array<uint8_t, 24> fixed{};
  void SetUp() override {
    for (int i = 0; i < 32; ++i) hi[i] = static_cast<uint8_t>(0xa0 + i);
    for (int i = 0; i < 24; ++i) fixed[i] = static_cast<uint8_t>(0x10 + i);
  }
  // Rebuilds with the fixture's 32 high bytes and 24 fixed bytes.
  std::optional<Nonce512> limb(const LimbBase& base, StrideTable s, int64_t index) {
    return rebuild_nonce(hi, fixed, base, s, index);
  }
};

TEST_F(RebuildNonce, CounterFamilyWritesTheIndexBigEndian) {
  // A null base selects the counter family: hi first, then the 24 fixed bytes, then the index as 8
  // big-endian bytes.
  const auto nonce = rebuild_nonce(hi, fixed, std::nullopt, limb_strides(), 1);
  ASSERT_TRUE(nonce);
  EXPECT_TRUE(std::equal(hi.begin(), hi.end(), nonce->begin()));
  EXPECT_TRUE(std::equal(fixed.begin(), fixed.end(), nonce->begin() + 32));
  for (int i = 56; i < 63; ++i) EXPECT_EQ((*nonce)[i], 0) << i;
  EXPECT_EQ((*nonce)[63], 1);
  // The full 64-bit counter, even one that reads negative as a signed number.
  const auto top = rebuild_nonce(hi, fixed, std::nullopt, limb_strides(), int64_t{-2});
  ASSERT_TRUE(top);
  // -2 as 64 bits is 0xfffffffffffffffe, so bytes 56 to 62 are 0xff and byte 63 is 0xfe.
  for (int i = 56; i < 63; ++i) EXPECT_EQ((*top)[i], 0xff);
  EXPECT_EQ((*top)[63], 0xfe);
}

TEST_F(RebuildNonce, IndexZeroIsTheLimbBase) {
  // Limb k is written little-endian at bytes 32 + 4k, so bytes 32 to 63 all hold limbs.
  const LimbBase base = {1, 0xc0000002, 3, 0xc0000004, 0xc0000005, 6, 0xc0000007, 0x3fffffff};
  const auto nonce = limb(base, limb_strides(), 0);
  ASSERT_TRUE(nonce);
  EXPECT_TRUE(std::equal(hi.begin(), hi.end(), nonce->begin()));
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = &(*nonce)[32 + 4 * k];
    EXPECT_EQ(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24, base[k]);
  }
}

TEST_F(RebuildNonce, LimbsMoveAlongTheStride) {
  const LimbBase base = limb_base_prime(3, Base32{});
  const int64_t n = 1000;
  const auto nonce = limb(base, prime_strides(), n);
  ASSERT_TRUE(nonce);
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = &(*nonce)[32 + 4 * k];
    const uint32_t got = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    // Each limb equals base + 1000·stride exactly, so none wrapped.
    EXPECT_EQ(int64_t{got}, int64_t{base[k]} + n * LIMB_STRIDE_PRIME[k]);
  }
}

struct Impossible {
  const char* name;
  LimbBase base;
  int64_t index;
};

class RebuildNonceImpossible : public RebuildNonce, public testing::WithParamInterface<Impossible> {};

// These cases use limb_strides(), so the strides the case comments cite are the energy ones.
TEST_P(RebuildNonceImpossible, GivesNone) { EXPECT_FALSE(limb(GetParam().base, limb_strides(), GetParam().index)); }

// For product_overflows, INT64_MAX / 20 times limb 5's stride of 34 exceeds INT64_MAX, so the limb
// cannot be computed in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Limbs, RebuildNonceImpossible,
    testing::Values(Impossible{"negative_index", LimbBase{0, T, 0, T, T, 0, T, 0}, -1},
                    // Limb 1 (stride -17) tagged at exactly 3*2^30: below zero past 3*2^30/17.
                    Impossible{"tagged_limb_below_zero", LimbBase{0, T, 0, T, T, 0, T, 0}, int64_t{T} / 17 + 1},
                    // Limb 5 (stride +34) untagged near 2^30: past 2^32-1.
                    Impossible{"untagged_limb_past_top", LimbBase{0, T, 0, T, T, 0x3fffffff, T, 0},
                               (int64_t{0xffffffff} - 0x3fffffff) / 34 + 1},
                    Impossible{"product_overflows", LimbBase{0, T, 0, T, T, 0, T, 0}, INT64_MAX / 20}),
    test::ByName());

}  // namespace
}  // namespace aza
