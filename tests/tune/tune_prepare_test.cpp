// One GPU's preparation at start-up: when a cached tuning is used, when the
// GPU is measured and the result cached, --no-autotune, and the failures
// that end start-up. Measurements are scripted; engines are real, on a
// simulated 8.6 device with 2 SMs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "case_name.h"
#include "tune/tune_cache_file.h"
#include "tune/tune_cache_json.h"
#include "tune/tune_key.h"
#include "tune/tune_prepare.h"
#include "scripted_measure.h"
#include "sim_device_fixture.h"
#include "tune_test_support.h"

namespace aza {
namespace {

using test::ScriptedMeasure;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Default windows. The script records them with each call, but no rate depends on them.
const TuneWindows WINDOWS{};
const Geometry DEFAULT86{256, 256, 2};  // every variant's default on a 2-SM 8.6
// The name the simulated 8.6 device reports. It goes into every key and every log line, so key()
// and the expected texts below use it.
constexpr const char* NAME86 = "QTC Simulated GPU sm_86 (2 SM, cc 8.6)";

// Measurements of an 8.6 GPU where energy wins at its default geometry:
// compact is slower, fast86 is not confirmed, no stage-2 shape is faster.
ScriptedMeasure energy_wins() {
  ScriptedMeasure m;
  // Per-kind rates serve any geometry that has no script of its own, in call order. Energy reads
  // 100 three times, compact 90 once and fast86 50 twice.
  m.rates(KernelKind::energy, {100, 100, 100}).rates(KernelKind::compact, {90}).rates(KernelKind::fast86, {50, 50});
  // Each kind gets one 1.0 at each of five other shapes, and geometry scripts take precedence over
  // per-kind rates. Any stage-2 measurement of those shapes therefore reads 1.0, and the default
  // geometry at 100 stays ahead. A second measurement of the same shape would fall through to the
  // kind's queue.
  for (KernelKind k : {KernelKind::energy, KernelKind::compact, KernelKind::fast86}) {
    for (const Geometry& g :
         std::vector<Geometry>{{128, 256, 2}, {256, 256, 4}, {512, 256, 2}, {128, 256, 4}, {512, 256, 4}}) {
      m.rates(k, g, {1.0});
    }
  }
  return m;
}

Tuning entry(std::string variant, Geometry g, double mhs = 77.7) {
  // The entry carries this build's version and the given rate, 77.7 unless stated. That rate shows
  // up in the "cached" log lines.
  return {std::move(variant), g.blocks, g.threads, g.iters, mhs, "unix 1 on somewhere", std::string(PROGRAM_VERSION)};
}

class TunePrepareTest : public test::SimDeviceTest {
 protected:
  // Two 8.6 devices, so device 1 gets its own key and its own fast86 switch.
  qtc_sim::SimConfig sim_config() const override { return test::sim_devices({test::SM86, test::SM86}); }

  // Captures standard output around one preparation and keeps its lines, replacing those of the
  // previous call. `cache` is the same map across calls within a test, so a later call sees what
  // an earlier one stored.
  Result<PreparedGpu> prepare(const TuneOptions& options, const TuneMeasure& measure, int device = 0) {
    capture();
    auto prepared = prepare_gpu_engine(device, cache, options, measure, WINDOWS);
    lines = captured_lines();
    return prepared;
  }
  // This is the key the preparation looks up, since the simulated device reports NAME86 as its
  // name.
  std::string key(int device = 0) { return tune_key(device, NAME86); }

  TuneCache cache;
  std::vector<std::string> lines;
};

TEST_F(TunePrepareTest, FirstStartMeasuresAndCachesThenTheNextUsesTheCache) {
  ScriptedMeasure m = energy_wins();
  // Empty options mean a full auto-tune with nothing forced.
  auto first = prepare({}, m.fn());
  ASSERT_TRUE(first.ok()) << first.error().chain();
  EXPECT_TRUE(first->cache_changed);
  EXPECT_EQ(first->geometry, DEFAULT86);
  EXPECT_EQ(first->engine.kind(), KernelKind::energy);
  ASSERT_EQ(cache.size(), 1u);
  const Tuning stored = cache.at(key());
  // The measured text holds the current time, so it is copied from the stored value and only its
  // "unix " prefix is checked.
  EXPECT_EQ(stored, (Tuning{"energy", 256, 256, 2, 100.0, stored.measured, std::string(PROGRAM_VERSION)}));
  EXPECT_EQ(stored.measured.find("unix "), 0u);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(),
            std::string("[tune] GPU0 ") + NAME86 + ": measuring kernels and batch geometry (about 15 s)…");
  EXPECT_EQ(lines.back(), "[tune] GPU0 → energy 256×256×2 = 100.0 MH/s");

  // no_measurement fails the test if it is called. So this run shows the cache entry alone decided
  // the engine, with a single log line.
  auto second = prepare({}, test::no_measurement());
  ASSERT_TRUE(second.ok()) << second.error().chain();
  EXPECT_FALSE(second->cache_changed);
  EXPECT_EQ(second->geometry, DEFAULT86);
  EXPECT_THAT(lines, ElementsAre(std::string("[tune] GPU0 ") + NAME86 +
                                 ": cached — energy 256×256×2 (100.0 MH/s when measured; --retune to measure again)"));
}

TEST_F(TunePrepareTest, FirstStartCreatesTheFileSecondStartMeasuresNothing) {
  const auto root = test::fresh_temp_dir("tune_prepare_start");
  // Sends the default cache path into a fresh folder, so the real configuration is never touched.
  test::ScopedEnv xdg("XDG_CONFIG_HOME", root.string());

  // Two GPUs, each measured and cached under its own key.
  cache = load_tune_cache();
  ASSERT_TRUE(cache.empty());
  bool changed = false;
  for (int device : {0, 1}) {
    // Each device needs a fresh script because a run consumes its queues. Both devices share one
    // cache and differ by bus id in their keys.
    ScriptedMeasure m = energy_wins();
    auto prepared = prepare({}, m.fn(), device);
    ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
    changed = changed || prepared->cache_changed;
  }
  ASSERT_TRUE(changed);
  // Written only because some preparation changed the cache, mirroring what start-up does with the
  // flag.
  ASSERT_TRUE(save_tune_cache(cache).ok());
  EXPECT_EQ(test::read_file(root / "davedavoz-aza" / "tune.json"), serialise_tune_cache(cache));

  // Read back from disk, both entries must survive the round trip.
  cache = load_tune_cache();
  ASSERT_EQ(cache.size(), 2u);
  for (int device : {0, 1}) {
    auto prepared = prepare({}, test::no_measurement(), device);
    ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
    EXPECT_FALSE(prepared->cache_changed);
    // `lines` is replaced on each call, so each device logs exactly one cached line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], fmt::format("[tune] GPU{} {}: cached — energy 256×256×2 (100.0 MH/s when measured; "
                                    "--retune to measure again)",
                                    device, NAME86));
  }
  std::filesystem::remove_all(root);
}

// ---- when a cached entry is used --------------------------------------

struct CacheUseCase {
  const char* name;
  Tuning stored;
  TuneOptions options;
  bool used;            // the entry is used, nothing measured
  bool replaced;        // the measured result replaced it
  const char* variant;  // the variant of the engine built
  Geometry geometry;    // the geometry handed to the worker
};

class TuneCacheUse : public TunePrepareTest, public ::testing::WithParamInterface<CacheUseCase> {};

TEST_P(TuneCacheUse, FollowsTheConditions) {
  const CacheUseCase& c = GetParam();
  const Tuning other = entry("fast86", DEFAULT86, 5.0);
  cache[key()] = c.stored;
  // This unrelated entry under another key must come through every case unchanged.
  cache["another GPU|0000:09:00.0|300W|2.2.0"] = other;

  ScriptedMeasure m = energy_wins();
  // These are appended to energy_wins' queues, so fast86 reads 50, 50, 60, 60 and compact 90, 90.
  // Cases that measure those kinds more often still find scripted rates.
  m.rates(KernelKind::fast86, {60, 60}).rates(KernelKind::compact, {90});
  // Cases that expect the entry to be used get no_measurement, so any measurement fails them.
  auto prepared = prepare(c.options, c.used ? test::no_measurement() : m.fn());
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();

  EXPECT_EQ(kind_name(prepared->engine.kind()), c.variant);
  // A threads option of 256 resolves to 256×256×2 and the entry must match that whole geometry. An
  // entry of 128×256×2 differs only in blocks, yet it is measured again rather than used.
  EXPECT_EQ(prepared->geometry, c.geometry);
  EXPECT_EQ(prepared->cache_changed, c.replaced);
  EXPECT_EQ(cache.at("another GPU|0000:09:00.0|300W|2.2.0"), other);
  if (c.replaced) {
    EXPECT_EQ(cache.at(key()).variant, c.variant);
    EXPECT_EQ(cache.at(key()).measured.find("unix "), 0u);
  } else {
    // A kept entry compares equal field by field, measured text included, so nothing was
    // rewritten.
    EXPECT_EQ(cache.at(key()), c.stored);
  }
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.front(), ::testing::HasSubstr(c.used ? ": cached — " : ": measuring kernels"));
  // The script records calls only when it is passed in, so calls stays empty exactly when the
  // entry was used.
  EXPECT_EQ(m.calls.empty(), c.used);
}

// Forces one variant, optionally together with --retune.
TuneOptions with_kernel(KernelKind k, bool retune = false) {
  TuneOptions o;
  o.kernel = k;
  o.retune = retune;
  return o;
}
TuneOptions with_threads(uint32_t threads) {
  TuneOptions o;
  o.threads = threads;
  return o;
}
TuneOptions retune() {
  TuneOptions o;
  o.retune = true;
  return o;
}

// An entry fitting the options is used. --retune measures and replaces it, but not when a kernel
// is forced: then the result is never stored. A forced kernel matches the entry's variant ignoring
// case and surrounding spaces. Entries no launch on this GPU can take are measured and replaced.
// An unknown variant name runs as energy. 65536×128×8 and 65536×256×4 both multiply to 2^26;
// compact at that product is used, while energy at 4 + 1 iterations is replaced.
INSTANTIATE_TEST_SUITE_P(Conditions, TuneCacheUse,
                         ::testing::Values(CacheUseCase{.name = "fitting_entry",
                                                        .stored = entry("compact", {64, 128, 4}),
                                                        .options = {},
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "compact",
                                                        .geometry = {64, 128, 4}},
                                           CacheUseCase{.name = "retune_measures_and_replaces",
                                                        .stored = entry("compact", {64, 128, 4}),
                                                        .options = retune(),
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "retune_with_forced_kernel_leaves_the_file",
                                                        .stored = entry("fast86", DEFAULT86),
                                                        .options = with_kernel(KernelKind::fast86, true),
                                                        .used = false,
                                                        .replaced = false,
                                                        .variant = "fast86",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "forced_kernel_matching_the_entry",
                                                        .stored = entry("compact", {64, 128, 4}),
                                                        .options = with_kernel(KernelKind::compact),
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "compact",
                                                        .geometry = {64, 128, 4}},
                                           CacheUseCase{.name = "forced_kernel_in_other_case_and_spaces",
                                                        .stored = entry(" COMPACT ", {64, 128, 4}),
                                                        .options = with_kernel(KernelKind::compact),
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "compact",
                                                        .geometry = {64, 128, 4}},
                                           CacheUseCase{.name = "forced_kernel_differing_from_the_entry",
                                                        .stored = entry("compact", {64, 128, 4}),
                                                        .options = with_kernel(KernelKind::energy),
                                                        .used = false,
                                                        .replaced = false,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "variant_this_gpu_cannot_run",
                                                        .stored = entry("hb89", {64, 1024, 1}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "threads_above_the_variants_bound",
                                                        .stored = entry("energy", {64, 1024, 2}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           // Entries no launch can take are measured again and replaced, like
                                           // an unusable thread count, instead of stopping every later start.
                                           CacheUseCase{.name = "zero_threads",
                                                        .stored = entry("energy", {64, 0, 2}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "zero_blocks",
                                                        .stored = entry("compact", {0, 128, 2}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "zero_iters",
                                                        .stored = entry("fast86", {64, 256, 0}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "blocks_beyond_the_grid",
                                                        .stored = entry("fast86", {0x8000'0000u, 32, 1}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "limb_batch_beyond_the_nonce_space",
                                                        .stored = entry("energy", {65536, 256, 4 + 1}),
                                                        .options = {},
                                                        .used = false,
                                                        .replaced = true,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "limb_batch_ending_on_the_nonce_space",
                                                        .stored = entry("compact", {65536, 128, 8}),
                                                        .options = {},
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "compact",
                                                        .geometry = {65536, 128, 8}},
                                           CacheUseCase{.name = "unknown_variant_counts_as_energy",
                                                        .stored = entry("turbo", {32, 64, 1}),
                                                        .options = {},
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "energy",
                                                        .geometry = {32, 64, 1}},
                                           CacheUseCase{.name = "geometry_option_equal_to_the_entry",
                                                        .stored = entry("fast86", DEFAULT86),
                                                        .options = with_threads(256),
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "fast86",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "geometry_option_differing_from_the_entry",
                                                        .stored = entry("fast86", {128, 256, 2}),
                                                        .options = with_threads(256),
                                                        .used = false,
                                                        .replaced = false,
                                                        .variant = "energy",
                                                        .geometry = DEFAULT86},
                                           CacheUseCase{.name = "entry_without_geometry_options_may_have_any_geometry",
                                                        .stored = entry("fast86", {7, 32, 9}),
                                                        .options = {},
                                                        .used = true,
                                                        .replaced = false,
                                                        .variant = "fast86",
                                                        .geometry = {7, 32, 9}}),
                         test::ByName());

TEST_F(TunePrepareTest, EntryOfAnotherVersionIsNotUsedAndKept) {
  // The old key differs in version (and watts), so lookup misses it. Measuring adds the current
  // key and keeps the old entry, giving two.
  const std::string old_key = fmt::format("{}|0000:01:00.0|200W|2.1.9", NAME86);
  cache[old_key] = entry("compact", {64, 128, 4});
  ScriptedMeasure m = energy_wins();
  auto prepared = prepare({}, m.fn());
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  EXPECT_FALSE(m.calls.empty());
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_EQ(cache.at(old_key), entry("compact", {64, 128, 4}));
  EXPECT_EQ(cache.at(key()).variant, "energy");
}

TEST_F(TunePrepareTest, Fast86EntryIsNotUsedWhereFast86FailedItsValidation) {
  disable_fast86(1);  // process-wide; no other test of this program uses device 1 with fast86
  cache[key(1)] = entry("fast86", DEFAULT86);
  // No fast86 rates are scripted, so a fast86 measurement would also fail as unscripted.
  ScriptedMeasure m;
  // Energy reads 100 once and compact 90 once, and only energy has stage-2 shapes scripted.
  m.rates(KernelKind::energy, {100}).rates(KernelKind::compact, {90});
  for (const Geometry& g :
       std::vector<Geometry>{{128, 256, 2}, {256, 256, 4}, {512, 256, 2}, {128, 256, 4}, {512, 256, 4}}) {
    m.rates(KernelKind::energy, g, {1.0});
  }
  auto prepared = prepare({}, m.fn(), 1);
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  // Every recorded call is checked, so even a single fast86 measurement fails the test.
  for (const auto& call : m.calls) EXPECT_NE(call.kind, KernelKind::fast86);
  EXPECT_EQ(cache.at(key(1)).variant, "energy");
}

// ---- --no-autotune ----------------------------------------------------

TEST_F(TunePrepareTest, NoAutotuneUsesTheOptionsAloneAndLeavesTheCache) {
  cache[key()] = entry("compact", {64, 128, 4});
  const TuneCache before = cache;
  TuneOptions options;
  options.no_autotune = true;
  // With --no-autotune, the options alone pick the engine, even though a fitting entry exists.
  auto prepared = prepare(options, test::no_measurement());
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  EXPECT_EQ(prepared->engine.kind(), KernelKind::energy);
  EXPECT_EQ(prepared->geometry, DEFAULT86);
  EXPECT_FALSE(prepared->cache_changed);
  EXPECT_EQ(cache, before);
  // Not even a "cached" line is printed.
  EXPECT_TRUE(lines.empty());

  options.kernel = KernelKind::compact;
  options.threads = 128;
  options.cap = 64;
  auto forced = prepare(options, test::no_measurement());
  ASSERT_TRUE(forced.ok()) << forced.error().chain();
  EXPECT_EQ(forced->engine.kind(), KernelKind::compact);
  EXPECT_EQ(forced->engine.cap(), 64u);
  // Threads come from the option, while blocks and iters keep the defaults of 256 and 2. The cap
  // goes to the engine, not into the geometry.
  EXPECT_EQ(forced->geometry, (Geometry{256, 128, 2}));
  EXPECT_EQ(cache, before);
}

// ---- failures ---------------------------------------------------------

// A geometry given on the command line that no launch can take ends
// start-up with the engine's own refusal, before any measurement, instead of
// failing later in the worker.
TEST_F(TunePrepareTest, UnlaunchableCommandLineGeometryEndsStartUp) {
  struct Case {
    TuneOptions options;
    const char* error;
  };
  // Builds options with only the fields these cases vary; everything else keeps its default.
  const auto options = [](std::optional<KernelKind> kernel, bool no_autotune, std::optional<uint32_t> blocks,
                          std::optional<uint32_t> threads, std::optional<uint32_t> iters) {
    TuneOptions o;
    o.kernel = kernel;
    o.no_autotune = no_autotune;
    o.blocks = blocks;
    o.threads = threads;
    o.iters = iters;
    return o;
  };
  // Without auto-tune, the forced or default variant refuses directly; under auto, the error names
  // the variant that refused. 65536×128×9 goes one iteration past the 65536×128×8 a cached compact
  // entry may hold. 65536×256×5 goes one past energy's 65536×256×4.
  const Case cases[] = {
      {options(std::nullopt, true, 4294967295u, std::nullopt, std::nullopt), "invalid launch geometry for energy"},
      {options(KernelKind::fast86, true, 4294967295u, 32, 1), "invalid launch geometry for fast86"},
      // Under auto: refused when no variant of the GPU can take it.
      {options(std::nullopt, false, 4294967295u, std::nullopt, std::nullopt), "invalid launch geometry for energy"},
      {options(KernelKind::fast86, false, 0x8000'0000u, 32, 1), "invalid launch geometry for fast86"},
      {options(KernelKind::compact, false, 65536, 128, 9), "invalid launch geometry for compact"},
      {options(KernelKind::energy, true, 65536, 256, 5), "invalid launch geometry for energy"},
  };
  for (const Case& c : cases) {
    // Cleared so no leftover entry takes part in the decision.
    cache.clear();
    auto prepared = prepare(c.options, test::no_measurement());
    ASSERT_FALSE(prepared.ok()) << c.error;
    EXPECT_EQ(prepared.error().chain(), c.error);
    // A refusal stores nothing.
    EXPECT_TRUE(cache.empty());
  }
}

TEST_F(TunePrepareTest, EngineCreationFailureEndsStartUpUnchanged) {
  TuneOptions options;
  options.no_autotune = true;
  options.kernel = KernelKind::hb89;
  // hb89 cannot be created on an 8.6 device, and with --no-autotune nothing else is tried.
  auto prepared = prepare(options, test::no_measurement());
  ASSERT_FALSE(prepared.ok());
  // The chain is the engine's refusal alone, with no outer message added.
  EXPECT_EQ(prepared.error().chain(), "this kernel is available only on SM89 / RTX 40 GPUs");
}

TEST_F(TunePrepareTest, MeasurementFailureEndsStartUpAndLeavesTheCache) {
  ScriptedMeasure m;
  // The very first measurement fails.
  m.fail_call(1, "GPU 0 [energy]: qtc_mine_launch: boom");
  auto prepared = prepare({}, m.fn());
  ASSERT_FALSE(prepared.ok());
  // The chain puts the variant's measurement context before the measure's own message.
  EXPECT_EQ(prepared.error().chain(), "mesure du noyau energy: GPU 0 [energy]: qtc_mine_launch: boom");
  // No partial result of the aborted auto-tune is stored.
  EXPECT_TRUE(cache.empty());
}

class TunePrepareFaults : public TunePrepareTest {
 protected:
  // A single 8.6 device whose faults come from the member. SetUp configures it with none, and
  // with_faults stores the list before reconfiguring because sim_config reads that member.
  qtc_sim::SimConfig sim_config() const override {
    auto config = test::sim_devices({test::SM86});
    config.faults = faults;
    return config;
  }
  void with_faults(std::vector<qtc_sim::FaultSpec> f) {
    faults = std::move(f);
    qtc_sim::configure(sim_config());
  }
  std::vector<qtc_sim::FaultSpec> faults;
};

TEST_F(TunePrepareFaults, MultiprocessorCountFailureEndsStartUp) {
  // The first attribute call fails; the existing comment below lists the first as the SM count.
  with_faults({{"cudaDeviceGetAttribute", 1, 101}});
  auto prepared = prepare({}, test::no_measurement());
  ASSERT_FALSE(prepared.ok());
  // Only the prefix naming the call and device 0 is fixed; the rest comes from the simulated
  // failure.
  EXPECT_THAT(prepared.error().chain(), StartsWith("cudaDeviceGetAttribute(SM, 0): "));
}

TEST_F(TunePrepareFaults, UnnamedGpuIsKeyedAndLoggedByNumber) {
  // The property query fails, so the GPU is named "GPU0". That name goes into the key and the log
  // line, which then reads "GPU0 GPU0".
  with_faults({{"cudaGetDeviceProperties", 1, 101}});
  // An entry stored under the name-based key is found and used.
  cache[tune_key(0, "GPU0")] = entry("compact", {64, 128, 4});
  auto prepared = prepare({}, test::no_measurement());
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  EXPECT_THAT(lines, ElementsAre("[tune] GPU0 GPU0: cached — compact 64×128×4 (77.7 MH/s when measured; "
                                 "--retune to measure again)"));
}

TEST_F(TunePrepareFaults, CandidateListFailureMeansMeasuringWhichMeetsItAgain) {
  // Attribute calls: 1 the SM count, 2-3 the capability behind the default
  // geometry, 4 the capability while checking the entry, 5 the auto-tune's.
  with_faults({{"cudaDeviceGetAttribute", 4, 101}, {"cudaDeviceGetAttribute", 5, 101}});
  // The entry check meets the failing fourth call, so the entry is not used and measuring starts
  // and logs its line. The fifth call then fails before any measurement, so no_measurement is
  // never reached.
  cache[key()] = entry("compact", {64, 128, 4});
  auto prepared = prepare({}, test::no_measurement());
  ASSERT_FALSE(prepared.ok());
  EXPECT_EQ(prepared.error().chain(), "CUDA capability query failed: 101");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr(": measuring kernels"));
  // The entry stays untouched despite the failed start-up.
  EXPECT_EQ(cache.at(key()), entry("compact", {64, 128, 4}));
}

}  // namespace
}  // namespace aza
