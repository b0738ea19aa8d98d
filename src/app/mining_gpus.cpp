/*
 * Turns the settled device list into ready engines. The vector file is read once, and the tune
 * cache is loaded once and shared across every GPU's preparation. Each GPU is preflighted before
 * its engine is built. The cache is written back only after the loop.
 */
#include "app/mining_gpus.h"

#include <fmt/format.h>

#include "tune/tune_cache_file.h"
#include "selftest/selftest_paths.h"
#include "ui/log_line.h"

namespace aza {

// Copies the tuning fields from the command line and takes the kernel from the device setup, not
// from the command line.
TuneOptions tune_options(const Cli& cli, const DeviceSetup& setup) {
  TuneOptions options;
  options.kernel = setup.kernel;
  options.blocks = cli.blocks;
  options.threads = cli.threads;
  options.iters = cli.iters;
  options.retune = cli.retune;
  options.no_autotune = cli.no_autotune;
  options.cap = cli.cap;
  return options;
}

Result<std::vector<MiningGpu>> prepare_mining_gpus(const Cli& cli, const DeviceSetup& setup) {
  std::optional<std::vector<SelftestVector>> vectors;
  if (cli.vectors) {
    auto loaded = load_vector_file(*cli.vectors);
    if (!loaded) return std::move(loaded).error();
    vectors = std::move(loaded).value();
  }

  TuneCache cache = load_tune_cache();
  bool cache_changed = false;
  const TuneOptions options = tune_options(cli, setup);

  std::vector<MiningGpu> gpus;
  gpus.reserve(setup.gpus.size());
  for (const int device : setup.gpus) {
    // The preflight runs before the engine is built, so a GPU failing its vectors is never tuned.
    if (vectors) {
      if (auto s = vector_preflight(device, *vectors, setup.geometry); !s) return std::move(s).error();
    }
    auto prepared = prepare_gpu_engine(device, cache, options);
    if (!prepared) return std::move(prepared).error();
    // prepare_gpu_engine has already run, so each GPU contributes whether it changed the cache.
    cache_changed = cache_changed || prepared->cache_changed;
    gpus.push_back(MiningGpu{device, prepared->geometry, std::move(prepared->engine)});
  }

  // Written at most once, after every GPU; a failed save is logged and mining continues.
  if (cache_changed) {
    if (auto saved = save_tune_cache(cache); !saved) {
      log_line(fmt::format("[tune] cache not saved: {}", saved.error().message()));
    }
  }
  return gpus;
}

}  // namespace aza
