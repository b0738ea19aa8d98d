// The cuda build's function tables: the real driver and NVML libraries,
// opened at run time so that the program still starts where they are absent.
#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "qtc_driver.h"
#include "qtc_nvml_table.h"

namespace {

// Looks up one symbol and stores it cast to the function-pointer type. The stored pointer is null
// when the symbol is missing, and the result says whether it was found, so callers can chain
// lookups with && and stop at the first gap.
template <class Fn>
bool resolve(void* library, const char* name, Fn* out) {
  void* address = dlsym(library, name);
  *out = reinterpret_cast<Fn>(address);
  return address != nullptr;
}

// One mutex serialises both loaders; as a function-local static it is constructed on first use
// rather than during static initialisation.
std::mutex& loader_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::atomic<uint64_t> nvml_requests{0};

}  // namespace

const QtcDriverTable* qtc_driver_table() {
  std::lock_guard lock(loader_mutex());
  static QtcDriverTable table;
  void* library = dlopen("libcuda.so.1", RTLD_NOW | RTLD_GLOBAL);
  if (!library) return nullptr;
  // Symbols are resolved into a local copy, and the static table is overwritten only once all four
  // are present, so a failed call returns nullptr and leaves the table as it was.
  QtcDriverTable found{};
  const bool complete = resolve(library, "cuModuleLoadData", &found.cuModuleLoadData) &&
                        resolve(library, "cuModuleGetFunction", &found.cuModuleGetFunction) &&
                        resolve(library, "cuLaunchKernel", &found.cuLaunchKernel) &&
                        resolve(library, "cuModuleUnload", &found.cuModuleUnload);
  if (!complete) return nullptr;
  table = found;
  return &table;
}

const QtcNvmlTable* qtc_nvml_table() {
  // Counted before the lock is taken, so every call is counted, including ones that return
  // nullptr.
  ++nvml_requests;
  std::lock_guard lock(loader_mutex());
  static QtcNvmlTable table;
  void* library = dlopen("libnvidia-ml.so.1", RTLD_NOW);
  if (!library) return nullptr;
  QtcNvmlTable found{};
  const bool complete = resolve(library, "nvmlInit_v2", &found.nvmlInit_v2) &&
                        resolve(library, "nvmlDeviceGetHandleByPciBusId_v2", &found.nvmlDeviceGetHandleByPciBusId_v2) &&
                        resolve(library, "nvmlDeviceGetPowerUsage", &found.nvmlDeviceGetPowerUsage) &&
                        resolve(library, "nvmlDeviceGetEnforcedPowerLimit", &found.nvmlDeviceGetEnforcedPowerLimit) &&
                        resolve(library, "nvmlDeviceGetClockInfo", &found.nvmlDeviceGetClockInfo);
  if (!complete) return nullptr;
  table = found;
  return &table;
}

uint64_t qtc_nvml_table_requests() { return nvml_requests.load(); }
