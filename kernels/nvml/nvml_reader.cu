// qtc_nvml_read: power draw, enforced power limit and SM clock of one device.
//
// The NVML function table and this reader's own header share a name in two
// include directories, so both are named by their directory here.
#include <cstdint>

#include "qtc_nvml_table.h"
#include "qtc_nvml.h"
#include "qtc_cuda.h"

namespace {

// 0: not tried yet; 1: ready; -1: unavailable for the rest of the run. It
// moves once, at the first call: a machine without a usable NVML is not
// worth asking again on every statistics line.
int nvml_state = 0;
const QtcNvmlTable* nvml = nullptr;

bool nvml_ready() {
  if (nvml_state == 0) {
    const QtcNvmlTable* found = qtc_nvml_table();
    if (found != nullptr && found->nvmlInit_v2() == QTC_NVML_SUCCESS) {
      nvml = found;
      nvml_state = 1;
    } else {
      nvml = nullptr;
      nvml_state = -1;
    }
  }
  return nvml_state == 1;
}

}  // namespace

extern "C" int qtc_nvml_read(int device, uint32_t* power_mw, uint32_t* limit_mw, uint32_t* clock_mhz) {
  if (power_mw == nullptr || limit_mw == nullptr || clock_mhz == nullptr) return -1;
  if (!nvml_ready()) return -1;

  char bus_id[64] = {};
  if (cudaDeviceGetPCIBusId(bus_id, static_cast<int>(sizeof bus_id), device) != cudaSuccess) {
    // The reading is optional; its failure must not linger as the calling
    // thread's last error, which an engine checks right after its next launch.
    (void)cudaGetLastError();
    return -1;
  }
  QtcNvmlDevice handle = nullptr;
  if (nvml->nvmlDeviceGetHandleByPciBusId_v2(bus_id, &handle) != QTC_NVML_SUCCESS) return -1;

  unsigned power = 0;
  unsigned limit = 0;
  unsigned clock = 0;
  if (nvml->nvmlDeviceGetPowerUsage(handle, &power) != QTC_NVML_SUCCESS) return -1;
  // A limit or clock NVML cannot give reads as 0: the power draw alone is
  // still worth showing.
  if (nvml->nvmlDeviceGetEnforcedPowerLimit(handle, &limit) != QTC_NVML_SUCCESS) limit = 0;
  if (nvml->nvmlDeviceGetClockInfo(handle, QTC_NVML_CLOCK_SM, &clock) != QTC_NVML_SUCCESS) clock = 0;

  *power_mw = power;
  *limit_mw = limit;
  *clock_mhz = clock;
  return 0;
}
