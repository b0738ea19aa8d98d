// One share a GPU found, re-checked on the host, on its way to the pool.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "pool/job.h"

namespace aza {

struct ShareCandidate {
  std::chrono::steady_clock::time_point found_at;  // right after the host re-check
  JobRef job;                                      // the job mined, maybe no longer current
  std::array<uint8_t, 64> nonce{};                 // bytes 32..95 of the hash input
  std::array<uint8_t, 64> hash{};                  // host hash of mining_hash ‖ nonce
  int32_t gpu = 0;                                 // CUDA device number, shown as "[GPU{}]"
  bool is_block = false;                           // hash meets the job's block target
};

// Order of worth: block candidates first, then the lower hash (512-bit,
// byte 0 most significant). True when `a` comes strictly before `b`.
inline bool share_before(const ShareCandidate& a, const ShareCandidate& b) {
  if (a.is_block != b.is_block) return a.is_block;
  return std::memcmp(a.hash.data(), b.hash.data(), a.hash.size()) < 0;
}

}  // namespace aza
