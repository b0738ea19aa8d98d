// The simulated NVML subset: every device reports the configured reading.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "qtc_nvml_table.h"
#include "sim_platform.h"

namespace {

// Counts every call of qtc_nvml_table, including those that return null.
std::atomic<uint64_t> table_requests{0};
// Set by init_v2 and cleared by forget_nvml_state; while it is false, every reading and the PCI
// lookup fail with the uninitialised error.
std::atomic<bool> initialised{false};

// Handles encode the device ordinal; 0 is never a valid handle.
QtcNvmlDevice handle_of(int ordinal) {
  // The handle is never dereferenced: it only carries the ordinal back.
  return reinterpret_cast<QtcNvmlDevice>(static_cast<uintptr_t>(ordinal) + 1);  // NOLINT(performance-no-int-to-ptr)
}

bool device_of(QtcNvmlDevice handle, int* ordinal) {
  const auto raw = reinterpret_cast<uintptr_t>(handle);
  // Only handles 1 to device_count are accepted: with two devices, handles 1 and 2 give ordinals 0
  // and 1, and 3 is rejected.
  if (raw == 0 || raw > static_cast<uintptr_t>(qtc_sim::Platform::get().device_count())) return false;
  *ordinal = static_cast<int>(raw - 1);
  return true;
}

// Fault, initialisation and handle checks common to the device readings.
QtcNvmlReturn begin_reading(const char* api, QtcNvmlDevice device, const void* out) {
  // The fault check comes first, so an injected fault is counted and returned even before
  // initialisation or with a bad argument.
  if (const int code = qtc_sim::Platform::get().take_fault(api)) return code;
  if (!initialised.load()) return QTC_NVML_ERROR_UNINITIALIZED;
  int ordinal = 0;
  if (!out || !device_of(device, &ordinal)) return QTC_NVML_ERROR_INVALID_ARGUMENT;
  return QTC_NVML_SUCCESS;
}

QtcNvmlReturn init_v2() {
  if (const int code = qtc_sim::Platform::get().take_fault("nvmlInit_v2")) return code;
  initialised.store(true);
  return QTC_NVML_SUCCESS;
}

QtcNvmlReturn handle_by_pci_bus_id(const char* pci_bus_id, QtcNvmlDevice* device) {
  auto& platform = qtc_sim::Platform::get();
  if (const int code = platform.take_fault("nvmlDeviceGetHandleByPciBusId_v2")) return code;
  if (!initialised.load()) return QTC_NVML_ERROR_UNINITIALIZED;
  if (!pci_bus_id || !device) return QTC_NVML_ERROR_INVALID_ARGUMENT;
  for (int i = 0; i < platform.device_count(); ++i) {
    char id[32];
    // Ordinal i answers to bus number i + 1, so ordinal 0 is 0000:01:00.0; the comparison ignores
    // case.
    std::snprintf(id, sizeof id, "%04x:%02x:%02x.0", 0, i + 1, 0);
    if (strcasecmp(id, pci_bus_id) == 0) {
      *device = handle_of(i);
      return QTC_NVML_SUCCESS;
    }
  }
  return QTC_NVML_ERROR_NOT_FOUND;
}

QtcNvmlReturn power_usage(QtcNvmlDevice device, unsigned* milliwatts) {
  if (auto r = begin_reading("nvmlDeviceGetPowerUsage", device, milliwatts)) return r;
  *milliwatts = qtc_sim::Platform::get().config().nvml_reading.power_mw;
  return QTC_NVML_SUCCESS;
}

QtcNvmlReturn enforced_power_limit(QtcNvmlDevice device, unsigned* milliwatts) {
  if (auto r = begin_reading("nvmlDeviceGetEnforcedPowerLimit", device, milliwatts)) return r;
  *milliwatts = qtc_sim::Platform::get().config().nvml_reading.limit_mw;
  return QTC_NVML_SUCCESS;
}

QtcNvmlReturn clock_info(QtcNvmlDevice device, int clock_type, unsigned* mhz) {
  if (auto r = begin_reading("nvmlDeviceGetClockInfo", device, mhz)) return r;
  // Graphics, SM, memory and video clocks are types 0 to 3; only SM is modelled.
  if (clock_type < 0 || clock_type > 3) return QTC_NVML_ERROR_INVALID_ARGUMENT;
  *mhz = qtc_sim::Platform::get().config().nvml_reading.clock_mhz;
  return QTC_NVML_SUCCESS;
}

// Positional initialisation: the functions must follow the order of the table's members.
const QtcNvmlTable NVML_TABLE{&init_v2, &handle_by_pci_bus_id, &power_usage, &enforced_power_limit, &clock_info};

}  // namespace

namespace qtc_sim {
// Called from Platform::apply, so nvmlInit_v2 must be called again after a reconfiguration.
void forget_nvml_state() { initialised.store(false); }
}  // namespace qtc_sim

const QtcNvmlTable* qtc_nvml_table() {
  ++table_requests;
  // A configuration with NVML switched off hides the table; the request is counted either way.
  return qtc_sim::Platform::get().config().nvml ? &NVML_TABLE : nullptr;
}

uint64_t qtc_nvml_table_requests() { return table_requests.load(); }
