// The prime image's arithmetic, called directly on the host: the hash word it
// computes for an index from a PrimeParams record must be the first four bytes
// of the host hash of that index's nonce.
#include <gtest/gtest.h>

#include <cstdint>

#include "prime/prime_rounds.cuh"
#include "prime_job.h"

namespace aza::test {
namespace {

struct WordCase {
  uint64_t seed;
  uint32_t first_index;
};

class PrimeHashWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(PrimeHashWordTest, MatchesHostHashBytesZeroToThree) {
  const WordCase c = GetParam();
  const PrimeJob job = PrimeJob::random(c.seed);
  // start, target word and iters are not part of the hash.
  const PrimeParams params = job.params(c.first_index, 0x12345678u, 7);
  for (uint32_t n = c.first_index; n < c.first_index + 24; ++n) {
    ASSERT_EQ(qtc_prime::hash_word(params, n), job.host_word(n)) << "index " << n;
  }
}

// Index windows at the start, in the middle and at the very end of the range
// a launch may cover (start + batch <= 2^26), where the moving lanes are
// furthest from their index-0 values.
INSTANTIATE_TEST_SUITE_P(Windows, PrimeHashWordTest,
                         ::testing::Values(WordCase{1, 0}, WordCase{2, 1000}, WordCase{3, 1u << 20},
                                           WordCase{4, (1u << 26) - 24}, WordCase{5, 0}, WordCase{6, 123457}),
                         [](const auto& info) {
                           return "from_" + std::to_string(info.param.first_index) + "_seed_" +
                                  std::to_string(info.param.seed);
                         });

TEST(PrimeHashWord, LaunchCounterAndBaseChangeTheWord) {
  // Guards against a kernel that ignores the record: two launches of one job
  // differ only in the launch counter, and their index 0 must differ too.
  PrimeJob a = PrimeJob::random(9);
  PrimeJob b = a;
  b.launch_counter = a.launch_counter + 1;
  b.base = limb_base_prime(b.launch_counter, b.base32);
  const uint32_t word_a = qtc_prime::hash_word(a.params(0, 0, 1), 0);
  const uint32_t word_b = qtc_prime::hash_word(b.params(0, 0, 1), 0);
  EXPECT_EQ(word_a, a.host_word(0));
  EXPECT_EQ(word_b, b.host_word(0));
  EXPECT_NE(word_a, word_b);
}

}  // namespace
}  // namespace aza::test
