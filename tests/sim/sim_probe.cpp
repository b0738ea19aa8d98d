// Prints what the simulated platform looks like under the environment it was
// started with; the environment tests run it with QTC_SIM_* variables.
#include <cstdio>

#include "qtc_cuda.h"
#include "qtc_driver.h"
#include "qtc_nvml_table.h"

int main() {
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status != cudaSuccess) {
    std::printf("count failed %d %s\n", static_cast<int>(status), cudaGetErrorString(status));
    return 1;
  }
  std::printf("count %d\n", count);
  for (int d = 0; d < count; ++d) {
    cudaDeviceProp prop{};
    cudaGetDeviceProperties(&prop, d);
    std::printf("device %d %d.%d %d\n", d, prop.major, prop.minor, prop.multiProcessorCount);
  }
  std::printf("driver %s\n", qtc_driver_table() ? "yes" : "no");
  const QtcNvmlTable* nvml = qtc_nvml_table();
  std::printf("nvml %s\n", nvml ? "yes" : "no");
  if (nvml && nvml->nvmlInit_v2() == 0) {
    QtcNvmlDevice dev = nullptr;
    unsigned power = 0, limit = 0, clock = 0;
    nvml->nvmlDeviceGetHandleByPciBusId_v2("0000:01:00.0", &dev);
    nvml->nvmlDeviceGetPowerUsage(dev, &power);
    nvml->nvmlDeviceGetEnforcedPowerLimit(dev, &limit);
    nvml->nvmlDeviceGetClockInfo(dev, QTC_NVML_CLOCK_SM, &clock);
    std::printf("reading %u %u %u\n", power, limit, clock);
  }
  // Three allocations, so that injected faults show which call failed.
  std::printf("malloc");
  for (int i = 0; i < 3; ++i) {
    void* p = nullptr;
    std::printf(" %d", static_cast<int>(cudaMalloc(&p, 16)));
    cudaFree(p);
  }
  std::printf("\n");
  return 0;
}
