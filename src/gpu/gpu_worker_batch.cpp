/*
 * Re-checks one collected GPU batch on the host. It adds the batch's hash count and warns when the
 * kernel's report was capped. It then rebuilds each reported index into a nonce and hashes it with
 * the host Poseidon2. Each index ends up as a queued share, a prime false positive, a mismatch or
 * unbuildable, and the counts come back as a BatchTally.
 */
#include "gpu/gpu_worker_batch.h"

#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "common/hex.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "ui/log_line.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

// The prime kernel compares only the first 32 bits of a hash with the
// target's first word; anything that passes that much is what it may report.
bool passes_prime_word(const Hash512& hash, const Target512& share_target) {
  // Only the leading 32-bit word is compared, so a hash can pass here and still have failed the
  // full meets_target check in process_batch.
  return target_word(hash) <= target_word(share_target);
}

void log_cap_overflow(int device, uint32_t raw_count, size_t reported) {
  log_line(paint(fmt::format("[GPU{}] {} candidates in batch, {} reported (cap) — share target too easy", device,
                             raw_count, reported),
                 COLOR_ORANGE));
}

void log_mismatch(int device, uint64_t index, const Hash512& hash) {
  // Only the first 12 bytes of the hash are shown in the log line.
  const std::string head = hex_encode(std::span<const uint8_t>(hash.data(), 12));
  log_line(paint_bold(fmt::format("[GPU{}] GPU/HOST MISMATCH: candidate {:#x} host hash {}… ≥ target — NOT submitted",
                                  device, index, head),
                      COLOR_RED));
}

}  // namespace

BatchTally process_batch(const BatchResult& batch, const JobRef& job, std::span<const uint8_t, 32> nonce_hi,
                         std::span<const uint8_t, 24> fixed_lo, const BatchSinks& sinks) {
  BatchTally tally;
  sinks.hashes.add(sinks.position, batch.nonces_done);
  // The full nonces_done was counted above even when the report is capped. A raw_count above the
  // number of indices means candidates were found that the host never sees.
  if (batch.raw_count > batch.indices.size()) log_cap_overflow(sinks.device, batch.raw_count, batch.indices.size());

  PowInput input{};
  // The mining hash is copied once; each index below overwrites only the nonce bytes that follow
  // it.
  std::memcpy(input.data(), job->mining_hash.data(), job->mining_hash.size());
  for (const uint64_t index : batch.indices) {
    // Rebuilt from the same nonce_hi, fixed_lo, limb base and strides the batch was launched with.
    // Any other inputs would make the host hash different nonces than the GPU did.
    const std::optional<Nonce512> nonce = rebuild_nonce(nonce_hi, fixed_lo, batch.limb_base, batch.strides,
                                                        static_cast<int64_t>(index));
    if (!nonce) {
      ++tally.unbuildable;
      continue;
    }
    std::memcpy(input.data() + job->mining_hash.size(), nonce->data(), nonce->size());
    const Hash512 hash = poseidon2_hash(input);

    if (meets_target(hash, job->share_target)) {
      ShareCandidate candidate;
      candidate.found_at = std::chrono::steady_clock::now();
      candidate.job = job;
      candidate.nonce = *nonce;
      candidate.hash = hash;
      candidate.gpu = sinks.device;
      // The block test runs only on hashes that already met the share target.
      candidate.is_block = meets_target(hash, job->block_target);
      sinks.queue.push(std::move(candidate), sinks.job_valid);
      ++tally.pushed;
    } else if (batch.is_prime && passes_prime_word(hash, job->share_target)) {
      ++tally.prime_false_positives;
    } else {
      count(sinks.stats.gpu_host_mismatch);
      log_mismatch(sinks.device, index, hash);
      ++tally.mismatches;
    }
  }
  return tally;
}

}  // namespace aza
