// Device memory, page-locked host memory, copies and memset.
//
// Device memory is host memory the platform tracks, so that copies can be
// checked against live allocations (a copy outside one is "invalid argument",
// as the runtime says) and tests can count what is still allocated. New
// allocations are filled with a recognisable pattern rather than zeros: the
// GPU does not clear memory either, and code that forgets to must not pass
// here by luck.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qtc_sim_runtime.h"
#include "sim_platform.h"

using qtc_sim::Platform;
using qtc_sim::SimDevice;

namespace {

constexpr size_t ALIGNMENT = 256;
constexpr unsigned char FRESH_MEMORY = 0xCD;

void* allocate(size_t size) {
  const size_t rounded = (size + ALIGNMENT - 1) / ALIGNMENT * ALIGNMENT;
  void* p = std::aligned_alloc(ALIGNMENT, rounded);
  if (p) std::memset(p, FRESH_MEMORY, rounded);
  return p;
}

bool is_device(const void* p, size_t count) { return Platform::get().in_allocation(p, count, false); }
bool is_pinned(const void* p, size_t count) { return Platform::get().in_allocation(p, count, true); }

// Checks the pointers of a copy against its direction.
cudaError_t check_copy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  if (count == 0) return cudaSuccess;
  if (!dst || !src) return cudaErrorInvalidValue;
  switch (kind) {
    case cudaMemcpyHostToHost: return cudaSuccess;
    case cudaMemcpyHostToDevice: return is_device(dst, count) ? cudaSuccess : cudaErrorInvalidValue;
    case cudaMemcpyDeviceToHost: return is_device(src, count) ? cudaSuccess : cudaErrorInvalidValue;
    case cudaMemcpyDeviceToDevice:
      return is_device(dst, count) && is_device(src, count) ? cudaSuccess : cudaErrorInvalidValue;
    case cudaMemcpyDefault: return cudaSuccess;
  }
  return cudaErrorInvalidMemcpyDirection;
}

cudaError_t copy(const char* api, void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream,
                 bool async) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call(api, &current)) return qtc_sim::finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  if (auto e = check_copy(dst, src, count, kind)) return qtc_sim::finish(e, current);
  if (count == 0) return cudaSuccess;

  const bool from_host = kind == cudaMemcpyHostToDevice || kind == cudaMemcpyHostToHost;
  const bool to_host = kind == cudaMemcpyDeviceToHost || kind == cudaMemcpyHostToHost;
  uint64_t ticket;
  if (async && from_host && !is_pinned(src, count)) {
    // From pageable memory the runtime stages the source before returning, so
    // the caller may reuse it at once: take the bytes now.
    std::vector<unsigned char> staged(static_cast<const unsigned char*>(src),
                                      static_cast<const unsigned char*>(src) + count);
    ticket = s->push([dst, staged = std::move(staged)] { std::memcpy(dst, staged.data(), staged.size()); });
  } else {
    ticket = s->push([dst, src, count] { std::memcpy(dst, src, count); });
  }
  // A synchronous copy, or an asynchronous one into pageable memory, returns
  // only once the data has arrived.
  if (!async || (to_host && !is_pinned(dst, count))) {
    s->wait_for(ticket, qtc_sim::blocking_waits(*s->device));
    if (const int sticky = s->device->sticky.load()) {
      return qtc_sim::finish(static_cast<cudaError_t>(sticky), s->device);
    }
  }
  return cudaSuccess;
}

cudaError_t set(const char* api, void* dev_ptr, int value, size_t count, cudaStream_t stream, bool async) {
  SimDevice* current = nullptr;
  if (auto e = qtc_sim::begin_call(api, &current)) return qtc_sim::finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = qtc_sim::resolve_stream(stream, current, &s)) return qtc_sim::finish(e, current);
  if (count == 0) return cudaSuccess;
  if (!is_device(dev_ptr, count)) return qtc_sim::finish(cudaErrorInvalidValue, current);
  const uint64_t ticket = s->push([dev_ptr, value, count] { std::memset(dev_ptr, value, count); });
  if (!async) s->wait_for(ticket, qtc_sim::blocking_waits(*s->device));
  return cudaSuccess;
}

// Freeing memory waits for the device's queued work, as the runtime's frees
// do: a copy still queued must not land in released memory.
// `device` null: every device.
void drain(SimDevice* device) {
  auto& platform = Platform::get();
  const auto streams = platform.pin_streams_of(device);
  for (auto* s : streams) s->wait_for(s->submitted(), true, false);
  Platform::unpin_streams(streams);
  for (int d = 0; d < platform.device_count(); ++d) {
    auto* dev = platform.device(d);
    if (device && dev != device) continue;
    auto* null_stream = platform.null_stream(dev);
    null_stream->wait_for(null_stream->submitted(), true, false);
  }
}

}  // namespace

cudaError_t cudaMalloc(void** dev_ptr, size_t size) {
  SimDevice* device = nullptr;
  if (auto e = qtc_sim::begin_call("cudaMalloc", &device)) return qtc_sim::finish(e, device);
  if (!dev_ptr) return qtc_sim::finish(cudaErrorInvalidValue, device);
  if (size == 0) {
    *dev_ptr = nullptr;
    return cudaSuccess;
  }
  size_t used = device->memory_used.load();
  do {
    if (size > device->memory_total - used) return qtc_sim::finish(cudaErrorMemoryAllocation, device);
  } while (!device->memory_used.compare_exchange_weak(used, used + size));
  void* p = allocate(size);
  if (!p) {
    device->memory_used -= size;
    return qtc_sim::finish(cudaErrorMemoryAllocation, device);
  }
  Platform::get().add_allocation(p, {size, device->ordinal, false});
  *dev_ptr = p;
  return cudaSuccess;
}

cudaError_t cudaFree(void* dev_ptr) {
  if (auto e = qtc_sim::begin_call_on("cudaFree", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!dev_ptr) return cudaSuccess;
  Platform::Allocation a;
  if (!Platform::get().remove_allocation(dev_ptr, false, &a)) {
    return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  }
  if (auto* device = Platform::get().device(a.device)) {
    drain(device);
    device->memory_used -= a.size;
  }
  std::free(dev_ptr);
  return cudaSuccess;
}

namespace {
cudaError_t host_alloc(const char* api, void** ptr, size_t size, unsigned int flags) {
  if (auto e = qtc_sim::begin_call_on(api, nullptr)) return qtc_sim::finish(e, nullptr);
  const unsigned known = cudaHostAllocPortable | cudaHostAllocMapped | cudaHostAllocWriteCombined;
  if (!ptr || (flags & ~known) != 0) return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  if (size == 0) {
    *ptr = nullptr;
    return cudaSuccess;
  }
  void* p = allocate(size);
  if (!p) return qtc_sim::finish(cudaErrorMemoryAllocation, nullptr);
  Platform::get().add_allocation(p, {size, -1, true});
  *ptr = p;
  return cudaSuccess;
}
}  // namespace

cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags) {
  return host_alloc("cudaHostAlloc", ptr, size, flags);
}

cudaError_t cudaMallocHost(void** ptr, size_t size) {
  return host_alloc("cudaMallocHost", ptr, size, cudaHostAllocDefault);
}

cudaError_t cudaFreeHost(void* ptr) {
  if (auto e = qtc_sim::begin_call_on("cudaFreeHost", nullptr)) return qtc_sim::finish(e, nullptr);
  if (!ptr) return cudaSuccess;
  Platform::Allocation a;
  if (!Platform::get().remove_allocation(ptr, true, &a)) {
    return qtc_sim::finish(cudaErrorInvalidValue, nullptr);
  }
  drain(nullptr);
  std::free(ptr);
  return cudaSuccess;
}

cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind) {
  return copy("cudaMemcpy", dst, src, count, kind, nullptr, false);
}

cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind, cudaStream_t stream) {
  return copy("cudaMemcpyAsync", dst, src, count, kind, stream, true);
}

cudaError_t cudaMemset(void* dev_ptr, int value, size_t count) {
  return set("cudaMemset", dev_ptr, value, count, nullptr, false);
}

cudaError_t cudaMemsetAsync(void* dev_ptr, int value, size_t count, cudaStream_t stream) {
  return set("cudaMemsetAsync", dev_ptr, value, count, stream, true);
}
