// Settles one GPU's variant and batch geometry at start-up, from the tune
// cache, from a measurement or from the options alone, and builds its
// engine.
#pragma once

#include <optional>

#include "common/error.h"
#include "tune/autotune.h"
#include "gpu/device_info.h"
#include "gpu/gpu_engine.h"
#include "gpu/kernel_kind.h"
#include "tune/tune_record.h"

namespace aza {

// What the tuning takes from the command line.
struct TuneOptions {
  std::optional<KernelKind> kernel;  // none for auto
  std::optional<uint32_t> blocks;
  std::optional<uint32_t> threads;
  std::optional<uint32_t> iters;
  bool retune = false;
  bool no_autotune = false;
  uint32_t cap = 0;  // candidate capacity of the mining engine

  bool has_geometry() const { return blocks || threads || iters; }
};

struct PreparedGpu {
  Geometry geometry;
  GpuEngine engine;
  bool cache_changed = false;
};

// The program's path: measurements with `bench_kernel` over the full
// windows.
Result<PreparedGpu> prepare_gpu_engine(int device, TuneCache& cache, const TuneOptions& options);

// The same with the measurement supplied by the caller.
Result<PreparedGpu> prepare_gpu_engine(int device, TuneCache& cache, const TuneOptions& options,
                                       const TuneMeasure& measure, const TuneWindows& windows);

// Whether a cached tuning fits the device and the options (never with
// --retune, which the caller checks first).
bool cached_tuning_fits(const Tuning& tuning, int device, const TuneOptions& options, const Geometry& effective);

}  // namespace aza
