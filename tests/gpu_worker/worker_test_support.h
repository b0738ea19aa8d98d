// Jobs, host hashes and queue draining shared by the GPU worker tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pool/job.h"
#include "pipeline/job_slot.h"
#include "pipeline/share_candidate.h"
#include "pipeline/share_queue.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/target.h"

namespace aza::test {

// A job with random mining_hash and prefix. About top/256 of all nonces meet
// a target whose first byte is `top` and whose other bytes are zero.
inline std::shared_ptr<Job> random_job(std::mt19937_64& rng, std::string id, uint8_t share_top, uint8_t block_top) {
  auto job = std::make_shared<Job>();
  job->job_id = std::move(id);
  for (auto& b : job->mining_hash) b = static_cast<uint8_t>(rng());
  for (auto& b : job->nonce_prefix) b = static_cast<uint8_t>(rng());
  job->share_target[0] = share_top;
  job->block_target[0] = block_top;
  return job;
}

// The same template with another id and share target.
inline std::shared_ptr<Job> variant_of(const Job& job, std::string id, uint8_t share_top) {
  auto copy = std::make_shared<Job>(job);
  copy->job_id = std::move(id);
  copy->share_target = Target512{};
  copy->share_target[0] = share_top;
  return copy;
}

inline Hash512 host_hash(const Job& job, const Nonce512& nonce) {
  PowInput input{};
  std::memcpy(input.data(), job.mining_hash.data(), 32);
  std::memcpy(input.data() + 32, nonce.data(), 64);
  return poseidon2_hash(input);
}

// Counter-family index stored big-endian in the nonce's last 8 bytes.
inline uint64_t counter_index(const Nonce512& nonce) {
  uint64_t n = 0;
  for (size_t i = 56; i < 64; ++i) n = n << 8 | nonce[i];
  return n;
}

// Every queued candidate, best first; closes the queue.
inline std::vector<ShareCandidate> drain_queue(ShareQueue& queue, const JobSlot& slot) {
  std::vector<ShareCandidate> out;
  queue.close();
  while (auto candidate = queue.pop(slot)) out.push_back(std::move(*candidate));
  return out;
}

}  // namespace aza::test
