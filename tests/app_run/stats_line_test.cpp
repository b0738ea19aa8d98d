// Colour off for this executable: the lines are plain text.
#include "app/stats_line.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "case_name.h"
#include "ui/color.h"

namespace aza {
namespace {

// Turns colour off once for the whole suite, so the expected strings carry no escape codes.
class StatsPlain : public testing::Test {
 protected:
  static void SetUpTestSuite() { store_color(false); }
};

// busy is in tenths of a percent, so 975 prints as 97.5%. The reading's first field is in
// milliwatts: 250'000 prints as 250 W.
struct PieceCase {
  const char* name;
  int device;
  double rate;
  uint64_t busy;
  std::optional<PowerReading> reading;
  std::string piece;
};

class GpuPiece : public StatsPlain, public testing::WithParamInterface<PieceCase> {};

TEST_P(GpuPiece, Shape) {
  const auto& c = GetParam();
  EXPECT_EQ(gpu_stats_piece(c.device, c.rate, c.busy, c.reading), c.piece);
}

// Zero power drops the watts, efficiency and clock but keeps busy. A busy value of 0 leaves the
// busy part out, as in nvml_idle. In one_milliwatt, 1.0 MH/s over 0.001 W gives 1000.00 MH/s/W
// while the watts round to 0. In nvml_and_busy, 512.3 / 250 gives 2.05.
INSTANTIATE_TEST_SUITE_P(
    Readings, GpuPiece,
    testing::Values(
        PieceCase{"no_nvml", 0, 512.3, 0, std::nullopt, "GPU0 512.3"},
        PieceCase{"no_nvml_busy", 0, 512.3, 975, std::nullopt, "GPU0 512.3 [busy 97.5%]"},
        PieceCase{"zero_power", 3, 512.3, 975, PowerReading{0, 250'000, 2100}, "GPU3 512.3 [busy 97.5%]"},
        PieceCase{"nvml_and_busy", 0, 512.3, 975, PowerReading{250'000, 300'000, 2100},
                  "GPU0 512.3 [250 W 2.05 MH/s/W 2100 MHz busy 97.5%]"},
        PieceCase{"nvml_idle", 1, 0.0, 0, PowerReading{80'400, 300'000, 210}, "GPU1 0.0 [80 W 0.00 MH/s/W 210 MHz]"},
        // Below one watt still counts as a reading; 1 mW is above zero.
        PieceCase{"one_milliwatt", 2, 1.0, 1, PowerReading{1, 0, 5}, "GPU2 1.0 [0 W 1000.00 MH/s/W 5 MHz busy 0.1%]"}),
    test::ByName());

TEST_F(StatsPlain, JobPiece) {
  // A null job prints NONE. Otherwise the id, [user] or [dev] from is_dev, and the share
  // difficulty follow.
  EXPECT_EQ(job_stats_piece(nullptr), "NONE");
  auto job = std::make_shared<Job>();
  job->job_id = "tpl-9#50";
  job->share_difficulty = "50";
  EXPECT_EQ(job_stats_piece(job.get()), "tpl-9#50 [user] diff 50");
  job->is_dev = true;
  EXPECT_EQ(job_stats_piece(job.get()), "tpl-9#50 [dev] diff 50");
}

// Every field gets its own number, so a value placed in the wrong spot shows up in the expected
// string.
StatsCounts distinct_counts() {
  StatsCounts c;
  c.accepted = 11;
  c.rejected = 12;
  c.stale = 13;
  c.duplicates = 14;
  c.blocks = 15;
  c.late = 16;
  c.dedup_hits = 17;
  c.abandoned = 18;
  c.queue_full = 19;
  c.gpu_host_mismatch = 20;
  c.net_errors = 21;
  return c;
}

TEST_F(StatsPlain, StatsLinePlacesEveryValue) {
  StatsLineParts parts;
  parts.total_mhs = 1024.56;
  parts.gpu_pieces = "GPU2 512.3, GPU0 512.3";
  parts.counts = distinct_counts();
  parts.queue_length = 3;
  parts.job_piece = "NONE";
  parts.elapsed_s = 42;
  // 1024.56 rounds to 1024.6, and the GPU pieces are copied in as given.
  EXPECT_EQ(stats_line(parts),
            "[stats] 1024.6 MH/s (GPU2 512.3, GPU0 512.3) | accepted 11 rejected 12 stale 13 duplicates 14 (dedup 17) "
            "abandoned 18 (queue full 19) | queue 3 | blocks 15 (late 16) | job NONE | GPU≠host 20 | net err 21 | "
            "42 s");
}

TEST_F(StatsPlain, UserCountsOnly) {
  Stats stats;
  count(stats.dev.accepted, 100);
  count(stats.dev.blocks, 100);
  count(stats.templates, 100);
  count(stats.jobs, 100);
  count(stats.user.accepted, 2);
  count(stats.user.late, 1);
  count(stats.net_errors, 4);
  // Dev counts, templates and jobs stay out of the result. Only the user counts and net_errors
  // come through: blocks reads 0 despite dev.blocks being 100.
  const StatsCounts c = read_user_counts(stats);
  EXPECT_EQ(c.accepted, 2u);
  EXPECT_EQ(c.blocks, 0u);
  EXPECT_EQ(c.late, 1u);
  EXPECT_EQ(c.net_errors, 4u);
}

TEST_F(StatsPlain, SummaryLine) {
  // 5'000'000'000 hashes over 10.5 s is 476.19 MH/s, printed 476.2, and the time is shown as whole
  // seconds, 10. The summary leaves out late, queue and net errors.
  EXPECT_EQ(summary_line(5'000'000'000, 10.5, distinct_counts()),
            "summary: 5000000000 hashes in 10 s (476.2 MH/s avg) | accepted 11 rejected 12 stale 13 duplicates 14 "
            "(dedup 17) abandoned 18 (queue full 19) | blocks 15 | GPU≠host 20");
  // A shutdown before any time has passed divides by a tiny floor, not by zero.
  const std::string instant = summary_line(0, 0.0, StatsCounts{});
  EXPECT_TRUE(instant.starts_with("summary: 0 hashes in 0 s (0.0 MH/s avg)")) << instant;
  const std::string wrapped = summary_line(std::numeric_limits<uint64_t>::max(), 1.0, StatsCounts{});
  // The largest hash count is printed in full, digit for digit.
  EXPECT_TRUE(wrapped.starts_with("summary: 18446744073709551615 hashes in 1 s")) << wrapped;
}

}  // namespace
}  // namespace aza
