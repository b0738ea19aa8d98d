// The tune cache key on a simulated GPU. NVML is opened once per process
// and the simulation forgets it on every reconfiguration, so the readings
// are checked in one test, in order: first with NVML answering, then
// without.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "case_name.h"
#include "tune/tune_key.h"
#include "program_version.h"
#include "sim_device_fixture.h"

namespace aza {
namespace {

struct KeyCase {
  const char* name;
  double watts;
  const char* expected_head;  // the key up to the program version
};

// Keys end with the version of the program that measured them.
std::string versioned(std::string_view head) { return std::string(head) + std::string(PROGRAM_VERSION); }

class TuneKeyFormat : public ::testing::TestWithParam<KeyCase> {};

TEST_P(TuneKeyFormat, PrintsTheWattsWithoutDecimals) {
  EXPECT_EQ(format_tune_key("RTX 4090", "0000:01:00.0", GetParam().watts), versioned(GetParam().expected_head));
}

INSTANTIATE_TEST_SUITE_P(Watts, TuneKeyFormat,
                         ::testing::Values(KeyCase{"zero", 0.0, "RTX 4090|0000:01:00.0|0W|"},
                                           KeyCase{"whole", 450.0, "RTX 4090|0000:01:00.0|450W|"},
                                           KeyCase{"rounded_up", 287.6, "RTX 4090|0000:01:00.0|288W|"},
                                           KeyCase{"rounded_down", 287.4, "RTX 4090|0000:01:00.0|287W|"}),
                         test::ByName());

class TuneKeyOnDevice : public test::SimDeviceTest {
 protected:
  qtc_sim::SimConfig sim_config() const override {
    auto config = test::sim_devices({test::SM86, test::SM89});
    config.nvml_reading.limit_mw = 287600;
    return config;
  }
};

TEST_F(TuneKeyOnDevice, SlotAndPowerLimitFromTheDeviceWithFallbacks) {
  EXPECT_EQ(tune_key(0, "Card"), versioned("Card|0000:01:00.0|288W|"));
  EXPECT_EQ(tune_key(1, "Card"), versioned("Card|0000:02:00.0|288W|"));

  // Bus id unreadable: "dev{n}"; the power limit then cannot be read either.
  auto config = sim_config();
  config.faults = {{"cudaDeviceGetPCIBusId", 1, 101}, {"cudaDeviceGetPCIBusId", 2, 101}};
  qtc_sim::configure(config);
  EXPECT_EQ(tune_key(1, "GPU1"), versioned("GPU1|dev1|0W|"));

  // Without NVML the limit is 0 W.
  config.faults.clear();
  config.nvml = false;
  qtc_sim::configure(config);
  EXPECT_EQ(tune_key(0, "Card"), versioned("Card|0000:01:00.0|0W|"));
}

}  // namespace
}  // namespace aza
