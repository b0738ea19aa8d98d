// The variant table (gpu/kernel_variants.inc) against the engines its rows
// name, on simulated devices: what a row says of a variant's family and block
// size is what the module's own engine reports and accepts. The rows' mutual
// consistency is checked when gpu/kernel_variant.h compiles.
#include "gpu/kernel_variant.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "gpu/device_info.h"
#include "gpu/engine_ops.h"
#include "gpu/gpu_engine.h"
#include "qtc_sim_config.h"
#include "sim_platform_test.h"

namespace aza {
namespace {

TEST(KernelVariants, RowsAgreeWithTheEnginesTheyName) {
  for (const KernelKind kind : ALL_KERNEL_KINDS) {
    const KernelVariant& row = kernel_variant(kind);
    const QtcEngineOps& ops = engine_ops(kind);
    EXPECT_EQ(std::string_view(ops.name), row.ops_name) << row.name;
    EXPECT_EQ(ops.threads_per_block(), static_cast<int>(row.shape.threads)) << row.name;
    // Only the limb family's engines read the midstate back.
    EXPECT_EQ(ops.get_mid != nullptr, row.family == KernelFamily::limb) << row.name;
  }
}

class VariantBlocks : public test::SimPlatformTest {};

// On every simulated generation a variant runs on, its engine launches and
// collects one block of the largest size the table allows it there (1024 on
// the capabilities of its wider shape): the module's launch bounds take it.
TEST_F(VariantBlocks, LargestBlockOfEachRowLaunches) {
  const std::array<qtc_sim::DeviceSpec, 3> devices{{{8, 6, 1}, {8, 9, 1}, {12, 0, 1}}};
  const std::array<uint8_t, 32> bytes{};
  std::array<uint8_t, 64> target{};
  target.fill(0xff);
  int launched = 0;
  for (const qtc_sim::DeviceSpec& spec : devices) {
    qtc_sim::SimConfig config;
    config.devices = {spec};
    qtc_sim::configure(config);
    for (const KernelKind kind : ALL_KERNEL_KINDS) {
      if (!kind_runs_on(kind, spec.major * 10 + spec.minor)) continue;
      const std::string where = fmt::format("{} on {}.{}", kind_name(kind), spec.major, spec.minor);
      auto engine = GpuEngine::create(0, 0, kind);
      ASSERT_TRUE(engine.ok()) << where << ": " << engine.error().chain();
      ASSERT_TRUE(engine->set_job(bytes, bytes, bytes, target).ok()) << where;
      const uint32_t threads = max_threads_per_block(kind, 0);
      ASSERT_TRUE(engine->launch(0, 1, threads, 1, 0).ok()) << where;
      auto result = engine->collect(0);
      ASSERT_TRUE(result.ok()) << where << ": " << result.error().chain();
      EXPECT_EQ(result->nonces_done, threads) << where;
      ++launched;
    }
  }
  EXPECT_EQ(launched, 12);  // energy and compact thrice, fast86 twice, the rest once
}

}  // namespace
}  // namespace aza
