// One rate measurement of a kernel variant at one batch geometry, on the
// real engine.
#pragma once

#include <chrono>

#include "common/error.h"
#include "gpu/device_info.h"
#include "gpu/kernel_kind.h"

namespace aza {

using Seconds = std::chrono::duration<double>;

// Candidate slots of a measuring engine; the measuring job reports none.
inline constexpr uint32_t BENCH_CANDIDATE_CAP = 256;

// Runs the variant double-buffered, as the GPU worker does, on a job no
// hash can meet (all-zero share target), so that the host does nothing but
// launch and collect. Batches collected during `warmup` are not counted;
// then the nonces of the batches collected within `window` are, and the
// rate is their number over the time taken, in MH/s. The engine lives for
// this call only.
Result<double> bench_kernel(int device, KernelKind kind, const Geometry& geometry, Seconds warmup, Seconds window);

}  // namespace aza
