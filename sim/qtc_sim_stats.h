// How host threads waited for simulated work, so that tests can tell a
// sleeping wait (blocking-sync flags) from a polling one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qtc_sim {

struct WaitCounts {
  uint64_t blocking = 0;
  uint64_t polling = 0;
};
WaitCounts wait_counts();

// Streams whose worker is held by cudaStreamWaitEvent right now, so that a
// test can see a stream held back instead of giving it time to run.
size_t streams_held_by_events();

}  // namespace qtc_sim
