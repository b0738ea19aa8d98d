// The per-GPU half of start-up: the optional vector preflight, the tuning
// and the engine of every listed GPU, and the tune cache around them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/cli.h"
#include "app/startup_devices.h"
#include "common/error.h"
#include "gpu/device_info.h"
#include "gpu/gpu_engine.h"
#include "tune/tune_prepare.h"

namespace aza {

// One GPU ready to mine: its CUDA device number, batch shape and engine.
struct MiningGpu {
  int device = 0;
  Geometry geometry;
  GpuEngine engine;
};

// What the tuning takes from the command line and the settled kernel choice.
TuneOptions tune_options(const Cli& cli, const DeviceSetup& setup);

// Reads --vectors (when given), loads the tune cache, then GPU after GPU in
// list order replays the vectors on every variant the GPU may run and
// settles its tuning and engine; saves the cache once if it changed (a save
// failure is only logged). The first failure ends it: engines already built
// are released.
Result<std::vector<MiningGpu>> prepare_mining_gpus(const Cli& cli, const DeviceSetup& setup);

}  // namespace aza
