// The platform object: configuration, devices, handle and allocation
// registries, fault injection and the per-thread runtime state.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "sim_platform.h"

namespace qtc_sim {

Platform& Platform::get() {
  // Never destroyed: stream workers may still be parked when the process
  // exits, and no runtime call may meet a destroyed platform.
  static Platform* platform = new Platform();
  return *platform;
}

Platform::Platform() {
  auto config = config_from_environment();
  if (!config) {
    // Reported once, clearly; every runtime call then fails with
    // "initialization error" instead of running on a guessed configuration.
    std::fprintf(stderr, "error: simulated GPU configuration: %s\n", config.error().chain().c_str());
    // Kept as the answer of init_status, which begin_call and begin_call_on return before doing
    // anything else.
    init_error_ = cudaErrorInitializationError;
    config_ = SimConfig{};
    // The default configuration holds one device; clearing it leaves device_count at zero.
    config_.devices.clear();
  } else {
    config_ = std::move(*config);
  }
  rebuild_devices(config_);
}

void Platform::rebuild_devices(const SimConfig& config) {
  // Retired devices are kept, not freed: a stream or event a careless test
  // left behind still points at its device, and must not point at freed
  // memory. Their null streams, which only the platform holds, go.
  for (auto& d : devices_) {
    if (d->null_stream) {
      delete d->null_stream;  // drains first
      d->null_stream = nullptr;
    }
    retired_devices_.push_back(std::move(d));
  }
  devices_.clear();
  for (size_t i = 0; i < config.devices.size(); ++i) {
    auto d = std::make_unique<SimDevice>();
    d->ordinal = static_cast<int>(i);
    d->spec = config.devices[i];
    d->name = fmt::format("QTC Simulated GPU sm_{}{}", d->spec.major, d->spec.minor);
    d->memory_total = config.device_memory_bytes;
    devices_.push_back(std::move(d));
  }
  // One call counter per fault, zeroed so that each fault's call numbering restarts at 1 under the
  // new configuration.
  fault_calls_.assign(config.faults.size(), 0);
  // Lets take_fault return without taking the mutex when no fault is configured.
  have_faults_.store(!config.faults.empty());
}

void Platform::apply(const SimConfig& config) {
  std::lock_guard lock(mutex_);
  config_ = config;
  // Clearing init_error_ lets a valid configuration recover a platform whose environment failed to
  // parse.
  init_error_ = cudaSuccess;
  rebuild_devices(config_);
  // Constant-symbol contents and the NVML initialised flag belong to the old devices, so they are
  // dropped too.
  forget_symbol_images();
  forget_nvml_state();
}

SimConfig Platform::config() {
  std::lock_guard lock(mutex_);
  // Returns a copy, so callers keep a consistent snapshot after the mutex is released.
  return config_;
}

SimDevice* Platform::current_device() { return device(current_ordinal()); }

CUstream_st* Platform::null_stream(SimDevice* d) {
  // Created on first use; each rebuilt device has its own once flag and its own null stream.
  std::call_once(d->null_stream_once, [d] { d->null_stream = new CUstream_st(d, 0, true); });
  return d->null_stream;
}

int Platform::take_fault(const char* api) {
  if (!have_faults_.load(std::memory_order_relaxed)) return 0;
  std::lock_guard lock(mutex_);
  int code = 0;
  bool counted = false;
  // With faults cudaMalloc@2=2 and cudaMalloc@3=719, every cudaMalloc call raises both counters
  // once; the second call returns 2, the third returns 719, and the others return 0. When two
  // faults fire on the same call, the first one listed wins through the code == 0 test.
  for (size_t i = 0; i < config_.faults.size(); ++i) {
    const auto& f = config_.faults[i];
    if (f.function != api) continue;
    // Several faults may name one function: the call is counted once.
    if (!counted) {
      // Starts at the first matching fault, so every fault naming this function is counted exactly
      // once per call.
      for (size_t j = i; j < config_.faults.size(); ++j) {
        if (config_.faults[j].function == api) ++fault_calls_[j];
      }
      counted = true;
    }
    if (fault_calls_[i] == f.call && code == 0) code = f.code;
  }
  return code;
}

void Platform::add_stream(CUstream_st* s) {
  std::lock_guard lock(mutex_);
  streams_.push_back(s);
}
bool Platform::remove_stream(CUstream_st* s) {
  std::lock_guard lock(mutex_);
  auto it = std::find(streams_.begin(), streams_.end(), s);
  if (it == streams_.end()) return false;
  streams_.erase(it);
  return true;
}
bool Platform::has_stream(CUstream_st* s) {
  std::lock_guard lock(mutex_);
  return std::find(streams_.begin(), streams_.end(), s) != streams_.end();
}
// A null device pins every registered stream. The pin counts are raised under mutex_ and lowered
// by unpin_streams.
std::vector<CUstream_st*> Platform::pin_streams_of(SimDevice* d) {
  std::lock_guard lock(mutex_);
  std::vector<CUstream_st*> out;
  for (auto* s : streams_) {
    if (!d || s->device == d) {
      ++s->pins;
      out.push_back(s);
    }
  }
  return out;
}

void Platform::unpin_streams(const std::vector<CUstream_st*>& streams) {
  for (auto* s : streams) --s->pins;
}
void Platform::add_event(CUevent_st* e) {
  std::lock_guard lock(mutex_);
  events_.push_back(e);
}
bool Platform::remove_event(CUevent_st* e) {
  std::lock_guard lock(mutex_);
  auto it = std::find(events_.begin(), events_.end(), e);
  if (it == events_.end()) return false;
  events_.erase(it);
  return true;
}
bool Platform::has_event(CUevent_st* e) {
  std::lock_guard lock(mutex_);
  return std::find(events_.begin(), events_.end(), e) != events_.end();
}

void Platform::add_allocation(void* base, Allocation a) {
  std::lock_guard lock(mutex_);
  const auto key = reinterpret_cast<uintptr_t>(base);
  auto it = std::lower_bound(allocations_.begin(), allocations_.end(), key,
                             [](const auto& entry, uintptr_t k) { return entry.first < k; });
  // allocations_ stays sorted by base address, which the binary searches below rely on.
  allocations_.insert(it, {key, a});
}

bool Platform::remove_allocation(void* base, bool pinned, Allocation* out) {
  std::lock_guard lock(mutex_);
  const auto key = reinterpret_cast<uintptr_t>(base);
  auto it = std::lower_bound(allocations_.begin(), allocations_.end(), key,
                             [](const auto& entry, uintptr_t k) { return entry.first < k; });
  // Only an exact base of the same kind is removed: freeing a pinned block through the non-pinned
  // path fails and leaves it registered.
  if (it == allocations_.end() || it->first != key || it->second.pinned != pinned) return false;
  *out = it->second;
  allocations_.erase(it);
  return true;
}

bool Platform::in_allocation(const void* p, size_t count, bool pinned) {
  std::lock_guard lock(mutex_);
  const auto addr = reinterpret_cast<uintptr_t>(p);
  // Finds the last allocation whose base is at or below p.
  auto it = std::upper_bound(allocations_.begin(), allocations_.end(), addr,
                             [](uintptr_t k, const auto& entry) { return k < entry.first; });
  if (it == allocations_.begin()) return false;
  --it;
  const auto& a = it->second;
  // Bounds are checked by subtraction, so addr + count cannot wrap: with base 1000 and size 256, p
  // 1128 passes for count 128 and fails for count 129.
  return a.pinned == pinned && addr - it->first <= a.size && count <= a.size - (addr - it->first);
}

LiveCounts Platform::live_counts() {
  std::lock_guard lock(mutex_);
  LiveCounts c;
  for (const auto& [base, a] : allocations_) {
    if (a.pinned) {
      ++c.pinned_allocations;
      c.pinned_bytes += a.size;
    } else {
      ++c.device_allocations;
      c.device_bytes += a.size;
    }
  }
  c.streams = streams_.size();
  c.events = events_.size();
  // Modules are counted by count_module, outside the mutex.
  c.modules = static_cast<size_t>(modules_.load());
  return c;
}

WaitCounts Platform::wait_counts() { return {blocking_waits_.load(), polling_waits_.load()}; }
void Platform::count_wait(bool blocking) { (blocking ? blocking_waits_ : polling_waits_)++; }
void Platform::count_module(int delta) { modules_ += delta; }

// ---- per-thread state and call bookkeeping ----

int& current_ordinal() {
  // Each host thread starts on device 0 and changes only its own ordinal.
  static thread_local int ordinal = 0;
  return ordinal;
}

cudaError_t& last_error() {
  static thread_local cudaError_t error = cudaSuccess;
  return error;
}

int& executing_ordinal() {
  // Stays -1 on every thread until something sets it.
  static thread_local int ordinal = -1;
  return ordinal;
}

// These codes poison the device: finish records the first one, and begin_call_on then returns it
// for every later call.
bool is_sticky(int code) {
  switch (code) {
    case cudaErrorIllegalAddress:
    case cudaErrorLaunchTimeout:
    case cudaErrorAssert:
    case cudaErrorHardwareStackError:
    case cudaErrorIllegalInstruction:
    case cudaErrorMisalignedAddress:
    case cudaErrorInvalidAddressSpace:
    case cudaErrorInvalidPc:
    case cudaErrorLaunchFailure: return true;
    default: return false;
  }
}

bool blocking_waits(const SimDevice& device) {
  // Compares only the scheduling bits of the device flags.
  return (device.flags.load() & cudaDeviceScheduleMask) == cudaDeviceScheduleBlockingSync;
}

cudaError_t finish(cudaError_t result, SimDevice* device) {
  // cudaErrorNotReady is a status rather than a failure, so it neither becomes the last error nor
  // sticks.
  if (result != cudaSuccess && result != cudaErrorNotReady) {
    last_error() = result;
    // A sticky error belongs to a device: the one the call worked on, or
    // else the calling thread's current one.
    if (!device && is_sticky(result)) device = Platform::get().current_device();
    if (device && is_sticky(result)) {
      int none = 0;
      // Succeeds only while no sticky error is set, so the first sticky error stays.
      device->sticky.compare_exchange_strong(none, result);
    }
  }
  return result;
}

cudaError_t begin_call_on(const char* api, SimDevice* device) {
  auto& platform = Platform::get();
  // Order matters: a failed configuration comes first, then an injected fault, then the device's
  // sticky error, so a fault is counted even on a poisoned device.
  if (platform.init_status() != cudaSuccess) return platform.init_status();
  if (const int code = platform.take_fault(api)) return static_cast<cudaError_t>(code);
  if (device && device->sticky.load() != 0) return static_cast<cudaError_t>(device->sticky.load());
  return cudaSuccess;
}

cudaError_t begin_call(const char* api, SimDevice** device) {
  auto& platform = Platform::get();
  if (platform.init_status() != cudaSuccess) return platform.init_status();
  // *device is left untouched on these two early returns.
  if (platform.device_count() == 0) return cudaErrorNoDevice;
  *device = platform.current_device();
  // A null current device fails before any fault is counted.
  if (!*device) return cudaErrorInvalidDevice;
  return begin_call_on(api, *device);
}

cudaError_t resolve_stream(cudaStream_t stream, SimDevice* current, CUstream_st** out) {
  auto& platform = Platform::get();
  // The null handle stands for the current device's null stream, created on demand; any other
  // handle must still be registered.
  if (!stream) {
    *out = platform.null_stream(current);
    return cudaSuccess;
  }
  if (!platform.has_stream(stream)) return cudaErrorInvalidResourceHandle;
  *out = stream;
  return cudaSuccess;
}

// ---- public configuration interface ----

void configure(const SimConfig& config) {
  Platform::get().apply(config);
  // Only the calling thread's ordinal returns to 0; other threads keep theirs.
  current_ordinal() = 0;
}
void reset() { configure(SimConfig{}); }
SimConfig current_config() { return Platform::get().config(); }
LiveCounts live_counts() { return Platform::get().live_counts(); }
WaitCounts wait_counts() { return Platform::get().wait_counts(); }

}  // namespace qtc_sim
