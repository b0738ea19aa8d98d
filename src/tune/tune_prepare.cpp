#include "tune/tune_prepare.h"

#include <algorithm>

#include "gpu/launch_geometry.h"
#include "tune/tune_key.h"
#include "tune/tune_messages.h"
#include "ui/log_line.h"

namespace aza {
namespace {

// An unknown variant name in the cache counts as energy.
KernelKind variant_kind(const Tuning& tuning) { return parse_kernel_kind(tuning.variant).value_or(KernelKind::energy); }

Geometry effective_geometry(const TuneOptions& options, const Geometry& fallback) {
  return {options.blocks.value_or(fallback.blocks), options.threads.value_or(fallback.threads),
          options.iters.value_or(fallback.iters)};
}

Tuning unmeasured_tuning(const TuneOptions& options, const Geometry& geometry) {
  return Tuning{.variant = std::string(kind_name(options.kernel.value_or(KernelKind::energy))),
                .blocks = geometry.blocks,
                .threads = geometry.threads,
                .iters = geometry.iters,
                .mhs = 0.0,
                .measured = std::string(NOT_MEASURED_TEXT),
                .version = std::string(PROGRAM_VERSION)};
}

Result<PreparedGpu> build_engine(int device, const Tuning& tuning, uint32_t cap, bool cache_changed) {
  const KernelKind kind = variant_kind(tuning);
  const Geometry geometry{tuning.blocks, tuning.threads, tuning.iters};
  if (tuning.threads == 0 || tuning.threads > max_threads_per_block(kind, device)) {
    return fail("unsupported thread count for {}", tuning.variant);
  }
  // Refused here, at start-up, rather than at the worker's first launch.
  if (auto s = check_launch_geometry(kind, device, geometry); !s) return std::move(s).error();
  auto engine = GpuEngine::create(device, cap, kind);
  if (!engine) return std::move(engine).error();
  return PreparedGpu{geometry, std::move(*engine), cache_changed};
}

// A geometry from the command line that no variant to be measured can
// launch is refused now, with the engine's own words, rather than after the
// measurements or in the worker.
Status check_option_geometry(int device, const TuneOptions& options, const Geometry& effective) {
  if (!options.has_geometry()) return {};
  if (options.kernel) return check_launch_geometry(*options.kernel, device, effective);
  // A failed query is met again, and reported, by the measurement.
  const auto candidates = candidate_kinds(device);
  if (!candidates || candidates->empty()) return {};
  for (const KernelKind k : *candidates) {
    if (geometry_launchable(k, device, effective)) return {};
  }
  return launch_geometry_refusal(candidates->front());
}

}  // namespace

bool cached_tuning_fits(const Tuning& tuning, int device, const TuneOptions& options, const Geometry& effective) {
  const KernelKind k = variant_kind(tuning);
  if (options.kernel && *options.kernel != k) return false;
  // A failed query only means the entry cannot be trusted here.
  const auto candidates = candidate_kinds(device);
  if (!candidates || std::find(candidates->begin(), candidates->end(), k) == candidates->end()) return false;
  // An entry no launch can take (0 blocks or iters, a block size the
  // variant cannot use, a limb batch beyond the nonce space) is measured
  // again and replaced, never handed to a worker.
  if (!geometry_launchable(k, device, Geometry{tuning.blocks, tuning.threads, tuning.iters})) return false;
  if (options.has_geometry() && Geometry{tuning.blocks, tuning.threads, tuning.iters} != effective) return false;
  return true;
}

Result<PreparedGpu> prepare_gpu_engine(int device, TuneCache& cache, const TuneOptions& options) {
  return prepare_gpu_engine(device, cache, options, gpu_measure(device), TuneWindows{});
}

Result<PreparedGpu> prepare_gpu_engine(int device, TuneCache& cache, const TuneOptions& options,
                                       const TuneMeasure& measure, const TuneWindows& windows) {
  auto described = device_description(device);
  const std::string name = described ? std::move(*described) : fmt::format("GPU{}", device);

  auto count = sm_count(device);
  if (!count) return std::move(count).error();

  const Geometry fallback = default_geometry(options.kernel.value_or(KernelKind::energy), device, *count);
  const Geometry effective = effective_geometry(options, fallback);
  const std::optional<Geometry> user_geometry = options.has_geometry() ? std::optional<Geometry>(effective)
                                                                       : std::nullopt;

  if (options.no_autotune) return build_engine(device, unmeasured_tuning(options, effective), options.cap, false);
  if (auto s = check_option_geometry(device, options, effective); !s) return std::move(s).error();

  const std::string key = tune_key(device, name);
  if (!options.retune) {
    if (const auto cached = lookup_tuning(cache, key);
        cached && cached_tuning_fits(*cached, device, options, effective)) {
      log_line(tune_cached_line(device, name, *cached));
      return build_engine(device, *cached, options.cap, false);
    }
  }

  log_line(tune_measuring_line(device, name));
  auto tuned = autotune(device, name, *count, options.kernel, user_geometry, measure, windows);
  if (!tuned) return std::move(tuned).error();
  log_line(tune_result_line(device, *tuned));

  bool changed = false;
  if (!options.kernel && !options.has_geometry()) {
    cache.insert_or_assign(key, *tuned);
    changed = true;
  }
  return build_engine(device, *tuned, options.cap, changed);
}

}  // namespace aza
