#include "pipeline/devfee_schedule.h"

#include <random>

#include <gtest/gtest.h>

#include "pipeline/getwork_loop.h"

namespace aza {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DevFeeSchedule, StartsInUserModeWithTheUserBudgetLeft) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(1000, t0);
  EXPECT_EQ(schedule.dev_window(), 10s);
  EXPECT_FALSE(schedule.tick(t0));
  EXPECT_EQ(schedule.time_to_switch(t0), 990s);
  EXPECT_FALSE(schedule.tick(t0 + 989s));
  EXPECT_EQ(schedule.time_to_switch(t0 + 989s), 1s);
}

TEST(DevFeeSchedule, SwitchesAtTheBudgetsAndCarriesTheExcess) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(1000, t0);
  EXPECT_TRUE(schedule.tick(t0 + 993s));  // 3 s over the user budget...
  EXPECT_EQ(schedule.time_to_switch(t0 + 993s), 10s);
  EXPECT_FALSE(schedule.tick(t0 + 1003s));  // ...are not taken from the developer window
  EXPECT_EQ(schedule.time_to_switch(t0 + 1003s), 987s) << "the 3 s count towards the next user budget";
}

TEST(DevFeeSchedule, ALongStallMaySwitchSeveralTimesInOneTick) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(1000, t0);
  EXPECT_TRUE(schedule.tick(t0 + 1980s));  // user 1980: one budget used, 990 carried
  // 20 s of developer time: window done (10 carried), user budget already
  // full (990), developer window again (10): back in user mode.
  EXPECT_FALSE(schedule.tick(t0 + 2000s));
  EXPECT_EQ(schedule.time_to_switch(t0 + 2000s), 990s);
}

TEST(DevFeeSchedule, ClockGoingBackCreditsNothing) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(100, t0 + 50s);
  EXPECT_FALSE(schedule.tick(t0));
  EXPECT_EQ(schedule.time_to_switch(t0), 99s);
}

// Passes as the getwork loop makes them: each pass ticks, then lasts for a
// long poll cut at the switch (never below 50 ms) or for whatever irregular
// time a failure, a slow pool or a stall costs.
TEST(DevFeeSchedule, IrregularPassesGiveExactlyOnePercentInTheLongRun) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(1000, t0);
  std::mt19937_64 rng(12345);
  std::uniform_int_distribution<int64_t> jitter_ms(0, 37'000);
  std::uniform_int_distribution<int> kind(0, 9);

  auto now = t0;
  Clock::duration dev_time{0};
  Clock::duration longest_pass{0};
  std::optional<Clock::duration> first_dev_request;
  const auto end = t0 + 200'000s;  // 200 periods
  while (now < end) {
    const bool dev = schedule.tick(now);
    if (dev && !first_dev_request) first_dev_request = now - t0;
    const auto left = schedule.time_to_switch(now);
    Clock::duration pass = std::chrono::milliseconds(long_poll_ms(left, 20'000));
    if (kind(rng) < 3) pass = std::chrono::milliseconds(jitter_ms(rng));  // pool answered early or late
    if (kind(rng) == 0 && kind(rng) == 0) pass += 200s;                   // a rare stall
    longest_pass = std::max(longest_pass, pass);
    if (dev) dev_time += pass;
    now += pass;
  }
  ASSERT_TRUE(first_dev_request.has_value());
  EXPECT_GE(*first_dev_request, 990s);
  const double total = std::chrono::duration<double>(now - t0).count();
  const double dev_s = std::chrono::duration<double>(dev_time).count();
  // The schedule owes no more than the pass in progress at the end.
  EXPECT_NEAR(dev_s, total / 100.0, std::chrono::duration<double>(longest_pass).count());
  EXPECT_NEAR(dev_s / total, 0.01, 0.0015);
}

TEST(DevFeeSchedule, FirstDeveloperRequestAfter990sWithin50ms) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(1000, t0);
  auto now = t0;
  // A pool that holds every long poll for its full wait.
  while (!schedule.tick(now)) {
    now += std::chrono::milliseconds(long_poll_ms(schedule.time_to_switch(now), 20'000));
  }
  EXPECT_GE(now - t0, 990s);
  EXPECT_LE(now - t0, 990s + 50ms);
  // The developer session lasts its 10 s window.
  const auto dev_start = now;
  while (schedule.tick(now)) {
    now += std::chrono::milliseconds(long_poll_ms(schedule.time_to_switch(now), 20'000));
  }
  EXPECT_GE(now - dev_start, 10s);
  EXPECT_LE(now - dev_start, 10s + 50ms);
}

TEST(DevFeeSchedule, ShortPeriodsAreRaisedRatherThanSpinning) {
  const auto t0 = Clock::now();
  DevFeeSchedule schedule(0, t0);
  EXPECT_EQ(schedule.period(), 100s);
  EXPECT_FALSE(schedule.tick(t0 + 1s));
}

}  // namespace
}  // namespace aza
