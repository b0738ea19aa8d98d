// The auto-tune of one GPU: which variant, then which batch geometry.
//
// Stage 1 measures the candidate variants at their default geometry. The
// counter-family variants and prime, when they challenge an earlier winner,
// must confirm on a second run against a fresh run of that winner, because a
// single 2.5 s window on a GPU that is still warming up or boosting can
// easily be off by a few per cent. Stage 2 then tries a handful of
// geometries for the winner.
//
// The measurement is a parameter so that the decision rules can be
// exercised without a GPU; the program passes `gpu_measure`.
#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "common/error.h"
#include "tune/bench_kernel.h"
#include "gpu/device_info.h"
#include "gpu/kernel_kind.h"
#include "tune/tune_record.h"

namespace aza {

struct MeasureWindow {
  Seconds warmup;
  Seconds window;
};

// Stage 1 runs (re-measurements included), then stage 2 runs.
struct TuneWindows {
  MeasureWindow stage1{Seconds(0.8), Seconds(2.5)};
  MeasureWindow stage2{Seconds(0.6), Seconds(1.8)};
};

// A later counter-family variant must beat the best by this factor on both
// of its runs.
inline constexpr double CONFIRM_GAIN = 1.02;
// prime is kept when its better run reaches this share of the best's fresh run.
inline constexpr double PRIME_KEEP_SHARE = 0.99;
// A stage-2 geometry replaces the best one when faster by more than this.
inline constexpr double GEOMETRY_GAIN = 1.003;

// Rate in MH/s of a variant at a geometry over a window.
using TuneMeasure = std::function<Result<double>(KernelKind, const Geometry&, const MeasureWindow&)>;

// `bench_kernel` on the device.
TuneMeasure gpu_measure(int device);

// The geometries stage 2 tries for the winning variant, in order (limb-family
// batches above LIMB_BATCH_MAX already left out).
std::vector<Geometry> stage2_geometries(KernelKind best, int device, int sm_count);

// `choice` is the forced variant, or none for auto; `user_geometry` the
// geometry given on the command line (stage 2 is skipped with one).
Result<Tuning> autotune(int device, std::string_view gpu_name, int sm_count, std::optional<KernelKind> choice,
                        const std::optional<Geometry>& user_geometry, const TuneMeasure& measure,
                        const TuneWindows& windows = {});

}  // namespace aza
