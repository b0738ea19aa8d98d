/*
 * Checks the compiled-in vector text against the code that generates it. The text must equal what
 * build_embedded_vectors returns and must begin with a fixed first line. It must parse into
 * EMBEDDED_VECTOR_COUNT vectors that share one header and one nonce prefix. Their counters must
 * follow a walk whose step equals one xorshift64 step with shifts 13, 7 and 17, done by hand.
 */
#include "selftest/embedded_vectors.h"

#include <gtest/gtest.h>

#include "common/hex.h"
#include "selftest/vectors.h"

namespace aza {
namespace {

TEST(EmbeddedVectors, CompiledTextIsTheRuleRebuiltByteForByte) {
  // The size is asserted first so that a size mismatch stops the test before the full comparison
  // below.
  ASSERT_EQ(EMBEDDED_VECTORS.size(), 1323008u);
  const std::string rebuilt = build_embedded_vectors();
  ASSERT_EQ(rebuilt.size(), EMBEDDED_VECTORS.size());
  // EXPECT_TRUE on the comparison, rather than EXPECT_EQ, keeps a failure from printing both
  // megabyte-sized strings.
  EXPECT_TRUE(rebuilt == EMBEDDED_VECTORS);
  EXPECT_EQ(EMBEDDED_VECTORS.back(), '\n');
}

TEST(EmbeddedVectors, LineZeroIsThePublishedVector) {
  const std::string_view line0 = EMBEDDED_VECTORS.substr(0, EMBEDDED_LINE_SIZE);
  EXPECT_EQ(line0,
            "ad763674ec79cfea8b8e1503fd9e1fffb8754f196def1adebde4133f2d7d37f5 "
            "5aeced52f609b3205ec2b9acbbd20d75b9ec5fd926121026a679afc6e3c81745"
            "00000000000000000000000000000000d8f30b16630d2b730000000000000000 "
            "9dc3c76301db19074880cf57a9b0fea367de226a8b6a740ce1a0a228c8bdaa9a"
            "765a7068a32e199bdc688cfbb95a28f33abdaad8664afd51706ad3bf333aa791\n");
}

TEST(EmbeddedVectors, ParseIntoTheCounterLayout) {
  const auto vectors = parse_vectors(EMBEDDED_VECTORS, EMBEDDED_SOURCE_NAME);
  ASSERT_TRUE(vectors.ok()) << vectors.error().chain();
  ASSERT_EQ(vectors->size(), EMBEDDED_VECTOR_COUNT);
  const auto counter = [&](size_t i) {
    uint64_t c = 0;
    // Bytes 56 to 63 of the nonce, read big-endian, form the 64-bit counter. The bytes before them
    // are checked against EMBEDDED_NONCE_HI in the loop below.
    for (int b = 56; b < 64; ++b) c = c << 8 | (*vectors)[i].nonce[b];
    return c;
  };
  EXPECT_EQ(counter(0), 0u);
  EXPECT_EQ(counter(1), 0x2545f4914f6cdd1cu);
  EXPECT_EQ(counter(2), 0x4a8be9229ed9ba38u);
  for (const auto& v : *vectors) {
    EXPECT_EQ(v.header, EMBEDDED_HEADER);
    EXPECT_TRUE(std::equal(EMBEDDED_NONCE_HI.begin(), EMBEDDED_NONCE_HI.end(), v.nonce.begin()));
  }
}

TEST(EmbeddedVectors, WalkIsXorshift64) {
  // The same seed that is passed to embedded_walk_step is stepped here by hand, so the two results
  // must agree bit for bit.
  uint64_t a = 0xd8f30b16630d2b73ull;
  a ^= a << 13;
  a ^= a >> 7;
  a ^= a << 17;
  EXPECT_EQ(embedded_walk_step(0xd8f30b16630d2b73ull), a);
  EXPECT_EQ(embedded_counter(1), 0x2545f4914f6cdd1cu);
}

}  // namespace
}  // namespace aza
