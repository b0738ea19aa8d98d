// The developer-fee time share: in every period, 1 % of the time (the
// developer window) is mined for the developer-fee session, the rest for the
// user.
//
// Time is accounted, not scheduled: each tick credits the time since the
// previous tick to the mode that was current, and a mode ends when its
// budget is used up. The excess over a budget is carried into the next
// period, so however irregular the ticks (a long poll that overran, a stall
// of minutes) the long-run share is exactly dev_window / period.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>

namespace aza {

class DevFeeSchedule {
 public:
  using Clock = std::chrono::steady_clock;
  using Duration = Clock::duration;

  // `period_s` is --dev-fee-period-s (start-up has checked it: at least 100
  // and a multiple of 100). The schedule starts in user mode at `created_at`,
  // so start-up time counts as user time.
  DevFeeSchedule(uint64_t period_s, Clock::time_point created_at);
  DevFeeSchedule(const DevFeeSchedule&) = delete;
  DevFeeSchedule& operator=(const DevFeeSchedule&) = delete;

  // Credits the time since the previous tick and switches modes while a
  // budget is used up (several switches when a long stall is credited).
  // Returns the mode after the tick: true for the developer fee.
  bool tick(Clock::time_point now);

  // Time left in the current mode as of the last tick (0 when none left);
  // `now` should be the instant given to that tick, so nothing is added.
  [[nodiscard]] Duration time_to_switch(Clock::time_point now) const;

  [[nodiscard]] Duration period() const { return period_; }
  [[nodiscard]] Duration dev_window() const { return dev_window_; }
  [[nodiscard]] Duration user_budget() const { return period_ - dev_window_; }

 private:
  const Duration period_;
  const Duration dev_window_;
  mutable std::mutex mutex_;
  Clock::time_point last_tick_;
  Duration user_elapsed_{0};
  Duration dev_elapsed_{0};
  bool in_dev_ = false;
};

}  // namespace aza
