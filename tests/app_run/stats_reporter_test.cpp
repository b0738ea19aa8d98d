/*
 * Tests StatsReporter, which turns shared counters into one stats line per call. The fixture owns
 * the per-position hash and busy arrays, the Stats, the job slot and the share queue. sources()
 * hands these on together with the device list {2, 0} and a power reader, which may be null. Each
 * next_line call takes the interval in seconds and the elapsed time. Rates come from the change in
 * each counter since the previous call divided by that interval, listed in the order of the list.
 * The power reader is asked by device number, not by position.
 */
#include "app/stats_reporter.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "ui/color.h"

namespace aza {
namespace {

class Reporter : public testing::Test {
 protected:
  static void SetUpTestSuite() { store_color(false); }

  // --gpu-list 2,0: positions 0 and 1 hold devices 2 and 0.
  StatsSources sources(PowerReader power) {
    return StatsSources{.devices = {2, 0},
                        .gpu_hashes = hashes_,
                        .gpu_busy = busy_,
                        .stats = stats_,
                        .slot = slot_,
                        .queue = queue_,
                        .power = std::move(power)};
  }

  std::shared_ptr<GpuCounterArray> hashes_ = std::make_shared<GpuCounterArray>(2);
  std::shared_ptr<GpuCounterArray> busy_ = std::make_shared<GpuCounterArray>(2);
  std::shared_ptr<Stats> stats_ = std::make_shared<Stats>();
  std::shared_ptr<JobSlot> slot_ = std::make_shared<JobSlot>();
  std::shared_ptr<ShareQueue> queue_ = std::make_shared<ShareQueue>(stats_, 4);
};

TEST_F(Reporter, RatesCoverOnlyTheLastIntervalInListOrder) {
  StatsReporter reporter(sources(nullptr));
  hashes_->add(0, 4'000'000);
  hashes_->add(1, 2'000'000);
  busy_->store(1, 975);
  // Position 0 (device 2) made 4'000'000 hashes in 2 s, giving 2.0 MH/s. Position 1 (device 0)
  // made 2'000'000, giving 1.0, for a total of 3.0. Busy 975 stored at position 1 shows on GPU0.
  EXPECT_EQ(reporter.next_line(2.0, 2),
            "[stats] 3.0 MH/s (GPU2 2.0, GPU0 1.0 [busy 97.5%]) | accepted 0 rejected 0 stale 0 duplicates 0 "
            "(dedup 0) abandoned 0 (queue full 0) | queue 0 | blocks 0 (late 0) | job NONE | GPU≠host 0 | net err 0 | "
            "2 s");
  hashes_->add(0, 1'000'000);
  // Only 1'000'000 new hashes at position 0 over 1 s gives 1.0, and position 1 drops to 0.0. Busy
  // is still 97.5% because it is stored, not differenced.
  const std::string second = reporter.next_line(1.0, 3);
  EXPECT_TRUE(second.starts_with("[stats] 1.0 MH/s (GPU2 1.0, GPU0 0.0 [busy 97.5%])")) << second;
}

TEST_F(Reporter, ReadsPowerPerDeviceNumberAndShowsTheJob) {
  std::map<int, int> asked;
  StatsReporter reporter(sources([&](int device) -> std::optional<PowerReading> {
    ++asked[device];
    if (device == 0) return std::nullopt;  // a failed read only changes the piece's shape
    return PowerReading{100'000, 200'000, 1500};
  }));
  auto job = std::make_shared<Job>();
  job->job_id = "t1#20";
  job->share_difficulty = "20";
  job->is_dev = true;
  slot_->publish(job);
  hashes_->add(0, 50'000'000);
  const std::string line = reporter.next_line(1.0, 7);
  // 50'000'000 hashes in 1 s is 50.0 MH/s; at 100 W that is 0.50 MH/s/W. Device 0's failed read
  // leaves its piece with no brackets.
  EXPECT_NE(line.find("(GPU2 50.0 [100 W 0.50 MH/s/W 1500 MHz], GPU0 0.0)"), std::string::npos) << line;
  EXPECT_NE(line.find("| job t1#20 [dev] diff 20 |"), std::string::npos) << line;
  // Each device is asked exactly once for the line, keyed by device number.
  EXPECT_EQ(asked, (std::map<int, int>{{0, 1}, {2, 1}}));
}

TEST_F(Reporter, CounterWrapStillGivesTheStep) {
  StatsReporter reporter(sources(nullptr));
  hashes_->add(0, std::numeric_limits<uint64_t>::max() - 499'999);
  (void)reporter.next_line(1.0, 1);
  hashes_->add(0, 1'000'000);  // wraps past 2^64
  const std::string line = reporter.next_line(1.0, 2);
  // The change is taken modulo 2^64. Starting at 2^64 − 500'000 and adding 1'000'000 leaves
  // 500'000, and 500'000 − (2^64 − 500'000) wraps to 1'000'000, which is 1.0 MH/s.
  EXPECT_TRUE(line.starts_with("[stats] 1.0 MH/s (GPU2 1.0, GPU0 0.0)")) << line;
}

}  // namespace
}  // namespace aza
