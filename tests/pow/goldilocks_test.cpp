/*
 * Checks the Goldilocks helpers against exact 128-bit arithmetic reduced with %. It covers add,
 * sub and mul on words that may be P or above, reduce128 on full 128-bit values, canonical, and
 * pow7. The operations may return non-canonical words, so every result passes through canonical
 * before it is compared.
 */
#include "pow/goldilocks.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace aza::gl {
namespace {

using u128 = unsigned __int128;

// Exact reference by division, fine in a test.
uint64_t ref(u128 x) { return static_cast<uint64_t>(x % P); }

// Words near every boundary the carries and borrows care about, plus random ones.
std::vector<uint64_t> interesting_words() {
  std::vector<uint64_t> words = {0,
                                 1,
                                 2,
                                 EPSILON - 1,
                                 EPSILON,
                                 EPSILON + 1,
                                 P - 2,
                                 P - 1,
                                 P,
                                 P + 1,
                                 ~0ull - 1,
                                 ~0ull,
                                 0x8000000000000000ull,
                                 0xffffffff00000000ull - 1,
                                 0x00000000ffffffffull << 32};
  std::mt19937_64 rng(7);
  for (int i = 0; i < 64; ++i) words.push_back(rng());
  return words;
}

TEST(Goldilocks, AddSubMulMatchExactArithmeticOnNonCanonicalWords) {
  const auto words = interesting_words();
  for (uint64_t a : words) {
    for (uint64_t b : words) {
      SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
      EXPECT_EQ(canonical(add(a, b)), ref(u128(a) + b));
      // The reference reduces both operands first and adds P, so the difference never goes below
      // zero; for example, a = 0 and b = 1 give P - 1.
      EXPECT_EQ(canonical(sub(a, b)), ref(u128(a % P) + P - (b % P)));
      EXPECT_EQ(canonical(mul(a, b)), ref(u128(a) * b));
    }
  }
}

TEST(Goldilocks, ReduceFoldsEvery128BitNumber) {
  std::mt19937_64 rng(11);
  // The edges are the largest 128-bit value, P squared, 2^96 and the value just below it, and a
  // value with only the high word set.
  const u128 edges[] = {0, ~u128(0), u128(P) * P, (u128(1) << 96), (u128(1) << 96) - 1, u128(~0ull) << 64};
  for (u128 x : edges) EXPECT_EQ(canonical(reduce128(x)), ref(x));
  for (int i = 0; i < 10000; ++i) {
    const u128 x = u128(rng()) << 64 | rng();
    EXPECT_EQ(canonical(reduce128(x)), ref(x));
  }
}

TEST(Goldilocks, CanonicalMapsTheHighWordsDown) {
  EXPECT_EQ(canonical(P - 1), P - 1);
  EXPECT_EQ(canonical(P), 0u);
  EXPECT_EQ(canonical(~0ull), EPSILON - 1);  // 2^64 - 1 stands for 2^32 - 2
}

TEST(Goldilocks, SeventhPower) {
  for (uint64_t x : interesting_words()) {
    uint64_t expect = 1;
    // The reference seventh power is built from seven exact multiplications by x mod P.
    for (int i = 0; i < 7; ++i) expect = ref(u128(expect) * (x % P));
    EXPECT_EQ(canonical(pow7(x)), expect);
  }
}

}  // namespace
}  // namespace aza::gl
