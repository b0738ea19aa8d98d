// The device arithmetic, run on the host: every reduction flavour against
// exact 128-bit arithmetic, on the carry and borrow corners that random
// hashes almost never reach (each is a 1-in-2^32 event per operation).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "gl_field.cuh"

namespace {

using aza::dev::Acc96;
using aza::dev::u64;

constexpr u64 P = 0xFFFFFFFF00000001ull;

struct TestWk {
  static uint32_t wk() { return 0xFFFFFFFFu; }
};

u64 ref_mod(unsigned __int128 x) { return static_cast<u64>(x % P); }
u64 ref_mul(u64 a, u64 b) { return ref_mod(static_cast<unsigned __int128>(a) * b); }

// Words at the edges of every carry: around 0, 2^32, p and 2^64.
std::vector<u64> corner_words() {
  std::vector<u64> words = {0,
                            1,
                            2,
                            0xFFFFFFFFull,
                            0x100000000ull,
                            0x100000001ull,
                            0x7FFFFFFFFFFFFFFFull,
                            0x8000000000000000ull,
                            P - 2,
                            P - 1,
                            P,
                            P + 1,
                            0xFFFFFFFF00000000ull + 0xFFFFFFFEull,
                            0xFFFFFFFFFFFFFFFEull,
                            0xFFFFFFFFFFFFFFFFull,
                            0xFFFFFFFE00000000ull,
                            0x00000000FFFFFFFEull};
  std::mt19937_64 rng(0x5eed);
  for (int i = 0; i < 40; ++i) words.push_back(rng());
  return words;
}

template <class F>
class FlavourTest : public ::testing::Test {};

using Flavours = ::testing::Types<aza::dev::Gl32, aza::dev::Gl32v7<TestWk>, aza::dev::Gl32v10<TestWk>>;

// No name generator: CTest's discovery names typed cases by their type
// only when gtest numbers them.
TYPED_TEST_SUITE(FlavourTest, Flavours);

TYPED_TEST(FlavourTest, ProductsAndSquaresAreExactOnCorners) {
  const auto words = corner_words();
  for (u64 a : words) {
    for (u64 b : words) {
      ASSERT_EQ(aza::dev::mul<TypeParam>(a, b) % P, ref_mul(a, b)) << std::hex << a << " * " << b;
    }
    ASSERT_EQ(aza::dev::sqr<TypeParam>(a) % P, ref_mul(a, a)) << std::hex << a;
  }
}

// The reduction alone, on 128-bit values built limb by limb so that each of
// l0..l3 takes its extreme values (borrow when l1:l0 < l3, carry when the
// l2 term overflows, both at once).
TYPED_TEST(FlavourTest, ReductionIsExactOnEveryLimbCorner) {
  const uint32_t limbs[] = {0, 1, 2, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
  for (uint32_t l0 : limbs)
    for (uint32_t l1 : limbs)
      for (uint32_t l2 : limbs)
        for (uint32_t l3 : limbs) {
          const aza::dev::Wide128 w{(static_cast<u64>(l1) << 32) | l0, (static_cast<u64>(l3) << 32) | l2};
          const unsigned __int128 x = (static_cast<unsigned __int128>(w.hi) << 64) | w.lo;
          ASSERT_EQ(TypeParam::reduce(w) % P, ref_mod(x)) << std::hex << l3 << ':' << l2 << ':' << l1 << ':' << l0;
        }
}

TYPED_TEST(FlavourTest, FoldOf96BitSumsIsExact) {
  const uint32_t tops[] = {0, 1, 27, 28, 0x7FFFFFFF, 0xFFFFFFFF};
  for (u64 lo : corner_words()) {
    for (uint32_t top : tops) {
      const unsigned __int128 x = (static_cast<unsigned __int128>(top) << 64) | lo;
      ASSERT_EQ(TypeParam::fold(Acc96{lo, top}) % P, ref_mod(x)) << std::hex << top << ':' << lo;
    }
  }
}

// The fused internal-round update: diag * lane + sum + constant, at the
// 128-bit ceiling ((2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1).
TYPED_TEST(FlavourTest, FusedUpdateReachesThe128BitCeilingExactly) {
  for (u64 a : corner_words()) {
    for (u64 s : {u64{0}, P - 1, ~u64{0}}) {
      const u64 b = ~u64{0};
      const aza::dev::Wide128 w = aza::dev::add_into(aza::dev::add_into(aza::dev::mul_wide(a, b), s), s);
      const unsigned __int128 exact = static_cast<unsigned __int128>(a) * b + s + s;
      ASSERT_EQ(TypeParam::reduce(w) % P, ref_mod(exact)) << std::hex << a << ' ' << s;
    }
  }
}

TEST(GlFieldTest, SeventhPowerIsExact) {
  for (u64 x : corner_words()) {
    const u64 x2 = ref_mul(x, x), x3 = ref_mul(x2, x), x4 = ref_mul(x2, x2);
    EXPECT_EQ(aza::dev::pow7<aza::dev::Gl32>(x) % P, ref_mul(x3, x4)) << std::hex << x;
  }
}

TEST(GlFieldTest, AddingACanonicalValueNeverLosesACarry) {
  for (u64 a : corner_words()) {
    for (u64 c : {u64{0}, u64{1}, u64{0xFFFFFFFF}, P - 1}) {
      const unsigned __int128 exact = static_cast<unsigned __int128>(a) + c;
      EXPECT_EQ(aza::dev::add_canon(a, c) % P, ref_mod(exact)) << std::hex << a << " + " << c;
    }
  }
}

TEST(GlFieldTest, NinetySixBitSumsCarryIntoTheTopWord) {
  const Acc96 a = aza::dev::acc(~u64{0}) + ~u64{0};
  EXPECT_EQ(a.lo, ~u64{0} - 1);
  EXPECT_EQ(a.hi, 1u);
  const Acc96 b = a + a;
  EXPECT_EQ(b.lo, ~u64{0} - 3);
  EXPECT_EQ(b.hi, 3u);
}

// Both canonical forms give the unique representative below p for every
// word, including the 2^32 - 1 words p..2^64-1 that stand for 0..2^32-2.
TEST(GlFieldTest, CanonicalFormsAgreeOnEveryEdge) {
  for (u64 v : corner_words()) {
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
