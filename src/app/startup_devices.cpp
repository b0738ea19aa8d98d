/*
 * Turns the parsed command line into a DeviceSetup in a fixed order: option checks, the kernel
 * name, the device count and GPU list, one log line and forced-kernel check per GPU, and then
 * either the self-test mode or the fast86 validation. Each step returns its error as soon as it
 * fails, so nothing after a failed step runs.
 */
#include "app/startup_devices.h"

#include <fmt/format.h>

#include "gpu/device_info.h"
#include "selftest/selftest_paths.h"
#include "ui/log_line.h"

namespace aza {
namespace {

constexpr uint32_t MAX_THREADS_OPTION = 1024;

// Options left out are not checked. Only a given zero, or a --threads value above 1024, fails.
Status check_geometry_options(const Cli& cli) {
  const bool bad = (cli.blocks && *cli.blocks == 0) ||
                   (cli.threads && (*cli.threads == 0 || *cli.threads > MAX_THREADS_OPTION)) ||
                   (cli.iters && *cli.iters == 0);
  if (bad) return Error("--blocks/--threads (≤1024)/--iters must be > 0");
  return {};
}

Result<int> count_devices() {
  auto count = device_count();
  if (!count) return count;
  // A count of zero or below is an error here, so the GPU list below is always built over at least
  // one device.
  if (*count <= 0) return Error("no CUDA GPU found");
  return count;
}

Result<std::vector<int>> gpu_list(const Cli& cli, int count) {
  std::vector<int> gpus;
  // An empty --gpu-list counts as absent and means every device from 0 to count-1. With 3 devices,
  // that is 0, 1, 2.
  if (cli.gpu_list && !cli.gpu_list->empty()) {
    gpus.assign(cli.gpu_list->begin(), cli.gpu_list->end());
  } else {
    for (int d = 0; d < count; ++d) gpus.push_back(d);
  }
  // Given numbers are checked only after copying, so --gpu-list 0,5 on a 2-GPU machine fails on 5.
  for (const int d : gpus) {
    if (d < 0 || d >= count) return fail("GPU {} inexistant ({} GPU CUDA)", d, count);
  }
  return gpus;
}

// The GPU generation a forced variant needs; auto is not checked. The texts
// are the start-up's own, worded unlike the engine's.
Status check_forced_kernel(int device, KernelChoice kernel) {
  if (!kernel) return {};
  return check_kind_runs_on(device, *kernel, RefusalWording::startup);
}

}  // namespace

Result<KernelChoice> settle_kernel_choice(const std::string& text) {
  // "auto" only in this exact spelling; the variant names are lenient.
  if (text == "auto") return KernelChoice{};
  if (auto kind = parse_kernel_kind(text)) return KernelChoice{*kind};
  return fail("--kernel {}: expected auto, {}", text, kind_name_list());
}

Result<DeviceSetup> prepare_devices(const Cli& cli, const SelftestEngineFactory& make_engine) {
  if (auto s = check_geometry_options(cli); !s) return std::move(s).error();

  DeviceSetup setup;
  setup.geometry = GeometryOptions{cli.blocks, cli.threads, cli.iters};
  auto kernel = settle_kernel_choice(cli.kernel);
  if (!kernel) return std::move(kernel).error();
  setup.kernel = *kernel;

  auto count = count_devices();
  if (!count) return std::move(count).error();
  auto gpus = gpu_list(cli, *count);
  if (!gpus) return std::move(gpus).error();
  setup.gpus = std::move(gpus).value();

  for (const int d : setup.gpus) {
    auto description = device_description(d);
    if (!description) return std::move(description).error();
    log_line(fmt::format("GPU{} : {}", d, *description));
    if (auto s = check_forced_kernel(d, setup.kernel); !s) return std::move(s).error();
  }

  // With --selftest, the fast86 validation is skipped, and selftest_done tells the caller the run
  // is over.
  if (cli.selftest) {
    if (auto s = selftest_mode(*cli.selftest, setup.gpus, setup.kernel, setup.geometry, make_engine); !s) {
      return std::move(s).error();
    }
    setup.selftest_done = true;
    return setup;
  }

  if (auto s = validate_fast86(setup.gpus, setup.kernel, setup.geometry, make_engine); !s) {
    return std::move(s).error();
  }
  return setup;
}

}  // namespace aza
