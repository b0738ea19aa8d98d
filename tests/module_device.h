// The simulated device a runtime module's own tests run on: one its CUDA
// build carries code for, since the simulation, like a GPU, refuses a module
// on any other (8.6 first, then 8.9, then 12.0).
#pragma once

#include <string>
#include <string_view>

#include "qtc_module_archs.h"
#include "qtc_sim_config.h"
#include "qtc_sim_module_code.h"

namespace aza::test {

inline qtc_sim::DeviceSpec device_for_module(std::string_view module) {
  const std::string_view archs = qtc_module_archs::archs_of("qtc_" + std::string(module));
  for (const qtc_sim::DeviceSpec spec :
       {qtc_sim::DeviceSpec{8, 6, 2}, qtc_sim::DeviceSpec{8, 9, 2}, qtc_sim::DeviceSpec{12, 0, 2}}) {
    if (qtc_sim::archs_load_on(archs, spec.major, spec.minor)) return spec;
  }
  return qtc_sim::DeviceSpec{};
}

// Replaces the simulated platform with that one device.
inline void use_device_for_module(std::string_view module) {
  qtc_sim::SimConfig config;
  config.devices = {device_for_module(module)};
  qtc_sim::configure(config);
}

}  // namespace aza::test
