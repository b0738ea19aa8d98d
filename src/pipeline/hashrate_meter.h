// The hash rate the getwork thread reports to the pool with each request.
//
// A mean over the time since a sample point that moves forward only once it
// is RATE_SAMPLE_MOVE old, so the figure is smooth yet follows changes within
// about half a minute. Before any GPU has counted a hash, and right after a
// move, the rate announced on the command line (if any) stands in.
//
// The GPU workers only add to their atomic counters; the sample lock is taken
// by the getwork thread alone, so mining never waits on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "common/gpu_counter_array.h"

namespace aza {

inline constexpr std::chrono::seconds RATE_SAMPLE_MOVE{30};
inline constexpr std::chrono::milliseconds RATE_MIN_SPAN{500};

class HashrateMeter {
 public:
  using Clock = std::chrono::steady_clock;

  // A hint below 1.0 H/s (or not a number) is no hint.
  HashrateMeter(std::optional<double> hint, std::shared_ptr<const GpuCounterArray> gpu_hashes,
                Clock::time_point created_at);
  HashrateMeter(const HashrateMeter&) = delete;
  HashrateMeter& operator=(const HashrateMeter&) = delete;

  // Hashes per second since the sample point, or the hint.
  [[nodiscard]] std::optional<double> reported_rate(Clock::time_point now);

  [[nodiscard]] std::optional<double> hint() const { return hint_; }

 private:
  const std::optional<double> hint_;
  const std::shared_ptr<const GpuCounterArray> gpu_hashes_;
  std::mutex sample_mutex_;
  Clock::time_point sample_at_;
  uint64_t sample_hashes_ = 0;
};

}  // namespace aza
