// The texts of the periodic "[stats]" line and of the closing "summary:"
// line, built from values already read so they can be checked without
// threads or GPUs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/stats.h"
#include "gpu/gpu_power.h"
#include "pool/job.h"

namespace aza {

// "GPU{d} {rate}" with the power, efficiency and clock in brackets when a
// reading with a positive power exists, and the busy share (per mille, 0 for
// none) last inside the brackets.
std::string gpu_stats_piece(int device, double rate_mhs, uint64_t busy_permille,
                            const std::optional<PowerReading>& reading);

// "{job_id} [dev|user] diff {share_difficulty}", or "NONE" without a job.
std::string job_stats_piece(const Job* job);

// The counters of the line, read one after another.
struct StatsCounts {
  uint64_t accepted = 0;
  uint64_t rejected = 0;
  uint64_t stale = 0;
  uint64_t duplicates = 0;
  uint64_t blocks = 0;
  uint64_t late = 0;
  uint64_t dedup_hits = 0;
  uint64_t abandoned = 0;
  uint64_t queue_full = 0;
  uint64_t gpu_host_mismatch = 0;
  uint64_t net_errors = 0;
};

// Only the user session is shown: the developer-fee shares are the
// developer's business, not the operator's earnings.
StatsCounts read_user_counts(const Stats& stats);

struct StatsLineParts {
  double total_mhs = 0.0;
  std::string gpu_pieces;  // already joined with ", "
  StatsCounts counts;
  size_t queue_length = 0;
  std::string job_piece;
  uint64_t elapsed_s = 0;  // whole seconds since the threads started
};

std::string stats_line(const StatsLineParts& parts);

// The closing line: total hashes, whole seconds, the average rate over the
// exact elapsed time, and the user-session counts.
// Said before the summary when candidates were still queued at shutdown:
// they are in its "abandoned" count.
std::string left_at_shutdown_line(size_t count);

std::string summary_line(uint64_t total_hashes, double elapsed_s, const StatsCounts& counts);

}  // namespace aza
