// Tests that run on the simulated platform: a fresh configuration per test,
// nothing left allocated at the end, colour off so log lines compare as
// plain text, and standard output captured on request.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qtc_sim_config.h"
#include "sim_platform_test.h"
#include "ui/color.h"

namespace aza::test {

inline qtc_sim::SimConfig sim_devices(std::vector<qtc_sim::DeviceSpec> specs) {
  qtc_sim::SimConfig config;
  config.devices = std::move(specs);
  return config;
}

inline const qtc_sim::DeviceSpec SM86{8, 6, 2};
inline const qtc_sim::DeviceSpec SM89{8, 9, 2};
inline const qtc_sim::DeviceSpec SM120{12, 0, 2};

class SimDeviceTest : public SimPlatformTest {
 protected:
  void SetUp() override {
    store_color(false);
    SimPlatformTest::SetUp();
  }
  void TearDown() override {
    if (capturing_) (void)::testing::internal::GetCapturedStdout();
    SimPlatformTest::TearDown();
  }
  qtc_sim::SimConfig sim_config() const override { return sim_devices({SM120}); }

  void capture() {
    ::testing::internal::CaptureStdout();
    capturing_ = true;
  }
  // The captured lines, without their line breaks.
  std::vector<std::string> captured_lines() {
    capturing_ = false;
    const std::string text = ::testing::internal::GetCapturedStdout();
    std::vector<std::string> lines;
    size_t from = 0;
    while (from < text.size()) {
      const size_t end = text.find('\n', from);
      lines.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
    return lines;
  }

 private:
  bool capturing_ = false;
};

}  // namespace aza::test
