// Live power and clock of one GPU, for the statistics line and the tune key.
#pragma once

#include <cstdint>
#include <optional>

namespace aza {

// One NVML reading of a GPU.
struct PowerReading {
  uint32_t power_mw = 0;
  uint32_t limit_mw = 0;  // read, not shown
  uint32_t clock_mhz = 0;
};

// The device's reading, or nullopt when NVML cannot give one (no library,
// no handle for the device, a failed read).
std::optional<PowerReading> read_power(int device);

}  // namespace aza
