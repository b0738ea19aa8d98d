// What the program knows of each kernel variant, as one table read from
// gpu/kernel_variants.inc: its family, the GPUs it runs on and is measured
// on, its launch geometries, how the auto-tune weighs it, and the texts of
// its refusals. The functions that answer about a variant (gpu/kernel_kind,
// gpu/device_info, gpu/engine_ops, the auto-tune) read this table, so that a
// new variant is one row there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gpu/kernel_kind.h"

namespace aza {

// Which nonces the variant's search enumerates (pow/nonce_space.h).
enum class KernelFamily : uint8_t { limb, counter };

// How the auto-tune takes a variant that measures above the best so far.
enum class TuneRule : uint8_t {
  baseline,      // on that one measurement
  must_confirm,  // only if it wins again, by the confirmation margin, on a second run
  may_match,     // if on a second run it keeps up with the best within the keep share
};

// Compute capabilities (major × 10 + minor), or every one.
struct Capabilities {
  bool every = false;
  std::array<int, 4> listed{};
  size_t count = 0;

  constexpr bool contains(int capability) const {
    if (every) return true;
    for (size_t i = 0; i < count; ++i) {
      if (listed[i] == capability) return true;
    }
    return false;
  }
};

inline constexpr Capabilities EVERY_CAPABILITY{.every = true};

template <class... Capability>
constexpr Capabilities capabilities(Capability... listed) {
  static_assert(sizeof...(Capability) <= std::tuple_size_v<decltype(Capabilities::listed)>);
  return Capabilities{.listed = {static_cast<int>(listed)...}, .count = sizeof...(Capability)};
}

// A batch shape for any GPU: blocks_per_sm blocks for each multiprocessor.
struct GeometryPerSm {
  uint32_t blocks_per_sm = 0;
  uint32_t threads = 0;
  uint32_t iters = 0;
};

// A variant's geometries under one block-size limit: its default, and those
// the auto-tune's second stage tries after it, in order.
struct LaunchShape {
  uint32_t threads = 0;  // the largest block the variant launches
  GeometryPerSm first{};
  std::array<GeometryPerSm, 5> refinements{};
  size_t refinement_count = 0;
};

// The shape of a module whose blocks go up to `threads`: two iterations per
// thread, and more blocks per multiprocessor below 256 threads.
constexpr LaunchShape shape_for_threads(uint32_t threads) {
  const uint32_t m = threads < 256 ? 84 : 64;
  return LaunchShape{
      .threads = threads,
      .first = {2 * m, threads, 2},
      .refinements =
          {{{m, threads, 2}, {2 * m, threads, 4}, {4 * m, threads, 2}, {m, threads, 4}, {4 * m, threads, 4}}},
      .refinement_count = 5};
}

// hb89: 1024-thread blocks on one stream, one iteration by default.
inline constexpr LaunchShape SINGLE_STREAM_BLOCKS{.threads = 1024,
                                                  .first = {64, 1024, 1},
                                                  .refinements = {{{32, 1024, 1}, {64, 1024, 2}, {128, 1024, 1}}},
                                                  .refinement_count = 3};

// The 1024-thread blocks a variant gets on the capabilities of its `wide_on`;
// the second stage still tries 256-thread blocks there.
inline constexpr LaunchShape WIDE_BLOCKS{
    .threads = 1024,
    .first = {32, 1024, 2},
    .refinements = {{{32, 1024, 4}, {64, 1024, 1}, {128, 256, 2}, {64, 256, 2}, {128, 256, 4}}},
    .refinement_count = 5};

struct KernelVariant {
  std::string_view name{};
  std::string_view ops_name{};    // its runtime engine table, whose `name` this is
  std::string_view short_name{};  // also accepted by --kernel; empty for none
  KernelFamily family = KernelFamily::counter;
  Capabilities runs_on{};       // where it may be created
  Capabilities candidate_on{};  // where the auto-tune measures it, in row order
  TuneRule tune_rule = TuneRule::must_confirm;
  LaunchShape shape{};                 // its geometries, and its thread limit (the engine's block size)
  Capabilities wide_on{};              // where WIDE_BLOCKS replace them
  std::string_view startup_refusal{};  // --kernel names it for a GPU it does not run on
  std::string_view engine_refusal{};   // an engine is asked for on such a GPU
};

inline constexpr std::array KERNEL_VARIANTS{
#define AZA_KERNEL_VARIANT(variant, table, ...) KernelVariant{.name = #variant, .ops_name = #table, __VA_ARGS__},
#include "gpu/kernel_variants.inc"
#undef AZA_KERNEL_VARIANT
};

constexpr const KernelVariant& kernel_variant(KernelKind kind) { return KERNEL_VARIANTS[static_cast<size_t>(kind)]; }

namespace variant_rules {

constexpr bool subset(const Capabilities& part, const Capabilities& whole) {
  if (part.every) return whole.every;
  for (size_t i = 0; i < part.count; ++i) {
    if (!whole.contains(part.listed[i])) return false;
  }
  return true;
}

constexpr bool fits(const LaunchShape& shape) {
  if (shape.first.threads > shape.threads || shape.refinement_count > shape.refinements.size()) return false;
  for (size_t i = 0; i < shape.refinement_count; ++i) {
    if (shape.refinements[i].threads > shape.threads) return false;
  }
  return true;
}

// A variant that runs everywhere is never refused, and one that does not has
// both texts; it is measured and widened only where it runs.
constexpr bool row_is_sound(const KernelVariant& v) {
  const bool refusable = !v.runs_on.every;
  return !v.name.empty() && !v.ops_name.empty() && refusable == !v.startup_refusal.empty() &&
         refusable == !v.engine_refusal.empty() && subset(v.candidate_on, v.runs_on) && !v.wide_on.every &&
         subset(v.wide_on, v.runs_on) && fits(v.shape);
}

// No spelling names two variants.
constexpr bool names_are_distinct() {
  for (size_t i = 0; i < KERNEL_VARIANTS.size(); ++i) {
    for (size_t j = 0; j < KERNEL_VARIANTS.size(); ++j) {
      const KernelVariant& a = KERNEL_VARIANTS[i];
      const KernelVariant& b = KERNEL_VARIANTS[j];
      if (!a.short_name.empty() && a.short_name == b.name) return false;
      if (i == j) continue;
      if (a.name == b.name || (!a.short_name.empty() && a.short_name == b.short_name)) return false;
    }
  }
  return true;
}

constexpr bool table_is_sound() {
  for (const KernelVariant& v : KERNEL_VARIANTS) {
    if (!row_is_sound(v)) return false;
  }
  return fits(WIDE_BLOCKS) && names_are_distinct() && KERNEL_VARIANTS.size() == ALL_KERNEL_KINDS.size();
}

}  // namespace variant_rules

static_assert(variant_rules::table_is_sound(), "a row of gpu/kernel_variants.inc contradicts itself or another");

}  // namespace aza
