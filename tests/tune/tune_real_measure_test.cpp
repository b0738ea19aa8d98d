// The real measurement on a simulated GPU, with windows of a few
// hundredths of a second instead of the program's seconds: the rate of one
// kernel, its failures, and a whole auto-tune on the real engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <regex>

#include "tune/bench_kernel.h"
#include "tune/tune_prepare.h"
#include "sim_device_fixture.h"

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

TEST_F(RealMeasureTest, AutoTuneOfASimulatedGpuBuildsItsEngine) {
  // A small given geometry keeps every batch short and skips stage 2, so
  // the whole of stage 1 (three variants, fast86 confirmed against a fresh
  // run of the best) runs on the real engine in well under a second of
  // windows. A given geometry is never cached.
  TuneOptions options;
  options.blocks = 16;
  options.threads = 32;
  options.iters = 1;
  TuneCache cache;
  capture();
  auto prepared = prepare_gpu_engine(0, cache, options, gpu_measure(0), SHORT_WINDOWS);
  const auto lines = captured_lines();
  ASSERT_TRUE(prepared.ok()) << prepared.error().chain();
  EXPECT_FALSE(prepared->cache_changed);
  EXPECT_TRUE(cache.empty());
  EXPECT_EQ(prepared->geometry, (Geometry{16, 32, 1}));

  // One line per first run; re-runs are not logged.
  const std::regex measurement(R"(\[tune\] GPU0 (energy |compact|fast86 ) 16×32×1 : \d+\.\d MH/s)");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [&](const std::string& l) { return std::regex_match(l, measurement); }),
            3);
  const std::regex result(R"(\[tune\] GPU0 → (energy|compact|fast86) 16×32×1 = \d+\.\d MH/s)");
  std::smatch winner;
  ASSERT_TRUE(std::regex_match(lines.back(), winner, result)) << lines.back();
  EXPECT_EQ(kind_name(prepared->engine.kind()), winner[1].str());
}

}  // namespace
}  // namespace aza
