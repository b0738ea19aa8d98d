// The key of a GPU in the tune cache.
//
// Model, PCI slot, enforced power limit and program version: a tuning is
// only reused for the same card in the same slot under the same limit and
// the same kernels, since each of these changes what is fastest.
#pragma once

#include <string>
#include <string_view>

namespace aza {

// "{name}|{bus id}|{watts:.0}W|{version}".
std::string format_tune_key(std::string_view gpu_name, std::string_view bus_id, double limit_watts);

// The key of CUDA device `device` named `gpu_name` (its description, or
// "GPU{n}"). The bus id falls back to "dev{n}" and the power limit to 0 W
// when they cannot be read.
std::string tune_key(int device, std::string_view gpu_name);

// The PCI bus id text of the device, or "dev{n}".
std::string tune_bus_id(int device);

// The enforced power limit in watts, 0 when NVML cannot tell.
double tune_power_limit_watts(int device);

}  // namespace aza
