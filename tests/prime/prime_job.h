// A random limb-family job for the prime tests, and what the host hash says
// about its indices. Everything here goes through src/pow, the reference the
// prime image is held to.
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "pow/first_round.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "qtc_records.h"

namespace aza::test {

struct PrimeJob {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};  // 24 random bytes, then 8 zero bytes
  uint64_t launch_counter = 0;
  Poseidon2State midstate{};
  LimbBase base{};

  static PrimeJob random(uint64_t seed) {
    std::mt19937_64 rng(seed);
    PrimeJob job;
    for (auto& b : job.mining_hash) b = static_cast<uint8_t>(rng());
    for (auto& b : job.nonce_hi) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 24; ++i) job.base32[i] = static_cast<uint8_t>(rng());
    job.launch_counter = rng() >> 4;
    job.midstate = poseidon2_midstate(job.mining_hash, job.nonce_hi);
    job.base = limb_base_prime(job.launch_counter, job.base32);
    return job;
  }

  PrimeParams params(uint32_t start, uint32_t target_word, uint32_t iters) const {
    return make_prime_params(midstate, base, start, target_word, iters);
  }

  // The full host hash of index n.
  Hash512 host_hash(uint32_t n) const {
    const auto nonce = rebuild_nonce(nonce_hi, std::span<const uint8_t, 24>(base32.data(), 24), base, prime_strides(),
                                     static_cast<int64_t>(n));
    PowInput input{};
    for (size_t i = 0; i < 32; ++i) input[i] = mining_hash[i];
    for (size_t i = 0; i < 64; ++i) input[32 + i] = (*nonce)[i];
    return poseidon2_hash(input);
  }

  // Hash bytes 0-3 of index n read big-endian: what the prime image tests.
  uint32_t host_word(uint32_t n) const {
    const Hash512 h = host_hash(n);
    return (uint32_t{h[0]} << 24) | (uint32_t{h[1]} << 16) | (uint32_t{h[2]} << 8) | h[3];
  }

  // Every index of [start, start + count) whose word is at most target_word.
  std::vector<uint32_t> host_hits(uint32_t start, uint32_t count, uint32_t target_word) const {
    std::vector<uint32_t> hits;
    for (uint32_t n = start; n < start + count; ++n) {
      if (host_word(n) <= target_word) hits.push_back(n);
    }
    return hits;
  }
};

}  // namespace aza::test
