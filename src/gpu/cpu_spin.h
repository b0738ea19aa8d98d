// --cpu-spin: the engines busy-wait on the GPU instead of blocking.
#pragma once

namespace aza {

// Makes every engine created afterwards busy-wait (one CPU core per GPU).
// The engines read the choice from their environment when they create their
// device flags and completion events.
void request_cpu_spin();

}  // namespace aza
