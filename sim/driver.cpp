// The simulated driver interface: module load from a registered image,
// function lookup, launch on a runtime stream, unload.
#include <map>
#include <memory>
#include <mutex>

#include "qtc_driver.h"
#include "qtc_sim_image.h"
#include "sim_platform.h"

// Driver result codes the simulation produces (the driver's own numbers).
namespace {
constexpr QtcCuResult CU_ERROR_INVALID_VALUE = 1;
constexpr QtcCuResult CU_ERROR_NOT_INITIALIZED = 3;
constexpr QtcCuResult CU_ERROR_NO_DEVICE = 100;
constexpr QtcCuResult CU_ERROR_INVALID_DEVICE = 101;
constexpr QtcCuResult CU_ERROR_INVALID_IMAGE = 200;
constexpr QtcCuResult CU_ERROR_NO_BINARY_FOR_GPU = 209;
constexpr QtcCuResult CU_ERROR_INVALID_HANDLE = 400;
constexpr QtcCuResult CU_ERROR_NOT_FOUND = 500;
constexpr QtcCuResult CU_ERROR_LAUNCH_OUT_OF_RESOURCES = 701;
constexpr unsigned MAX_SHARED_BYTES = 48 * 1024;

// A registered image holds the compute capability it was built for and its kernels. Function
// handles point into entries, so the vector must not change after registration.
struct Image {
  int cc_major = 0;
  int cc_minor = 0;
  std::vector<qtc_sim::ImageEntry> entries;
};
}  // namespace

struct CUfunc_st {
  const qtc_sim::ImageEntry* entry;
};

struct CUmod_st {
  int device = 0;
  std::vector<std::unique_ptr<CUfunc_st>> functions;
};

namespace {

// All driver bookkeeping sits under one mutex: images by registration address, modules owning
// their function handles, and a reverse map from each live function handle to its module. That map
// is what tells a live handle from an unloaded one.
struct DriverState {
  std::mutex mutex;
  std::map<const void*, Image> images;
  std::map<CUmod_st*, std::unique_ptr<CUmod_st>> modules;
  std::map<CUfunc_st*, CUmod_st*> functions;
};

DriverState& state() {
  // Allocated and never deleted, so the state is never destroyed and stays usable from code that
  // runs during static destruction.
  static auto* s = new DriverState();
  return *s;
}

// Initialisation, injected fault and the current device's sticky error, as
// for a runtime call; runtime codes that the driver shares keep their value.
QtcCuResult check_device(qtc_sim::SimDevice* device);

// Shared prologue. An uninitialised platform fails first, then the current device is read, then
// any injected fault for this function is consumed, and only then are the device and its sticky
// error checked. The device pointer is filled before the fault check, so done() can record a
// sticky code.
QtcCuResult begin(const char* api, qtc_sim::SimDevice** device) {
  auto& platform = qtc_sim::Platform::get();
  if (platform.init_status() != cudaSuccess) return CU_ERROR_NOT_INITIALIZED;
  *device = platform.current_device();
  if (const int code = platform.take_fault(api)) return code;
  return check_device(*device);
}

QtcCuResult check_device(qtc_sim::SimDevice* device) {
  auto& platform = qtc_sim::Platform::get();
  if (platform.device_count() == 0) return CU_ERROR_NO_DEVICE;
  if (!device) return CU_ERROR_INVALID_DEVICE;
  if (const int sticky = device->sticky.load()) return sticky;
  return 0;
}

// Stores a sticky result as the device's sticky error only if none is set yet, so later calls keep
// reporting the first crash.
QtcCuResult done(QtcCuResult result, qtc_sim::SimDevice* device) {
  if (device && qtc_sim::is_sticky(result)) {
    int none = 0;
    device->sticky.compare_exchange_strong(none, result);
  }
  return result;
}

QtcCuResult module_load_data(QtcCuModule* module, const void* image) {
  qtc_sim::SimDevice* device = nullptr;
  if (auto r = begin("cuModuleLoadData", &device)) return done(r, device);
  if (!module || !image) return CU_ERROR_INVALID_VALUE;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.images.find(image);
  if (it == s.images.end()) return CU_ERROR_INVALID_IMAGE;
  const Image& img = it->second;
  // The major version must match exactly and the device's minor must be at least the image's: an
  // image built for 12.0 loads on 12.0 and 12.1 but not on 11.9 or 13.0.
  if (img.cc_major != device->spec.major || device->spec.minor < img.cc_minor) {
    return CU_ERROR_NO_BINARY_FOR_GPU;
  }
  auto owned = std::make_unique<CUmod_st>();
  owned->device = device->ordinal;
  for (const auto& entry : img.entries) {
    // Each handle points at an entry of the registered Image. That entry stays in place because
    // register_image never replaces an existing image.
    owned->functions.push_back(std::make_unique<CUfunc_st>(CUfunc_st{&entry}));
  }
  CUmod_st* raw = owned.get();
  for (const auto& f : raw->functions) s.functions[f.get()] = raw;
  s.modules[raw] = std::move(owned);
  qtc_sim::Platform::get().count_module(+1);
  *module = raw;
  return 0;
}

QtcCuResult module_get_function(QtcCuFunction* function, QtcCuModule module, const char* name) {
  qtc_sim::SimDevice* device = nullptr;
  if (auto r = begin("cuModuleGetFunction", &device)) return done(r, device);
  if (!function || !name) return CU_ERROR_INVALID_VALUE;
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.modules.find(module);
  if (it == s.modules.end()) return CU_ERROR_INVALID_HANDLE;
  // Linear search in entry order; when two entries share a name, the first one wins.
  for (const auto& f : it->second->functions) {
    if (f->entry->name == name) {
      *function = f.get();
      return 0;
    }
  }
  return CU_ERROR_NOT_FOUND;
}

QtcCuResult launch_kernel(QtcCuFunction function, unsigned gx, unsigned gy, unsigned gz, unsigned bx, unsigned by,
                          unsigned bz, unsigned shared_bytes, cudaStream_t stream, void** params, void** extra) {
  auto& platform = qtc_sim::Platform::get();
  if (platform.init_status() != cudaSuccess) return CU_ERROR_NOT_INITIALIZED;
  qtc_sim::SimDevice* device = platform.current_device();
  // This path does not use begin(). A non-sticky fault fails the call at once, but a sticky one
  // must first pass the device checks. It is then queued as a crash on the stream, so the launch
  // reports success and the error appears later.
  const int fault = platform.take_fault("cuLaunchKernel");
  if (fault != 0 && !qtc_sim::is_sticky(fault)) return fault;
  if (auto r = check_device(device)) return r;
  if (fault != 0) {
    // As on the GPU, a crashing kernel fails later, on the device.
    CUstream_st* target = nullptr;
    if (qtc_sim::resolve_stream(stream, device, &target) != cudaSuccess) return CU_ERROR_INVALID_HANDLE;
    target->push(qtc_sim::crash_task(target->device, fault));
    return 0;
  }
  const qtc_sim::ImageEntry* entry = nullptr;
  {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // Lookup through the reverse map rejects handles whose module has been unloaded.
    auto it = s.functions.find(function);
    if (it == s.functions.end()) return CU_ERROR_INVALID_HANDLE;
    // A function belongs to its module's device.
    if (it->second->device != device->ordinal) return CU_ERROR_INVALID_HANDLE;
    entry = function->entry;
  }
  CUstream_st* target = nullptr;
  if (qtc_sim::resolve_stream(stream, device, &target) != cudaSuccess) return CU_ERROR_INVALID_HANDLE;
  if (target->device != device) return CU_ERROR_INVALID_HANDLE;
  const dim3 grid(gx, gy, gz);
  const dim3 block(bx, by, bz);
  // Checks run in this order: geometry and the 48 KiB shared-memory ceiling, then the argument
  // form, then the entry's thread limit. For example, a 16x16x4 block is 1024 threads and is
  // refused as out of resources when the entry allows 256.
  if (!qtc_sim::valid_geometry(grid, block) || shared_bytes > MAX_SHARED_BYTES) return CU_ERROR_INVALID_VALUE;
  // This program never passes kernel arguments through `extra`.
  if (extra || !params) return CU_ERROR_INVALID_VALUE;
  if (static_cast<uint64_t>(bx) * by * bz > static_cast<uint64_t>(entry->max_threads_per_block)) {
    return CU_ERROR_LAUNCH_OUT_OF_RESOURCES;
  }
  target->push(entry->make_task(entry->kernel, grid, block, params));
  return 0;
}

QtcCuResult module_unload(QtcCuModule module) {
  qtc_sim::SimDevice* device = nullptr;
  if (auto r = begin("cuModuleUnload", &device)) return done(r, device);
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.modules.find(module);
  if (it == s.modules.end()) return CU_ERROR_INVALID_HANDLE;
  // Function handles leave the reverse map before the module is erased. The module's CUfunc_st
  // objects are freed together with it, and stale handles then fail lookup.
  for (const auto& f : it->second->functions) s.functions.erase(f.get());
  s.modules.erase(it);
  qtc_sim::Platform::get().count_module(-1);
  return 0;
}

// Aggregate initialisation is positional, so these four must follow QtcDriverTable's field order:
// load, get function, launch, unload.
const QtcDriverTable DRIVER_TABLE{&module_load_data, &module_get_function, &launch_kernel, &module_unload};

}  // namespace

namespace qtc_sim {

void register_image(const void* image, int cc_major, int cc_minor, std::vector<ImageEntry> entries) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  // Loaded modules point into the entries: a second registration of the same
  // image keeps the first.
  s.images.try_emplace(image, Image{cc_major, cc_minor, std::move(entries)});
}

}  // namespace qtc_sim

// When the configuration switches the simulated driver off, this returns nullptr, as the real
// loader does when libcuda cannot be opened or lacks a symbol.
const QtcDriverTable* qtc_driver_table() { return qtc_sim::Platform::get().config().driver ? &DRIVER_TABLE : nullptr; }
