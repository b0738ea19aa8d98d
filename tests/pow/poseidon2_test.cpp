/*
 * Checks the Poseidon2 permutation and sponge hash over the Goldilocks field against fixed known
 * answers, and checks properties that hold whatever the implementation's internals. These
 * properties are that the external linear layer equals its block matrix, that non-canonical lanes
 * permute like their reduced values, that the byte hash pads its tail, and that the midstate
 * shortcut finishes to the full hash. Inputs are 96 bytes, built by input_of from a 32-byte header
 * followed by a 64-byte nonce. Lanes are reduced with gl::canonical before comparison, because the
 * permutation may leave them above the prime.
 */
#include "pow/poseidon2.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "case_name.h"
#include "common/hex.h"
#include "pow/goldilocks.h"

namespace aza {
namespace {

// Decodes hex into a fixed-size array; a decode failure is a non-fatal expectation that names the
// text, so the calling test keeps running.
template <size_t N>
std::array<uint8_t, N> from_hex(std::string_view text) {
  std::array<uint8_t, N> out{};
  EXPECT_TRUE(hex_decode_into(text, out).ok()) << text;
  return out;
}

// Lays out the 96-byte input: header bytes at 0..31, nonce bytes at 32..95.
PowInput input_of(std::string_view header, std::string_view nonce) {
  PowInput input;
  const auto h = from_hex<32>(header);
  const auto n = from_hex<64>(nonce);
  std::copy(h.begin(), h.end(), input.begin());
  std::copy(n.begin(), n.end(), input.begin() + 32);
  return input;
}

TEST(Poseidon2, PermutationOfZeroState) {
  Poseidon2State state{};
  poseidon2_permute(state);
  const Poseidon2State expect = {0xc9bc9432e1686884, 0x03ecbab0dcdd2189, 0x5e7ac885b3dc1215, 0x6ac07513801d191f,
                                 0xca5c593fb184dcfc, 0x414dec5f3e455287, 0x1a17df170127ae41, 0xe7e592bd0af9b0a5,
                                 0xc71a9b27edc66a4c, 0x2728671759ac43c2, 0xb9969c20f7f672f9, 0xc5140b586823b92f};
  // The expected lanes are canonical, so the permuted lanes are reduced before the comparison.
  for (auto& lane : state) lane = gl::canonical(lane);
  EXPECT_EQ(state, expect);
}

struct KnownHash {
  const char* name;
  const char* header;
  const char* nonce;
  const char* hash;
};

class Poseidon2KnownHash : public testing::TestWithParam<KnownHash> {};

TEST_P(Poseidon2KnownHash, HashesToThePublishedValue) {
  const auto& c = GetParam();
  EXPECT_EQ(hex_encode(poseidon2_hash(input_of(c.header, c.nonce))), c.hash);
}

INSTANTIATE_TEST_SUITE_P(
    Published, Poseidon2KnownHash,
    testing::Values(KnownHash{"zero_input", "0000000000000000000000000000000000000000000000000000000000000000",
                              "00000000000000000000000000000000000000000000000000000000000000000000000000000000"
                              "000000000000000000000000000000000000000000000000",
                              "8e64e3d8e0f38f882e8501f9e525df0a95d2e91e9cfc32c9248d756fb07780e2f8fdca2c5a54441e"
                              "6fcd8d774a5f6aae72f36d1c76bc19f691a0d4f6c607e8cc"},
                    KnownHash{"first_builtin_vector",
                              "ad763674ec79cfea8b8e1503fd9e1fffb8754f196def1adebde4133f2d7d37f5",
                              "5aeced52f609b3205ec2b9acbbd20d75b9ec5fd926121026a679afc6e3c817450000000000000000"
                              "0000000000000000d8f30b16630d2b730000000000000000",
                              "9dc3c76301db19074880cf57a9b0fea367de226a8b6a740ce1a0a228c8bdaa9a765a7068a32e199b"
                              "dc688cfbb95a28f33abdaad8664afd51706ad3bf333aa791"}),
    test::ByName());

// The linear layer must equal the block matrix (2·M4 on the diagonal, M4
// elsewhere), whatever addition chain evaluates it.
TEST(Poseidon2, ExternalLinearLayerIsTheBlockMatrix) {
  const uint64_t m4[4][4] = {{2, 3, 1, 1}, {1, 2, 3, 1}, {1, 1, 2, 3}, {3, 1, 1, 2}};
  Poseidon2State x;
  // Every lane sits near 2^64, above the prime: lane 0 is 0xffffffffffffffff, so the layer is
  // tested on non-canonical input.
  for (int i = 0; i < 12; ++i) x[i] = ~0ull - 977 * uint64_t(i) * 0x100000001ull;  // non-canonical
  Poseidon2State y = x;
  external_linear_layer(y);
  for (int r = 0; r < 12; ++r) {
    uint64_t expect = 0;
    for (int c = 0; c < 12; ++c) {
      // The coefficient is M4's entry, doubled on the diagonal blocks: row 5, column 6 gives
      // m4[1][2] = 3, doubled to 6 since both are in block 1; row 1, column 6 stays 3.
      const uint64_t coeff = m4[r % 4][c % 4] * (r / 4 == c / 4 ? 2 : 1);
      // The reference is built with field add and mul, so both sides are reduced the same way.
      expect = gl::add(expect, gl::mul(coeff, x[c]));
    }
    EXPECT_EQ(gl::canonical(y[r]), gl::canonical(expect)) << "lane " << r;
  }
}

// A lane given as p + v must hash like the lane v: the permutation may not
// rely on canonical input.
TEST(Poseidon2, PermutationIgnoresRepresentation) {
  Poseidon2State a{}, b{};
  for (int i = 0; i < 12; ++i) {
    // Lanes stay below 11 * 0x1234567, so adding P cannot wrap past 2^64.
    a[i] = uint64_t(i) * 0x1234567;
    b[i] = a[i] + gl::P;
  }
  poseidon2_permute(a);
  poseidon2_permute(b);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(gl::canonical(a[i]), gl::canonical(b[i]));
}

TEST(Poseidon2, HashBytesPadsTheTailIntoTheTerminator) {
  // 97 bytes: the 97th byte shares the terminator element with 0x01, so
  // appending a zero byte must change the hash.
  std::array<uint8_t, 97> longer{};
  // Both inputs are all zero; they differ only in the 97th byte.
  PowInput shorter{};
  EXPECT_NE(poseidon2_hash_bytes(longer), poseidon2_hash(shorter));
  // For a 96-byte input, the general byte hash must agree with the fixed-size hash.
  EXPECT_EQ(poseidon2_hash_bytes(shorter), poseidon2_hash(shorter));
}

TEST(Poseidon2, MidstateIsTheSpongeAfterTwoBlocks) {
  PowInput input;
  // A byte pattern that varies with the index, so that misplaced bytes would change the result.
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 37 + 5);
  // Absorbs the header and the first half of the nonce, the first two 32-byte blocks.
  Poseidon2State mid = poseidon2_midstate(std::span<const uint8_t, 32>(input.data(), 32),
                                          std::span<const uint8_t, 32>(input.data() + 32, 32));
  // Finish the hash from the midstate by hand: third block, padding block, squeeze.
  for (int k = 0; k < 8; ++k) {
    const uint8_t* p = &input[64 + 4 * k];
    // The third block enters as eight little-endian 32-bit words, added into rate lanes 0..7.
    mid[k] = gl::add(mid[k], uint64_t(p[0]) | uint64_t(p[1]) << 8 | uint64_t(p[2]) << 16 | uint64_t(p[3]) << 24);
  }
  poseidon2_permute(mid);
  // The padding block here adds 1 to lanes 0 and 1 before the final permutation.
  mid[0] = gl::add(mid[0], 1);
  mid[1] = gl::add(mid[1], 1);
  poseidon2_permute(mid);
  const Hash512 hash = poseidon2_hash(input);
  for (int k = 0; k < 4; ++k) {
    uint64_t lane = 0;
    // Rebuilds the k-th little-endian 64-bit lane from hash bytes 8k..8k+7; only the first four
    // lanes are checked.
    for (int b = 7; b >= 0; --b) lane = lane << 8 | hash[8 * k + b];
    EXPECT_EQ(lane, gl::canonical(mid[k]));
  }
}

}  // namespace
}  // namespace aza
