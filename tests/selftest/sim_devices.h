// A simulated machine for the start-up tests: the GPUs are configured per
// test and the platform is put back afterwards.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "qtc_sim_config.h"
#include "sim_platform_test.h"

namespace aza::test {

// Out of line: inlined, SimConfig's default member initialisers trip a
// false maybe-uninitialized warning in g++ 12.
void configure_sim(std::vector<qtc_sim::DeviceSpec> devices, std::vector<qtc_sim::FaultSpec> faults);

class SimMachine : public SimPlatformTest {
 protected:
  // 8.6, 8.9 and 12.0, one multiprocessor each.
  static std::vector<qtc_sim::DeviceSpec> three_generations() { return {{8, 6, 1}, {8, 9, 1}, {12, 0, 1}}; }

  void use(std::vector<qtc_sim::DeviceSpec> devices, std::vector<qtc_sim::FaultSpec> faults = {}) {
    configure_sim(std::move(devices), std::move(faults));
  }
  void SetUp() override {
    SimPlatformTest::SetUp();
    use(three_generations());
  }
};

}  // namespace aza::test
