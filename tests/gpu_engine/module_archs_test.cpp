// The architectures each module's CUDA build carries (the generated list the
// build itself uses) against the variant rules: every variant offered on a
// device must have code that device can load, and the simulation refuses a
// module exactly where a real GPU would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gpu/device_info.h"
#include "gpu/engine_ops.h"
#include "gpu/kernel_kind.h"
#include "qtc_module_archs.h"
#include "qtc_sim_config.h"
#include "qtc_sim_module_code.h"

namespace aza {
namespace {

// The capabilities CUDA 13 supports, one device of each common kind: Turing,
// A100, Ampere, Ada, Hopper, Blackwell data centre and consumer.
const std::vector<qtc_sim::DeviceSpec> DEVICES = {{7, 5, 1}, {8, 0, 1},  {8, 6, 1}, {8, 9, 1},
                                                  {9, 0, 1}, {10, 0, 1}, {12, 0, 1}};

std::string_view archs_of(KernelKind kind) { return qtc_module_archs::archs_of("qtc_" + std::string(kind_name(kind))); }

class ModuleArchs : public ::testing::Test {
 protected:
  void SetUp() override {
    qtc_sim::SimConfig config;
    config.devices = DEVICES;
    qtc_sim::configure(config);
  }
  void TearDown() override { qtc_sim::reset(); }
};

TEST(ArchRule, MachineCodeOnItsMajorFromItsMinorPtxFromItsCapability) {
  struct Case {
    const char* archs;
    int major;
    int minor;
    bool loads;
  };
  const Case cases[] = {
      {"86-real", 8, 6, true},
      {"86-real", 8, 9, true},
      {"86-real", 8, 0, false},
      {"86-real", 9, 0, false},
      {"86-real", 12, 0, false},
      {"120-real", 12, 1, true},
      {"75-virtual", 7, 5, true},
      {"75-virtual", 12, 0, true},
      {"80-virtual", 7, 5, false},
      {"120", 12, 0, true},
      {"120", 13, 0, true},
      {"120", 10, 0, false},
      {"89", 8, 6, false},
      {"89", 9, 0, true},
      {"86-real;89-real;120", 7, 5, false},
      {"86-real;89-real;120", 9, 0, false},
      {"86-real;89-real;120", 10, 0, false},
      {"", 8, 6, false},
      {"x-real;bad", 8, 6, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(qtc_sim::archs_load_on(c.archs, c.major, c.minor), c.loads)
        << c.archs << " on " << c.major << "." << c.minor;
  }
}

// Every variant the auto-tune may pick on a device, and every variant the
// capability rule lets the user force there, loads on it.
TEST_F(ModuleArchs, EveryVariantTheRulesOfferLoadsOnEverySupportedDevice) {
  for (size_t d = 0; d < DEVICES.size(); ++d) {
    const qtc_sim::DeviceSpec& spec = DEVICES[d];
    const int device = static_cast<int>(d);
    auto candidates = candidate_kinds(device);
    ASSERT_TRUE(candidates) << candidates.error().chain();
    ASSERT_FALSE(candidates->empty());
    for (const KernelKind kind : ALL_KERNEL_KINDS) {
      if (!kind_runs_on(kind, spec.major * 10 + spec.minor)) continue;
      const std::string_view archs = archs_of(kind);
      ASSERT_FALSE(archs.empty()) << kind_name(kind);
      EXPECT_TRUE(qtc_sim::archs_load_on(archs, spec.major, spec.minor))
          << kind_name(kind) << " (" << archs << ") offered on " << spec.major << "." << spec.minor;
    }
    for (const KernelKind kind : *candidates) {
      EXPECT_TRUE(qtc_sim::archs_load_on(archs_of(kind), spec.major, spec.minor))
          << kind_name(kind) << " is a candidate on " << spec.major << "." << spec.minor;
    }
  }
}

// The simulated engines load exactly where the lists say: a module without
// code for the device fails its first use of the device with CUDA's own
// error, as on a real GPU.
TEST_F(ModuleArchs, SimulationRefusesAModuleWithoutCodeForTheDevice) {
  const uint8_t zeros[64] = {};
  int refused = 0;
  for (size_t d = 0; d < DEVICES.size(); ++d) {
    const qtc_sim::DeviceSpec& spec = DEVICES[d];
    for (const KernelKind kind : ALL_KERNEL_KINDS) {
      if (kind == KernelKind::prime) continue;  // its own image, loaded through the driver
      const QtcEngineOps& ops = engine_ops(kind);
      char message[256] = {};
      qtc_ctx* ctx = ops.mine_create(static_cast<int>(d), 0, message, sizeof message);
      ASSERT_NE(ctx, nullptr) << message;
      const int rc = ops.set_job(ctx, zeros, zeros, zeros, zeros);
      const std::string error = rc == 0 ? "" : ops.last_error(ctx);
      ops.mine_destroy(ctx);
      const bool loads = qtc_sim::archs_load_on(archs_of(kind), spec.major, spec.minor);
      EXPECT_EQ(rc == 0, loads) << kind_name(kind) << " on " << spec.major << "." << spec.minor << ": " << error;
      if (!loads) {
        ++refused;
        EXPECT_NE(error.find("no kernel image is available for execution on the device"), std::string::npos) << error;
      }
    }
  }
  EXPECT_GT(refused, 0) << "the counter-family modules serve few devices";
}

}  // namespace
}  // namespace aza
