/*
 * Turns the summed GPU hash counters into a rate for the pool by measuring from a sample point
 * kept under a lock, and falls back to the command-line hint.
 */
#include "pipeline/hashrate_meter.h"

#include <utility>

namespace aza {

namespace {

std::optional<double> usable_hint(std::optional<double> hint) {
  if (hint && *hint >= 1.0) return hint;  // NaN fails the comparison too
  return std::nullopt;
}

}  // namespace

HashrateMeter::HashrateMeter(std::optional<double> hint, std::shared_ptr<const GpuCounterArray> gpu_hashes,
                             Clock::time_point created_at)
    : hint_(usable_hint(hint)), gpu_hashes_(std::move(gpu_hashes)), sample_at_(created_at) {}

std::optional<double> HashrateMeter::reported_rate(Clock::time_point now) {
  const uint64_t sum = gpu_hashes_ ? gpu_hashes_->sum() : 0;
  double span_s = 0.0;
  uint64_t old = 0;
  {
    std::lock_guard lock(sample_mutex_);
    // A now at or before the sample point leaves the span at 0, so the hint is returned.
    if (now > sample_at_) span_s = std::chrono::duration<double>(now - sample_at_).count();
    old = sample_hashes_;
    if (sum > old && span_s >= std::chrono::duration<double>(RATE_SAMPLE_MOVE).count()) {
      sample_at_ = now;
      sample_hashes_ = sum;
    }
  }
  // Uses the old count and span even after a move: 600,000,000 hashes over 40 s gives 15,000,000
  // H/s, and the next call, spanning under 500 ms, returns the hint.
  if (sum > old && span_s >= std::chrono::duration<double>(RATE_MIN_SPAN).count()) {
    return static_cast<double>(sum - old) / span_s;
  }
  return hint_;
}

}  // namespace aza
