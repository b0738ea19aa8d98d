/*
 * Accepts a developer-fee period only when it splits exactly into whole-second fee windows.
 */
#include "app/dev_fee_period.h"

namespace aza {

Status check_dev_fee_period(uint64_t period_s) {
  // 0 fails the first test; 3600 passes with a 36 s window, while 150 fails because it is not a
  // multiple of 100.
  if (period_s >= DEV_FEE_DIVISOR && period_s % DEV_FEE_DIVISOR == 0) return {};
  const double percent = static_cast<double>(DEV_FEE_SHARE) * 100.0 / static_cast<double>(DEV_FEE_DIVISOR);
  return fail(
      "--dev-fee-period-s {0}: the period must be a multiple of {1} s (dev window = period × {2}/{1} = "
      "{3}% exactly)",
      period_s, DEV_FEE_DIVISOR, DEV_FEE_SHARE, percent);
}

}  // namespace aza
