// How host threads waited for simulated work, so that tests can tell a
// sleeping wait (blocking-sync flags) from a polling one.
#pragma once

#include <cstdint>

namespace qtc_sim {

struct WaitCounts {
  uint64_t blocking = 0;
  uint64_t polling = 0;
};
WaitCounts wait_counts();

}  // namespace qtc_sim
