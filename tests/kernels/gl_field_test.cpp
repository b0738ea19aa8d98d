// The device arithmetic, run on the host: every operation against exact
// 128-bit arithmetic modulo p, on the carry and borrow corners that random
// hashes almost never reach (the borrow of the reduction needs l2 = 0, one
// product in 2^32 or fewer). The edge values are shared with other tests
// through gl_edge_values.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gl_edge_values.h"
#include "gl_field.cuh"

namespace {

using aza::dev::u128;
using aza::dev::u64;
using gl_edges::EPS;
using gl_edges::MAX;
using gl_edges::P;

u64 ref_mod(u128 x) { return static_cast<u64>(x % P); }
u64 ref_mul(u64 a, u64 b) { return ref_mod(static_cast<u128>(a) * b); }

// The edge words plus a few random ones, so that each edge also meets
// ordinary operands.
std::vector<u64> operands() {
  std::vector<u64> words(std::begin(gl_edges::WORDS), std::end(gl_edges::WORDS));
  std::mt19937_64 rng(0x5eed);
  for (int i = 0; i < 16; ++i) words.push_back(rng());
  return words;
}

// What the reduction's single correction has to undo for x: +1 a carry out
// of 64 bits, -1 a borrow below 0, 0 neither.
int reduction_outcome(u128 x) {
  const u64 lo = static_cast<u64>(x), hi = static_cast<u64>(x >> 64);
  const __int128 t = static_cast<__int128>(lo) + static_cast<__int128>(hi & EPS) * EPS - (hi >> 32);
  return t < 0 ? -1 : (t >> 64) != 0 ? 1 : 0;
}

TEST(GlFieldTest, TheEdgeProductsReachEveryOutcomeOfTheReduction) {
  int seen[3] = {0, 0, 0};
  for (const auto& p : gl_edges::PRODUCTS) ++seen[reduction_outcome(static_cast<u128>(p.a) * p.b) + 1];
  EXPECT_GT(seen[0], 0) << "no product borrows";
  EXPECT_GT(seen[1], 0) << "no product needs no correction";
  EXPECT_GT(seen[2], 0) << "no product carries";
}

TEST(GlFieldTest, EdgeProductsAreExact) {
  for (const auto& p : gl_edges::PRODUCTS) {
    for (const auto& [a, b] : {std::pair{p.a, p.b}, std::pair{p.b, p.a}}) {
      ASSERT_EQ(aza::dev::mul(a, b) % P, ref_mul(a, b)) << std::hex << a << " * " << b;
    }
  }
}

TEST(GlFieldTest, ProductsAndSquaresAreExactOnEveryPairOfOperands) {
  const auto words = operands();
  for (u64 a : words) {
    for (u64 b : words) ASSERT_EQ(aza::dev::mul(a, b) % P, ref_mul(a, b)) << std::hex << a << " * " << b;
    ASSERT_EQ(aza::dev::sqr(a) % P, ref_mul(a, a)) << std::hex << a;
  }
}

// The reduction alone, on 128-bit values built limb by limb so that each of
// l0..l3 takes its extreme values (borrow when l1:l0 < l3 and l2 = 0, carry
// when the l2 term overflows, the largest and smallest results of each).
TEST(GlFieldTest, ReductionIsExactOnEveryLimbCorner) {
  const uint32_t limbs[] = {0, 1, 2, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
  int seen[3] = {0, 0, 0};
  for (uint32_t l0 : limbs)
    for (uint32_t l1 : limbs)
      for (uint32_t l2 : limbs)
        for (uint32_t l3 : limbs) {
          const u128 x = (static_cast<u128>((static_cast<u64>(l3) << 32) | l2) << 64) |
                         ((static_cast<u64>(l1) << 32) | l0);
          ++seen[reduction_outcome(x) + 1];
          ASSERT_EQ(aza::dev::reduce(x) % P, ref_mod(x)) << std::hex << l3 << ':' << l2 << ':' << l1 << ':' << l0;
        }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[2], 0);
}

// The internal round's fused update, diag * lane + sum + constant, up to the
// 128-bit ceiling (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
TEST(GlFieldTest, FusedUpdateIsExactUpToThe128BitCeiling) {
  for (u64 a : operands()) {
    for (u64 b : {u64{1}, P - 1, MAX}) {
      for (u64 s : {u64{0}, P - 1, MAX}) {
        const u128 x = aza::dev::mul_wide(a, b) + s + s;
        ASSERT_EQ(aza::dev::reduce(x) % P, ref_mod(x)) << std::hex << a << ' ' << b << ' ' << s;
      }
    }
  }
}

// Sums of 12 and 28 lanes, each lane at an edge value (all at 2^64 - 1 is
// the largest), folded once; and the fold on its own carry (lo + hi EPS past
// 2^64). Both spellings of the fold.
using Fold = u64 (*)(aza::dev::Acc);
class FoldTest : public ::testing::TestWithParam<Fold> {};
INSTANTIATE_TEST_SUITE_P(GlField, FoldTest, ::testing::Values(&aza::dev::fold, &aza::dev::fold_limb),
                         [](const auto& info) { return info.index == 0 ? "fold" : "fold_limb"; });

TEST_P(FoldTest, FoldsOfTheWidestSumsAreExact) {
  const Fold fold = GetParam();
  for (unsigned lanes : gl_edges::LANE_SUMS) {
    for (u64 w : gl_edges::WORDS) {
      aza::dev::Acc sum = aza::dev::acc(w);
      for (unsigned i = 1; i < lanes; ++i) sum += w;
      ASSERT_EQ(sum, static_cast<u128>(w) * lanes);
      ASSERT_EQ(fold(sum) % P, ref_mod(sum)) << lanes << " x " << std::hex << w;
    }
  }
  for (u64 lo : gl_edges::WORDS) {
    for (u64 hi : {u64{0}, u64{1}, u64{27}, u64{28}, EPS - 1, EPS}) {
      const u128 x = (static_cast<u128>(hi) << 64) | lo;
      ASSERT_EQ(fold(x) % P, ref_mod(x)) << std::hex << hi << ':' << lo;
    }
  }
}

TEST(GlFieldTest, SeventhPowerIsExact) {
  for (u64 x : operands()) {
    const u64 x2 = ref_mul(x, x), x3 = ref_mul(x2, x), x4 = ref_mul(x2, x2);
    EXPECT_EQ(aza::dev::pow7(x) % P, ref_mul(x3, x4)) << std::hex << x;
  }
}

TEST(GlFieldTest, AddingACanonicalValueNeverLosesACarry) {
  for (u64 a : operands()) {
    for (u64 c : {u64{0}, u64{1}, EPS, P - 2, P - 1}) {
      EXPECT_EQ(aza::dev::add_canon(a, c) % P, ref_mod(static_cast<u128>(a) + c)) << std::hex << a << " + " << c;
    }
  }
}

// Both canonical forms give the unique representative below p for every
// word, including the 2^32 - 1 words p..2^64-1 that stand for 0..2^32-2.
TEST(GlFieldTest, CanonicalFormsAgreeOnEveryEdge) {
  for (u64 v : operands()) {
    const u64 want = v % P;
    EXPECT_EQ(aza::dev::canonical<aza::dev::Canon::MIN>(v), want) << std::hex << v;
    EXPECT_EQ(aza::dev::canonical<aza::dev::Canon::TEST>(v), want) << std::hex << v;
  }
}

TEST(GlFieldTest, ByteSwapTurnsLittleEndianLanesIntoComparableNumbers) {
  EXPECT_EQ(aza::dev::bswap64(0x0102030405060708ull), 0x0807060504030201ull);
  EXPECT_EQ(aza::dev::bswap32(0x01020304u), 0x04030201u);
}

}  // namespace
