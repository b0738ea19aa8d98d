// The developer-fee period as the command line gives it.
#pragma once

#include <cstdint>

#include "common/error.h"

namespace aza {

// The fee is 1/DEV_FEE_DIVISOR of the mining time: one window of
// period / DEV_FEE_DIVISOR seconds in every period.
inline constexpr uint64_t DEV_FEE_DIVISOR = 100;
inline constexpr uint64_t DEV_FEE_SHARE = 1;

// The period must be a whole multiple of DEV_FEE_DIVISOR seconds (and not 0)
// so that the window is a whole number of seconds and the share is exactly
// 1 %, never rounded in anyone's favour.
Status check_dev_fee_period(uint64_t period_s);

}  // namespace aza
