// The real measurement on a simulated GPU, with windows of a few
// hundredths of a second instead of the program's seconds: the rate of one
// kernel, its failures, and a whole first start (measure, cache, save)
// followed by a second start that uses the saved cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>

#include "gpu/bench_kernel.h"
#include "gpu/tune_cache_file.h"
#include "gpu/tune_key.h"
#include "gpu/tune_prepare.h"
#include "scripted_measure.h"
#include "sim_device_fixture.h"
#include "tune_test_support.h"

namespace aza {
namespace {

constexpr Seconds WARMUP{0.02};
constexpr Seconds WINDOW{0.05};
const TuneWindows SHORT_WINDOWS{{WARMUP, WINDOW}, {WARMUP, WINDOW}};

class RealMeasureTest : public test::SimDeviceTest {
 protected:
  qtc_sim::SimConfig sim_config() const override { return test::sim_devices({{8, 6, 1}}); }
};

class BenchKernelRates : public RealMeasureTest, public ::testing::WithParamInterface<KernelKind> {};

TEST_P(BenchKernelRates, CountsOnlyTheWindowAndReleasesTheEngine) {
  const auto started = std::chrono::steady_clock::now();
  auto rate = bench_kernel(0, GetParam(), Geometry{8, 64, 2}, WARMUP, WINDOW);
  const Seconds took = std::chrono::steady_clock::now() - started;
  ASSERT_TRUE(rate.ok()) << rate.error().chain();
  EXPECT_TRUE(std::isfinite(*rate));
  EXPECT_GT(*rate, 0.0);
  // Warm-up and window both ran to their end before the rate was taken.
  EXPECT_GE(took.count(), (WARMUP + WINDOW).count());
}

INSTANTIATE_TEST_SUITE_P(Families, BenchKernelRates,
                         ::testing::Values(KernelKind::energy, KernelKind::compact, KernelKind::fast86),
                         [](const auto& info) { return std::string(kind_name(info.param)); });

TEST_F(RealMeasureTest, RefusedGeometryIsReturned) {
  auto rate = bench_kernel(0, KernelKind::energy, Geometry{8, 0, 2}, WARMUP, WINDOW);
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error().chain(), "invalid launch geometry for energy");
}

TEST_F(RealMeasureTest, EngineCreationFailureIsReturned) {
  auto rate = bench_kernel(0, KernelKind::hb89, Geometry{8, 64, 1}, WARMUP, WINDOW);
  ASSERT_FALSE(rate.ok());
  EXPECT_EQ(rate.error().chain(), "this kernel is available only on SM89 / RTX 40 GPUs");
}

TEST_F(RealMeasureTest, LaunchFailureIsReturnedWithTheEngineReleased) {
  auto config = sim_config();
  config.faults = {{"cudaLaunchKernel", 3, 700}};
  qtc_sim::configure(config);
  auto rate = bench_kernel(0, KernelKind::fast86, Geometry{8, 64, 2}, WARMUP, WINDOW);
  ASSERT_FALSE(rate.ok());
  EXPECT_THAT(rate.error().chain(), ::testing::StartsWith("GPU 0 [fast86]: qtc_mine_"));
}

TEST_F(RealMeasureTest, FirstStartMeasuresAndSavesSecondStartUsesTheCache) {
  const auto root = test::fresh_temp_dir("tune_real_measure");
  test::ScopedEnv xdg("XDG_CONFIG_HOME", root.string());

  TuneCache cache = load_tune_cache();
  ASSERT_TRUE(cache.empty());
  capture();
  auto first = prepare_gpu_engine(0, cache, {}, gpu_measure(0), SHORT_WINDOWS);
  auto lines = captured_lines();
  ASSERT_TRUE(first.ok()) << first.error().chain();
  ASSERT_TRUE(first->cache_changed);

  // energy, compact, fast86, then energy and fast86 again, then five shapes.
  const std::regex measurement(R"(\[tune\] GPU0 (energy |compact|fast86 ) \d+×\d+×\d+ : \d+\.\d MH/s)");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, measurement); }),
            10);

  const std::string name = "QTC Simulated GPU sm_86 (1 SM, cc 8.6)";
  const Tuning tuned = cache.at(tune_key(0, name));
  EXPECT_GT(tuned.mhs, 0.0);
  EXPECT_EQ(first->geometry, (Geometry{tuned.blocks, tuned.threads, tuned.iters}));
  EXPECT_EQ(kind_name(first->engine.kind()), tuned.variant);
  EXPECT_EQ(lines.back(), fmt::format("[tune] GPU0 → {} {}×{}×{} = {:.1f} MH/s", tuned.variant, tuned.blocks,
                                      tuned.threads, tuned.iters, tuned.mhs));

  ASSERT_TRUE(save_tune_cache(cache).ok());
  ASSERT_TRUE(std::filesystem::exists(root / "davedavoz-aza" / "tune.json"));
  TuneCache reloaded = load_tune_cache();
  EXPECT_EQ(reloaded, cache);

  capture();
  auto second = prepare_gpu_engine(0, reloaded, {}, test::no_measurement(), SHORT_WINDOWS);
  lines = captured_lines();
  ASSERT_TRUE(second.ok()) << second.error().chain();
  EXPECT_FALSE(second->cache_changed);
  EXPECT_EQ(second->geometry, first->geometry);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr(": cached — " + tuned.variant));

  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace aza
