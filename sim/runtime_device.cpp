// Device enumeration, selection, flags, properties and the last-error calls.
#include <cstdio>
#include <cstring>

#include "qtc_sim_runtime.h"
#include "sim_platform.h"

using qtc_sim::Platform;
using qtc_sim::SimDevice;

namespace {

// Shared by cudaGetDeviceProperties and cudaDeviceGetAttribute, so both report the same limits.
constexpr int MAX_THREADS_PER_BLOCK = 1024;
constexpr int MAX_BLOCK_DIM_Z = 64;
// 2^31 − 1, the largest int.
constexpr int MAX_GRID_DIM_X = 2147483647;
constexpr int MAX_GRID_DIM_YZ = 65535;

// A device argument: the device, or the runtime's error for the ordinal.
cudaError_t device_arg(const char* api, int ordinal, SimDevice** out) {
  // Checks run in a fixed order: initialisation status, then any injected fault for this api, then
  // no devices at all, then the ordinal itself.
  auto& platform = Platform::get();
  // The initialisation status is returned as it is; callers pass it on to finish along with the
  // other errors.
  if (platform.init_status() != cudaSuccess) return platform.init_status();
  if (const int code = platform.take_fault(api)) return static_cast<cudaError_t>(code);
  // With no devices the error is cudaErrorNoDevice even for ordinal 0.
  if (platform.device_count() == 0) return cudaErrorNoDevice;
  *out = platform.device(ordinal);
  // With two devices, ordinal 2 gives a null device and cudaErrorInvalidDevice.
  return *out ? cudaSuccess : cudaErrorInvalidDevice;
}

// PCI location of a simulated device: one bus per device, from bus 1.
int pci_bus(const SimDevice& d) { return d.ordinal + 1; }

}  // namespace

cudaError_t cudaGetLastError() {
  // A sticky error cannot be cleared: it is reported again and again.
  if (auto* device = Platform::get().current_device()) {
    // The sticky value is only read, never reset, so every later call returns it again.
    if (const int sticky = device->sticky.load()) return static_cast<cudaError_t>(sticky);
  }
  // The error is read first and then reset, so a second call returns cudaSuccess.
  const cudaError_t error = qtc_sim::last_error();
  qtc_sim::last_error() = cudaSuccess;
  return error;
}

cudaError_t cudaPeekAtLastError() {
  if (auto* device = Platform::get().current_device()) {
    if (const int sticky = device->sticky.load()) return static_cast<cudaError_t>(sticky);
  }
  return qtc_sim::last_error();
}

cudaError_t cudaGetDeviceCount(int* count) {
  auto& platform = Platform::get();
  // A null count is rejected before the initialisation status is even consulted.
  if (!count) return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  *count = 0;
  // Count was already set to zero, so on every failure below the caller sees no devices.
  if (platform.init_status() != cudaSuccess) return qtc_sim::finish(platform.init_status(), nullptr);
  if (const int code = platform.take_fault("cudaGetDeviceCount")) {
    return qtc_sim::finish(static_cast<cudaError_t>(code), nullptr);
  }
  if (platform.device_count() == 0) return qtc_sim::finish(cudaErrorNoDevice, nullptr);
  *count = platform.device_count();
  return cudaSuccess;
}

cudaError_t cudaSetDevice(int ordinal) {
  SimDevice* device = nullptr;
  if (auto e = device_arg("cudaSetDevice", ordinal, &device)) return qtc_sim::finish(e, nullptr);
  // The ordinal becomes current before the sticky check, so the device stays selected even when
  // the call fails.
  qtc_sim::current_ordinal() = ordinal;
  if (const int sticky = device->sticky.load()) {
    return qtc_sim::finish(static_cast<cudaError_t>(sticky), device);
  }
  return cudaSuccess;
}

cudaError_t cudaGetDevice(int* ordinal) {
  // Unlike cudaGetDeviceFlags, the output pointer is checked before begin_call.
  if (!ordinal) return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call("cudaGetDevice", &device)) return qtc_sim::finish(e, device);
  *ordinal = device->ordinal;
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call("cudaSetDeviceFlags", &device)) return qtc_sim::finish(e, device);
  // For 0x0C (BlockingSync | MapHost) the schedule is 4, an accepted mode, and no unknown bits
  // remain, so the flags are stored.
  const unsigned schedule = flags & cudaDeviceScheduleMask;
  const unsigned known = cudaDeviceScheduleMask | cudaDeviceMapHost | cudaDeviceLmemResizeToMax;
  const bool schedule_ok = schedule == cudaDeviceScheduleAuto || schedule == cudaDeviceScheduleSpin ||
                           schedule == cudaDeviceScheduleYield || schedule == cudaDeviceScheduleBlockingSync;
  // 0x03 fails on its schedule value, and 0x20 fails as an unknown bit.
  if (!schedule_ok || (flags & ~known) != 0) return qtc_sim::finish(cudaErrorInvalidValue, device);
  device->flags.store(flags);
  return cudaSuccess;
}

cudaError_t cudaGetDeviceFlags(unsigned int* flags) {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call("cudaGetDeviceFlags", &device)) return qtc_sim::finish(e, device);
  // The null check comes after begin_call, so a begin_call failure takes precedence.
  if (!flags) return qtc_sim::finish(cudaErrorInvalidValue, device);
  *flags = device->flags.load();
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int ordinal) {
  SimDevice* d = nullptr;
  if (auto e = device_arg("cudaGetDeviceProperties", ordinal, &d)) return qtc_sim::finish(e, nullptr);
  if (!prop) return qtc_sim::finish(cudaErrorInvalidValue, d);
  // Zeroing first leaves every field not set below at 0.
  std::memset(prop, 0, sizeof *prop);
  std::snprintf(prop->name, sizeof prop->name, "%s", d->name.c_str());
  prop->totalGlobalMem = d->memory_total;
  // These fixed values match what cudaDeviceGetAttribute returns for the same limits.
  prop->sharedMemPerBlock = 48 * 1024;
  prop->regsPerBlock = 65536;
  prop->warpSize = 32;
  prop->maxThreadsPerBlock = MAX_THREADS_PER_BLOCK;
  prop->maxThreadsDim[0] = MAX_THREADS_PER_BLOCK;
  prop->maxThreadsDim[1] = MAX_THREADS_PER_BLOCK;
  prop->maxThreadsDim[2] = MAX_BLOCK_DIM_Z;
  prop->maxGridSize[0] = MAX_GRID_DIM_X;
  prop->maxGridSize[1] = MAX_GRID_DIM_YZ;
  prop->maxGridSize[2] = MAX_GRID_DIM_YZ;
  prop->totalConstMem = 64 * 1024;
  prop->major = d->spec.major;
  prop->minor = d->spec.minor;
  prop->multiProcessorCount = d->spec.sms;
  prop->pciBusID = pci_bus(*d);
  prop->pciDeviceID = 0;
  prop->pciDomainID = 0;
  prop->maxThreadsPerMultiProcessor = 1536;
  return cudaSuccess;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int ordinal) {
  SimDevice* d = nullptr;
  if (auto e = device_arg("cudaDeviceGetAttribute", ordinal, &d)) return qtc_sim::finish(e, nullptr);
  if (!value) return qtc_sim::finish(cudaErrorInvalidValue, d);
  switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock:
    case cudaDevAttrMaxBlockDimX:
    // Block X and Y extents share the per-block thread limit.
    case cudaDevAttrMaxBlockDimY: *value = MAX_THREADS_PER_BLOCK; break;
    case cudaDevAttrMaxBlockDimZ: *value = MAX_BLOCK_DIM_Z; break;
    case cudaDevAttrMaxGridDimX: *value = MAX_GRID_DIM_X; break;
    case cudaDevAttrMaxGridDimY:
    case cudaDevAttrMaxGridDimZ: *value = MAX_GRID_DIM_YZ; break;
    case cudaDevAttrMaxSharedMemoryPerBlock: *value = 48 * 1024; break;
    case cudaDevAttrTotalConstantMemory: *value = 64 * 1024; break;
    case cudaDevAttrWarpSize: *value = 32; break;
    case cudaDevAttrMaxRegistersPerBlock: *value = 65536; break;
    // Reported only here; the simulated cudaDeviceProp declares no clock field.
    case cudaDevAttrClockRate: *value = 1800000; break;
    case cudaDevAttrMultiProcessorCount: *value = d->spec.sms; break;
    case cudaDevAttrPciBusId: *value = pci_bus(*d); break;
    case cudaDevAttrPciDeviceId: *value = 0; break;
    case cudaDevAttrMaxThreadsPerMultiProcessor: *value = 1536; break;
    case cudaDevAttrPciDomainId: *value = 0; break;
    case cudaDevAttrComputeCapabilityMajor: *value = d->spec.major; break;
    case cudaDevAttrComputeCapabilityMinor: *value = d->spec.minor; break;
    // Reached by any value cast into cudaDeviceAttr that is not listed above.
    default: return qtc_sim::finish(cudaErrorInvalidValue, d);
  }
  return cudaSuccess;
}

cudaError_t cudaDeviceGetPCIBusId(char* pci_bus_id, int len, int ordinal) {
  SimDevice* d = nullptr;
  if (auto e = device_arg("cudaDeviceGetPCIBusId", ordinal, &d)) return qtc_sim::finish(e, nullptr);
  // snprintf writes at most len − 1 characters, so the 12-character id needs len of at least 13 to
  // arrive whole.
  if (!pci_bus_id || len <= 0) return qtc_sim::finish(cudaErrorInvalidValue, d);
  std::snprintf(pci_bus_id, static_cast<size_t>(len), "%04x:%02x:%02x.0", 0, pci_bus(*d), 0);
  return cudaSuccess;
}

cudaError_t cudaDeviceSynchronize() {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call("cudaDeviceSynchronize", &device)) return qtc_sim::finish(e, device);
  // The device's streams stay pinned while they are waited on; each wait covers only the work
  // submitted before this point.
  const auto streams = Platform::get().pin_streams_of(device);
  for (auto* s : streams) s->wait_for(s->submitted(), qtc_sim::blocking_waits(*device));
  Platform::unpin_streams(streams);
  auto* null_stream = Platform::get().null_stream(device);
  // The null stream is drained after the other streams.
  null_stream->wait_for(null_stream->submitted(), qtc_sim::blocking_waits(*device));
  // The sticky error is read after the waits, so a failure raised by queued work is reported here.
  if (const int sticky = device->sticky.load()) return qtc_sim::finish(static_cast<cudaError_t>(sticky), device);
  return cudaSuccess;
}

cudaError_t cudaDeviceReset() {
  auto& platform = Platform::get();
  // The initialisation status is returned as it is, without going through finish.
  if (platform.init_status() != cudaSuccess) return platform.init_status();
  if (const int code = platform.take_fault("cudaDeviceReset")) {
    return qtc_sim::finish(static_cast<cudaError_t>(code), nullptr);
  }
  SimDevice* device = platform.current_device();
  // With no current device the error is cudaErrorInvalidDevice if any devices exist, or
  // cudaErrorNoDevice otherwise.
  if (!device) return qtc_sim::finish(platform.device_count() ? cudaErrorInvalidDevice : cudaErrorNoDevice, nullptr);
  // Clears what a reset clears that this platform models: the sticky error
  // and the device flags. Allocations stay tracked so that leaks still show.
  device->sticky.store(0);
  device->flags.store(0);
  // The last error is also cleared, so cudaGetLastError returns cudaSuccess right after a
  // successful reset.
  qtc_sim::last_error() = cudaSuccess;
  return cudaSuccess;
}
