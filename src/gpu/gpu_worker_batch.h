// The host's second look at one collected batch.
//
// A GPU only says which indices it believes meet the share target. Every one
// of them is rebuilt into its nonce and hashed again with the host hash
// before anything reaches the pool: a GPU that computes wrong (a bad kernel,
// overclocking, a driver fault) must never cost the operator rejected shares,
// and a disagreement is counted and shown so that it gets noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "common/gpu_counter_array.h"
#include "common/stats.h"
#include "gpu/gpu_engine.h"
#include "pool/job.h"
#include "pipeline/share_queue.h"

namespace aza {

// Where the outcome of a batch goes; references held by the worker for its
// whole life.
struct BatchSinks {
  int device = 0;       // shown as "[GPU{}]" and stored in every candidate
  size_t position = 0;  // this GPU's slot in `hashes`
  GpuCounterArray& hashes;
  Stats& stats;
  ShareQueue& queue;
  const JobIdPredicate& job_valid;  // job_valid_predicate over the shared slot
};

// What became of the reported indices of one batch.
struct BatchTally {
  uint32_t pushed = 0;                 // host hash meets the share target: handed to the queue
  uint32_t mismatches = 0;             // GPU and host disagree: counted and logged
  uint32_t prime_false_positives = 0;  // passed the prime kernel's 32-bit test only
  uint32_t unbuildable = 0;            // index gives no nonce
};

// Counts the batch's hashes, warns when the kernel found more than it could
// report, and re-checks every reported index against `job`. `nonce_hi` and
// `fixed_lo` must be the ones the batch was launched with.
BatchTally process_batch(const BatchResult& batch, const JobRef& job, std::span<const uint8_t, 32> nonce_hi,
                         std::span<const uint8_t, 24> fixed_lo, const BatchSinks& sinks);

}  // namespace aza
