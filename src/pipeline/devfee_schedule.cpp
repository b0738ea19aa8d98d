#include "pipeline/devfee_schedule.h"

#include <algorithm>

namespace aza {

namespace {

// Start-up refuses shorter periods; should one get here anyway, two empty
// budgets would make `tick` switch modes forever under its lock.
std::chrono::seconds sane_period(uint64_t period_s) { return std::chrono::seconds(std::max<uint64_t>(period_s, 100)); }

}  // namespace

DevFeeSchedule::DevFeeSchedule(uint64_t period_s, Clock::time_point created_at)
    : period_(sane_period(period_s)), dev_window_(sane_period(period_s) / 100), last_tick_(created_at) {}

bool DevFeeSchedule::tick(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const Duration elapsed = now > last_tick_ ? now - last_tick_ : Duration::zero();
  last_tick_ = now;
  (in_dev_ ? dev_elapsed_ : user_elapsed_) += elapsed;
  for (;;) {
    if (!in_dev_ && user_elapsed_ >= user_budget()) {
      user_elapsed_ -= user_budget();
      in_dev_ = true;
    } else if (in_dev_ && dev_elapsed_ >= dev_window_) {
      dev_elapsed_ -= dev_window_;
      in_dev_ = false;
    } else {
      break;
    }
  }
  return in_dev_;
}

DevFeeSchedule::Duration DevFeeSchedule::time_to_switch(Clock::time_point /*now*/) const {
  std::lock_guard lock(mutex_);
  const Duration left = in_dev_ ? dev_window_ - dev_elapsed_ : user_budget() - user_elapsed_;
  return left > Duration::zero() ? left : Duration::zero();
}

}  // namespace aza
