// Configuration of the simulated platform, from the environment or from C++.
//
// The real binary is driven by tests through environment variables, so every
// variable is parsed strictly: a malformed value is an error, never a silent
// default.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qtc_sim_parsed.h"

namespace qtc_sim {

struct DeviceSpec {
  int major = 8;
  int minor = 6;
  int sms = 2;
  bool operator==(const DeviceSpec&) const = default;
};

// The Nth call (from 1) of `function` fails with `code`.
struct FaultSpec {
  std::string function;
  uint64_t call = 1;
  int code = 0;
  bool operator==(const FaultSpec&) const = default;
};

struct NvmlReading {
  unsigned power_mw = 120000;
  unsigned limit_mw = 200000;
  unsigned clock_mhz = 1800;
  bool operator==(const NvmlReading&) const = default;
};

struct SimConfig {
  std::vector<DeviceSpec> devices{DeviceSpec{}};
  bool driver = true;
  bool nvml = true;
  NvmlReading nvml_reading;
  std::vector<FaultSpec> faults;
  // Simulated global memory of each device.
  size_t device_memory_bytes = size_t{4} << 30;
};

inline constexpr const char* ENV_DEVICES = "QTC_SIM_DEVICES";
inline constexpr const char* ENV_DRIVER = "QTC_SIM_DRIVER";
inline constexpr const char* ENV_NVML = "QTC_SIM_NVML";
inline constexpr const char* ENV_NVML_READING = "QTC_SIM_NVML_READING";
inline constexpr const char* ENV_FAULTS = "QTC_SIM_FAULTS";

// "8.6:2,8.9:2"; an empty text means no device.
Parsed<std::vector<DeviceSpec>> parse_devices(std::string_view text);
// "cudaMalloc@2=2,cuLaunchKernel@1=719"; an empty text means no fault.
Parsed<std::vector<FaultSpec>> parse_faults(std::string_view text);
// "POWER_MW,LIMIT_MW,CLOCK_MHZ".
Parsed<NvmlReading> parse_nvml_reading(std::string_view text);
// "0" or "1".
Parsed<bool> parse_switch(std::string_view text);

// Reads every QTC_SIM_* variable; unset ones keep their defaults.
using EnvLookup = std::optional<std::string> (*)(const char* name);
Parsed<SimConfig> config_from(EnvLookup lookup);
Parsed<SimConfig> config_from_environment();

// Replaces the platform's configuration: devices, driver and NVML presence,
// faults (their call counters restart), and forgets per-device state (flags,
// sticky errors, constant-symbol contents). Meant for tests, between runs:
// every stream, event and allocation should have been released first.
void configure(const SimConfig& config);
// Back to the built-in default (one 8.6 device with 2 SMs, no fault),
// whatever the environment says.
void reset();
// The configuration in force (loading it from the environment on first use).
SimConfig current_config();

// Live objects, so that tests can prove an engine released everything.
struct LiveCounts {
  size_t device_allocations = 0;
  size_t device_bytes = 0;
  size_t pinned_allocations = 0;
  size_t pinned_bytes = 0;
  size_t streams = 0;
  size_t events = 0;
  size_t modules = 0;
  bool operator==(const LiveCounts&) const = default;
};
LiveCounts live_counts();

}  // namespace qtc_sim
