/*
 * Picks a kernel variant and batch geometry for one GPU by measured rate. Stage 1 runs
 * measure_variant on each launchable candidate and updates a single optional best. Unless a user
 * geometry was given, stage 2 then tries refining geometries for the winner. Any measurement error
 * aborts the tune.
 */
#include "tune/autotune.h"

#include <algorithm>
#include <cmath>

#include "gpu/kernel_variant.h"
#include "gpu/launch_geometry.h"
#include "tune/tune_messages.h"
#include "ui/log_line.h"

namespace aza {
namespace {

// The current winner; mhs is the rate that later challengers and stage-2 geometries are compared
// against.
struct Best {
  KernelKind kind;
  Geometry geometry;
  double mhs;
};

// Rejects NaN, infinities, zero and negative rates, so a broken measurement never wins a
// confirmation.
bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0.0; }

// Variants whose win is measured again before it counts.
bool needs_confirmation(KernelKind kind) { return kernel_variant(kind).tune_rule != TuneRule::baseline; }

Status measure_variant(int device, KernelKind v, const Geometry& g, bool is_auto, const TuneMeasure& measure,
                       const MeasureWindow& window, std::optional<Best>& best) {
  auto first = measure(v, g, window);
  if (!first) return std::move(first).error().context(fmt::format("mesure du noyau {}", kind_name(v)));
  const double r1 = *first;
  log_line(tune_measurement_line(device, kind_name(v), g, r1));

  // Confirmation happens only under auto and only once a winner exists; the first variant, or a
  // forced one, takes the plain comparison below.
  if (is_auto && best && needs_confirmation(v)) {
    auto best_again = measure(best->kind, best->geometry, window);
    if (!best_again) return std::move(best_again).error();
    auto challenger_again = measure(v, g, window);
    if (!challenger_again) return std::move(challenger_again).error();
    const double b2 = *best_again;
    const double c2 = *challenger_again;
    const auto kept = kind_name(best->kind);

    if (kernel_variant(v).tune_rule == TuneRule::may_match) {
      // prime's GPU test reads 32 bits of the hash and leaves the rest to the
      // host, so it earns its place when it merely keeps up with the best.
      if (usable_rate(r1) && usable_rate(c2) && usable_rate(b2) && std::max(r1, c2) >= PRIME_KEEP_SHARE * b2) {
        // prime is recorded at the lower of its two rates. Example: runs of 100 and 98 against a
        // fresh best of 99 give 100 ≥ 0.99·99 = 98.01, so it wins with mhs 98.
        best = Best{v, g, std::min(r1, c2)};
        log_line(tune_measurement_line(device, kind_name(v), g, c2));
      } else {
        log_line(tune_prime_slower_line(device, kind_name(v), kept));
      }
    } else if (usable_rate(r1) && usable_rate(c2) && usable_rate(best->mhs) && usable_rate(b2) &&
               std::min(r1, c2) > CONFIRM_GAIN * std::max(best->mhs, b2)) {
      // Both runs must exceed 1.02 times the larger of the old and fresh best rates. Example: with
      // best 100 and fresh 101, runs of 104 and 103.5 pass (103.5 > 103.02), and the first run is
      // kept.
      best = Best{v, g, r1};
    } else {
      // An unusable rate also lands here, so the earlier winner stays.
      log_line(tune_not_confirmed_line(device, kind_name(v), kept));
    }
    return {};
  }

  // On a tie the earlier variant stays.
  if (!best || r1 > best->mhs) best = Best{v, g, r1};
  return {};
}

}  // namespace

TuneMeasure gpu_measure(int device) {
  return [device](KernelKind kind, const Geometry& geometry, const MeasureWindow& window) {
    return bench_kernel(device, kind, geometry, window.warmup, window.window);
  };
}

std::vector<Geometry> stage2_geometries(KernelKind best, int device, int sm_count) {
  std::vector<Geometry> tried = refining_geometries(best, device, sm_count);
  std::erase_if(tried, [&](const Geometry& g) { return !geometry_launchable(best, device, g); });
  return tried;
}

Result<Tuning> autotune(int device, std::string_view gpu_name, int sm_count, std::optional<KernelKind> choice,
                        const std::optional<Geometry>& user_geometry, const TuneMeasure& measure,
                        const TuneWindows& windows) {
  std::vector<KernelKind> variants;
  if (choice) {
    variants.push_back(*choice);
  } else {
    auto candidates = candidate_kinds(device);
    if (!candidates) return std::move(candidates).error();
    variants = std::move(*candidates);
  }
  if (variants.empty()) return Error("aucun noyau mesuré");

  std::optional<Best> best;
  for (const KernelKind v : variants) {
    const Geometry g = user_geometry ? *user_geometry : default_geometry(v, device, sm_count);
    // An unlaunchable geometry skips the variant unmeasured, which is how the loop can finish with
    // no best.
    if (!geometry_launchable(v, device, g)) continue;
    if (auto s = measure_variant(device, v, g, !choice, measure, windows.stage1, best); !s) {
      return std::move(s).error();
    }
  }
  if (!best) return Error("aucun noyau mesuré");

  if (!user_geometry) {
    for (const Geometry& g : stage2_geometries(best->kind, device, sm_count)) {
      auto rate = measure(best->kind, g, windows.stage2);
      if (!rate) return std::move(rate).error();
      log_line(tune_measurement_line(device, kind_name(best->kind), g, *rate));
      // The bar rises with each accepted geometry: against 200 MH/s a geometry needs more than
      // 200.6.
      if (*rate > GEOMETRY_GAIN * best->mhs) {
        best->geometry = g;
        best->mhs = *rate;
      }
    }
  }

  return Tuning{.variant = std::string(kind_name(best->kind)),
                .blocks = best->geometry.blocks,
                .threads = best->geometry.threads,
                .iters = best->geometry.iters,
                .mhs = best->mhs,
                .measured = measured_text(std::chrono::system_clock::now(), gpu_name),
                .version = std::string(PROGRAM_VERSION)};
}

}  // namespace aza
