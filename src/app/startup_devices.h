// The device half of start-up: from the checked command line to the list of
// GPUs and the kernel choice, including the self-test mode (which ends the
// run) and the fast86 validation before mining.
#pragma once

#include <vector>

#include "app/cli.h"
#include "common/error.h"
#include "selftest/selftest_engine.h"
#include "selftest/selftest_geometry.h"

namespace aza {

struct DeviceSetup {
  // CUDA device numbers in the order given; repeats allowed (one engine each).
  std::vector<int> gpus;
  // One variant, or none for auto.
  KernelChoice kernel;
  // --blocks, --threads, --iters as given.
  GeometryOptions geometry;
  // --selftest ran and passed: the run is over, with status 0.
  bool selftest_done = false;
};

// Checks the geometry options and the --kernel name, counts the devices,
// builds and checks the GPU list, logs one "GPU{} : {}" line per GPU, checks
// a forced kernel against each GPU's compute capability, then either runs the
// self-test mode or validates fast86 where it would be used.
Result<DeviceSetup> prepare_devices(const Cli& cli,
                                    const SelftestEngineFactory& make_engine = make_gpu_selftest_engine);

// The kernel choice from the --kernel text: exactly "auto" is auto; anything
// else must name a variant.
Result<KernelChoice> settle_kernel_choice(const std::string& text);

}  // namespace aza
