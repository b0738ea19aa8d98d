// The body of one GPU's mining thread.
//
// Mines whatever the job slot holds: uploads each new job to the engine,
// keeps two batches on the GPU so it never waits for the host, re-checks
// every reported nonce with the host hash and queues the real shares. It
// resumes a template's nonce counter when the pool re-announces it, keeps
// the GPU's hash count and busy share up to date, and when its engine fails
// it stops the whole program in order rather than mining on with a dead GPU.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/gpu_counter_array.h"
#include "common/run_flags.h"
#include "common/stats.h"
#include "gpu/device_info.h"
#include "gpu/gpu_engine.h"
#include "pipeline/job_slot.h"
#include "pipeline/share_queue.h"

namespace aza {

// Pause between polls of an empty job slot.
inline constexpr std::chrono::milliseconds WAITING_POLL{50};
// The busy share is refreshed after every this many steady batches.
inline constexpr uint64_t BUSY_REFRESH_BATCHES = 32;

// Everything one GPU thread receives; the engine moves into the thread.
struct GpuWorkerArgs {
  size_t position = 0;       // this GPU's slot in gpu_hashes and gpu_busy
  uint64_t throttle_ms = 0;  // pause after every steady batch; 0 for none
  std::shared_ptr<JobSlot> slot;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<StopFlag> stop_flag;
  std::shared_ptr<GpuCounterArray> gpu_hashes;
  std::shared_ptr<ShareQueue> queue;
  std::shared_ptr<GpuCounterArray> gpu_busy;
  GpuEngine engine;
  Geometry geometry;
  // The worker's two pauses (the empty-slot poll and the throttle), replaceable
  // by tests so they can see the worker pause and hold it there.
  std::function<void(std::chrono::nanoseconds)> sleep;  // empty: this_thread::sleep_for
};

// Runs until shutdown_requested, the stop flag or an engine error. On an
// engine error it prints "[GPU] worker thread stopped on error: ..." on
// standard error, raises the stop flag and shutdown_requested, and returns
// that error so the run can end as a failure; a stop asked by others (and any
// fault met while draining the last batch) returns success.
Status gpu_worker(GpuWorkerArgs args);

}  // namespace aza
