/*
 * Checks HashrateMeter, which turns a shared per-GPU hash counter into a reported rate: hashes
 * summed over all GPUs since a sample point, divided by the time since that point. When the span
 * is under half a second, or no hash was counted since the point, it reports the hint instead, and
 * the hint is kept only if it is at least 1 and not NaN. Once 30 s have passed, a reading reports
 * the old span's rate and moves the sample point to that time, so later readings count only the
 * new span.
 */
#include "pipeline/hashrate_meter.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace aza {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Two GPU counters and a fixed start time, so each test can pass times as offsets from t0.
struct MeterRig {
  std::shared_ptr<GpuCounterArray> hashes = std::make_shared<GpuCounterArray>(2);
  Clock::time_point t0 = Clock::now();
};

TEST(HashrateMeter, HintStandsInUntilHashesAreCounted) {
  MeterRig rig;
  HashrateMeter with_hint(2500.0, rig.hashes, rig.t0);
  EXPECT_EQ(with_hint.reported_rate(rig.t0 + 10s), 2500.0);
  HashrateMeter without(std::nullopt, rig.hashes, rig.t0);
  EXPECT_FALSE(without.reported_rate(rig.t0 + 10s).has_value());
}

TEST(HashrateMeter, HintsBelowOneOrNotANumberAreDropped) {
  MeterRig rig;
  for (double hint : {0.0, 0.999, -5.0, std::numeric_limits<double>::quiet_NaN()}) {
    HashrateMeter meter(hint, rig.hashes, rig.t0);
    EXPECT_FALSE(meter.hint().has_value()) << hint;
  }
  EXPECT_EQ(HashrateMeter(1.0, rig.hashes, rig.t0).hint(), 1.0);
}

// (6000 + 4000) / 10 s = 1000; after 10000 more, 20000 / 20 s is again 1000, which holds only if
// the span still starts at t0.
TEST(HashrateMeter, MeanSinceTheSamplePointOverAllGpus) {
  MeterRig rig;
  HashrateMeter meter(7.0, rig.hashes, rig.t0);
  rig.hashes->add(0, 6'000);
  rig.hashes->add(1, 4'000);
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 10s), 1'000.0);
  rig.hashes->add(0, 10'000);
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 20s), 1'000.0) << "the sample point has not moved";
}

// At 499 ms the span is too short and the hint 7 is reported; at 500 ms, 1000 hashes give 2000 per
// second.
TEST(HashrateMeter, TooShortASpanGivesTheHint) {
  MeterRig rig;
  HashrateMeter meter(7.0, rig.hashes, rig.t0);
  rig.hashes->add(0, 1'000);
  EXPECT_EQ(meter.reported_rate(rig.t0 + 499ms), 7.0);
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 500ms), 2'000.0);
}

// 30000 hashes over 30 s give 1000, and the sample point moves to t0 + 30 s with the count at
// 30000.
TEST(HashrateMeter, SamplePointMovesAfterThirtySeconds) {
  MeterRig rig;
  HashrateMeter meter(std::nullopt, rig.hashes, rig.t0);
  rig.hashes->add(0, 30'000);
  // The rate of the old span is reported, and the point moves to now.
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 30s), 1'000.0);
  // Right after the move, within half a second: nothing measured, no hint.
  rig.hashes->add(0, 100);
  EXPECT_FALSE(meter.reported_rate(rig.t0 + 30s + 200ms).has_value());
  // Later the new span alone counts: 4000 hashes in 2 s.
  rig.hashes->add(0, 3'900);
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 32s), 2'000.0);
}

TEST(HashrateMeter, NoNewHashesKeepsTheSamplePoint) {
  MeterRig rig;
  HashrateMeter meter(3.0, rig.hashes, rig.t0);
  rig.hashes->add(0, 600);
  // 600 / 60 s = 10; 60 s is past the 30 s mark, so the point moves, and no hash after it means
  // the next reading gives the hint 3.
  EXPECT_DOUBLE_EQ(*meter.reported_rate(rig.t0 + 60s), 10.0);  // moves to t0+60s with 600
  EXPECT_EQ(meter.reported_rate(rig.t0 + 120s), 3.0) << "no hash since the move: the hint";
}

}  // namespace
}  // namespace aza
