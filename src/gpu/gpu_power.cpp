/*
 * Reads one GPU's power, power limit and clock through NVML; a non-zero status gives nullopt.
 */
#include "gpu/gpu_power.h"

#include "qtc_nvml.h"

namespace aza {

std::optional<PowerReading> read_power(int device) {
  PowerReading reading;
  if (qtc_nvml_read(device, &reading.power_mw, &reading.limit_mw, &reading.clock_mhz) != 0) return std::nullopt;
  return reading;
}

}  // namespace aza
