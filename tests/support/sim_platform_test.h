// The fixture of every test that runs on the simulated platform: each test
// starts from a platform configured for it alone, and must leave nothing
// alive on it (no allocation, stream, event or loaded module), so that a
// leak shows in the test that made it rather than in a later one.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "qtc_sim_config.h"

namespace aza::test {

// A simulated device's part in a case name: "sm86", "sm120".
inline std::string sm_name(const qtc_sim::DeviceSpec& device) {
  return "sm" + std::to_string(device.major) + std::to_string(device.minor);
}

class SimPlatformTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qtc_sim::reset();
    qtc_sim::configure(sim_config());
  }
  void TearDown() override {
    EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{}) << "the test leaked platform objects";
    qtc_sim::reset();
  }
  // The platform each test starts from; tests may configure another.
  virtual qtc_sim::SimConfig sim_config() const { return qtc_sim::SimConfig{}; }
};

}  // namespace aza::test
