/*
 * Formats the statistics and summary texts from values read beforehand. The per-GPU pieces, the
 * job piece and a counts record feed stats_line, which colours the rate and paints trouble
 * counters only when they are non-zero. summary_line prints plain numbers, with only the average
 * rate coloured.
 */
#include "app/stats_line.h"

#include <algorithm>

#include <fmt/format.h>

#include "common/shown_text.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

// Non-zero trouble counts stand out; zeros fade into grey.
std::string count_or_grey(uint64_t value, std::string_view colour) {
  return paint(fmt::format("{}", value), value != 0 ? colour : COLOR_GREY);
}

std::string rate_text(double mhs) { return paint_bold(fmt::format("{:.1f} MH/s", mhs), COLOR_WHITE); }

}  // namespace

std::string gpu_stats_piece(int device, double rate_mhs, uint64_t busy_permille,
                            const std::optional<PowerReading>& reading) {
  // busy_permille is in tenths of a percent: 873 shows as " busy 87.3%", and zero leaves the piece
  // out. The leading space separates it from the clock inside the brackets.
  const std::string busy = busy_permille != 0 ? fmt::format(" busy {:.1f}%", static_cast<double>(busy_permille) / 10.0)
                                              : std::string();
  if (reading) {
    const double watts = static_cast<double>(reading->power_mw) / 1000.0;
    // A zero power reading skips the bracket, so watts is never zero in the division. For example,
    // 120 MH/s at 240000 mW gives 240 W and 0.50 MH/s/W.
    if (watts > 0.0) {
      return fmt::format("GPU{} {:.1f} [{:.0f} W {:.2f} MH/s/W {} MHz{}]", device, rate_mhs, watts, rate_mhs / watts,
                         reading->clock_mhz, busy);
    }
  }
  if (busy.empty()) return fmt::format("GPU{} {:.1f}", device, rate_mhs);
  // Without a usable power reading, the busy text alone fills the brackets, and substr(1) drops
  // its leading space.
  return fmt::format("GPU{} {:.1f} [{}]", device, rate_mhs, std::string_view(busy).substr(1));
}

std::string job_stats_piece(const Job* job) {
  if (job == nullptr) return "NONE";
  // The job id and difficulty come from the pool, so quoted_text caps their length and keeps
  // control characters off the terminal.
  return fmt::format("{} [{}] diff {}", quoted_text(job->job_id), job->is_dev ? "dev" : "user",
                     quoted_text(job->share_difficulty));
}

StatsCounts read_user_counts(const Stats& stats) {
  // Each counter is loaded separately with relaxed order, so the record may mix values from before
  // and after a share is counted.
  StatsCounts counts;
  counts.accepted = read(stats.user.accepted);
  counts.rejected = read(stats.user.rejected);
  counts.stale = read(stats.user.stale);
  counts.duplicates = read(stats.user.duplicates);
  counts.blocks = read(stats.user.blocks);
  counts.late = read(stats.user.late);
  counts.dedup_hits = read(stats.dedup_hits);
  counts.abandoned = read(stats.abandoned);
  counts.queue_full = read(stats.queue_full);
  counts.gpu_host_mismatch = read(stats.gpu_host_mismatch);
  counts.net_errors = read(stats.net_errors);
  return counts;
}

std::string stats_line(const StatsLineParts& parts) {
  const StatsCounts& c = parts.counts;
  return fmt::format(
      "[stats] {} ({}) | accepted {} rejected {} stale {} duplicates {} (dedup {}) abandoned {} (queue full {}) | "
      "queue {} | blocks {} (late {}) | job {} | GPU≠host {} | net err {} | {} s",
      rate_text(parts.total_mhs), parts.gpu_pieces, paint(fmt::format("{}", c.accepted), COLOR_GREEN),
      count_or_grey(c.rejected, COLOR_RED), count_or_grey(c.stale, COLOR_RED),
      count_or_grey(c.duplicates, COLOR_ORANGE), c.dedup_hits, c.abandoned, c.queue_full, parts.queue_length,
      count_or_grey(c.blocks, COLOR_FLAME), c.late, parts.job_piece, c.gpu_host_mismatch, c.net_errors,
      parts.elapsed_s);
}

std::string summary_line(uint64_t total_hashes, double elapsed_s, const StatsCounts& c) {
  // Elapsed time is clamped to at least 1e-9 s, so zero seconds does not divide by zero. For
  // example, 3e9 hashes over 60 s gives 50.0 MH/s.
  const double average = static_cast<double>(total_hashes) / std::max(elapsed_s, 1e-9) / 1'000'000.0;
  // The shown seconds drop the fraction, and a negative elapsed time shows as 0.
  return fmt::format(
      "summary: {} hashes in {} s ({} avg) | accepted {} rejected {} stale {} duplicates {} (dedup {}) abandoned {} "
      "(queue full {}) | blocks {} | GPU≠host {}",
      total_hashes, static_cast<uint64_t>(std::max(elapsed_s, 0.0)), rate_text(average), c.accepted, c.rejected,
      c.stale, c.duplicates, c.dedup_hits, c.abandoned, c.queue_full, c.blocks, c.gpu_host_mismatch);
}

std::string left_at_shutdown_line(size_t count) {
  return fmt::format("[pool] {} candidate(s) abandoned: still queued at shutdown", count);
}

}  // namespace aza
