#include "tune/tune_key.h"

#include <cstdint>

#include <fmt/format.h>

#include "gpu/device_info.h"
#include "gpu/gpu_power.h"
#include "tune/tune_record.h"

namespace aza {

std::string format_tune_key(std::string_view gpu_name, std::string_view bus_id, double limit_watts) {
  // {:.0f} rounds the limit to whole watts, so 249.6 W and 250.4 W both give "250W" and share one
  // key.
  return fmt::format("{}|{}|{:.0f}W|{}", gpu_name, bus_id, limit_watts, PROGRAM_VERSION);
}

std::string tune_bus_id(int device) { return pci_bus_id(device).value_or(fmt::format("dev{}", device)); }

double tune_power_limit_watts(int device) {
  const auto reading = read_power(device);
  // limit_mw is in milliwatts: 250000 gives 250.0 W.
  return reading ? static_cast<double>(reading->limit_mw) / 1000.0 : 0.0;
}

std::string tune_key(int device, std::string_view gpu_name) {
  return format_tune_key(gpu_name, tune_bus_id(device), tune_power_limit_watts(device));
}

}  // namespace aza
