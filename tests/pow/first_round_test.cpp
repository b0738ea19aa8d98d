/*
 * Checks the first-round records of the two nonce families, energy (qtc_sp) and prime
 * (PrimeParams). It covers fixed values for a zero midstate, exact agreement with the plain first
 * round computed from explicit limbs, and canonical field elements in every stored word.
 * make_qtc_sp and make_prime_params take a midstate and a limb base from limb_base_energy or
 * limb_base_prime. state_after_round0 then expands a record for a batch index n, and the tests
 * compare that with state_after_round0_direct fed by limbs_of.
 */
#include "pow/first_round.h"

#include <random>

#include <gtest/gtest.h>

#include "pow/goldilocks.h"
#include "pow/round_constants.h"

namespace aza {
namespace {

TEST(FirstRound, EnergyRecordOfZeroMidstate) {
  const qtc_sp sp = make_qtc_sp(Poseidon2State{}, limb_base_energy(0, std::array<uint8_t, 32>{}));
  // Fixed reference values; any change in how the record is built changes them.
  EXPECT_EQ(sp.w[0], 0xca24b2182da83557u);
  EXPECT_EQ(sp.v4, 0xd5e0ba36d41b6449u);
  EXPECT_EQ(sp.v8, 0xe3f30d55da1436bbu);
}

TEST(FirstRound, PrimeRecordOfZeroMidstate) {
  const PrimeParams pp = make_prime_params(Poseidon2State{}, limb_base_prime(0, std::array<uint8_t, 32>{}),
                                           0x100000007ull, 0xdeadbeef, 64);
  EXPECT_EQ(pp.w[0], 0x9c570b25b65ce7f4u);
  EXPECT_EQ(pp.v0, 0xc002e778175b1607u);
  EXPECT_EQ(pp.v4, 0xd5e0ba37941b6449u);
  EXPECT_EQ(pp.start, 7u);  // low 32 bits only
  EXPECT_EQ(pp.target_word, 0xdeadbeefu);
  EXPECT_EQ(pp.iters, 64u);
  EXPECT_EQ(pp.reserved, 0u);
}

std::array<uint32_t, 8> limbs_of(const LimbBase& base, StrideTable strides, int64_t n) {
  std::array<uint32_t, 8> limbs;
  // Limb k at index n is base[k] + n·stride[k], computed in 64 bits and then truncated to 32.
  for (int k = 0; k < 8; ++k) limbs[k] = static_cast<uint32_t>(int64_t{base[k]} + n * strides[k]);
  return limbs;
}

// Random midstates (non-canonical words included), random launches and
// indices up to the batch limit: the record must reproduce the plain first
// round exactly, for both families.
TEST(FirstRound, RecordsReproduceThePlainFirstRound) {
  std::mt19937_64 rng(2024);
  for (int trial = 0; trial < 200; ++trial) {
    Poseidon2State mid;
    for (auto& lane : mid) lane = rng();
    // Every fourth trial puts a word at or above P into lane trial % 12.
    if (trial % 4 == 0) mid[trial % 12] = gl::P + (rng() & 0xffff);  // non-canonical word
    std::array<uint8_t, 32> base32{};
    for (int i = 0; i < 24; ++i) base32[i] = static_cast<uint8_t>(rng());
    const uint64_t counter = rng();
    const LimbBase energy_base = limb_base_energy(counter, base32);
    const LimbBase prime_base = limb_base_prime(counter, base32);
    const qtc_sp sp = make_qtc_sp(mid, energy_base);
    const PrimeParams pp = make_prime_params(mid, prime_base, 0, 0, 1);

    // Covers both ends of a batch, 0 and LIMB_BATCH_MAX - 1, plus index 1 and one random index.
    for (int64_t n : {int64_t{0}, int64_t{1}, int64_t(rng() % LIMB_BATCH_MAX), int64_t{LIMB_BATCH_MAX} - 1}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << " index " << n);
      EXPECT_EQ(state_after_round0(sp, n), state_after_round0_direct(mid, limbs_of(energy_base, limb_strides(), n)));

      Poseidon2State prime = state_after_round0(pp, n);
      // The prime record's round-0 state already has QP_RC_EXT_INIT[1] added, so the test
      // subtracts it and reduces before comparing.
      for (int k = 0; k < 12; ++k) prime[k] = gl::canonical(gl::sub(prime[k], QP_RC_EXT_INIT[1][k]));
      EXPECT_EQ(prime, state_after_round0_direct(mid, limbs_of(prime_base, prime_strides(), n)));
    }
  }
}

TEST(FirstRound, RecordsHoldCanonicalElementsOnly) {
  Poseidon2State mid;
  mid.fill(~0ull);  // every lane non-canonical
  const qtc_sp sp = make_qtc_sp(mid, limb_base_energy(9, std::array<uint8_t, 32>{}));
  const PrimeParams pp = make_prime_params(mid, limb_base_prime(9, std::array<uint8_t, 32>{}), 0, 0, 1);
  for (uint64_t lane : sp.w) EXPECT_LT(lane, gl::P);
  for (uint64_t lane : pp.w) EXPECT_LT(lane, gl::P);
  EXPECT_LT(sp.v4, gl::P);
  EXPECT_LT(sp.v8, gl::P);
  EXPECT_LT(pp.v0, gl::P);
  EXPECT_LT(pp.v4, gl::P);
}

}  // namespace
}  // namespace aza
