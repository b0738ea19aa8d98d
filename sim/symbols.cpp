// Constant symbols and kernel attributes.
//
// On the host a __constant__ variable is one ordinary global, but on a GPU
// every device holds its own copy, and two GPUs mining different jobs write
// different values into the same symbol. So the platform keeps one image of
// every written symbol per device, and before a device's kernels run it copies
// that device's images into the globals ("binding" the device). Kernels of the
// bound device may run concurrently (several streams); a launch of another
// device waits until they have finished, then rebinds. Devices thus take turns
// on the host's cores, which costs nothing in throughput: one launch already
// spreads its blocks over every core. Waiting launches of another device block
// new launches of the bound one, so no device starves.
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "qtc_sim_module_code.h"
#include "qtc_sim_runtime.h"
#include "sim_platform.h"

namespace qtc_sim {
namespace {

struct Symbol {
  size_t size = 0;
  std::vector<unsigned char> pristine;                 // the value the program was built with
  std::vector<std::vector<unsigned char>> per_device;  // empty: never written on that device
};

struct SymbolTable {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<const void*, Symbol> symbols;
  int bound = -1;          // device whose images are in the globals
  int running = 0;         // launches of the bound device in progress
  int switch_waiters = 0;  // launches waiting for another device to be bound

  Symbol& symbol(const void* address, size_t size) {
    auto [it, added] = symbols.try_emplace(address);
    if (added) {
      // Nothing but this table ever writes a symbol, so on first sight the
      // global still holds its initial value.
      it->second.size = size;
      const auto* bytes = static_cast<const unsigned char*>(address);
      it->second.pristine.assign(bytes, bytes + size);
    }
    return it->second;
  }

  std::vector<unsigned char>& image(Symbol& s, int ordinal) {
    if (s.per_device.size() <= static_cast<size_t>(ordinal)) s.per_device.resize(ordinal + 1);
    auto& img = s.per_device[ordinal];
    if (img.empty()) img = s.pristine;
    return img;
  }

  void bind(int ordinal) {
    for (auto& [address, s] : symbols) {
      const bool written = s.per_device.size() > static_cast<size_t>(ordinal) && !s.per_device[ordinal].empty();
      const auto& bytes = written ? s.per_device[ordinal] : s.pristine;
      std::memcpy(const_cast<void*>(address), bytes.data(), s.size);
    }
    bound = ordinal;
  }
};

SymbolTable& table() {
  static SymbolTable* t = new SymbolTable();
  return *t;
}

struct Bounds {
  int max_threads;
  int min_blocks;
};

std::mutex& bounds_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::map<const void*, Bounds>& bounds_map() {
  static auto* m = new std::map<const void*, Bounds>();
  return *m;
}

}  // namespace

void bind_symbols_for_launch(int ordinal) {
  auto& t = table();
  std::unique_lock lock(t.mutex);
  bool counted = false;
  while (true) {
    if (t.bound == ordinal) {
      if (counted) {
        --t.switch_waiters;
        counted = false;
      }
      if (t.switch_waiters == 0) break;
    } else {
      if (!counted) {
        ++t.switch_waiters;
        counted = true;
      }
      if (t.running == 0) {
        --t.switch_waiters;
        t.bind(ordinal);
        t.changed.notify_all();
        break;
      }
    }
    t.changed.wait(lock);
  }
  ++t.running;
}

void release_symbols_after_launch() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  if (--t.running == 0) t.changed.notify_all();
}

void forget_symbol_images() {
  auto& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [address, s] : t.symbols) {
    s.per_device.clear();
    std::memcpy(const_cast<void*>(address), s.pristine.data(), s.size);
  }
  t.bound = -1;
}

int register_kernel_bounds(const void* kernel, int max_threads_per_block, int min_blocks_per_sm) {
  std::lock_guard lock(bounds_mutex());
  bounds_map()[kernel] = Bounds{max_threads_per_block, min_blocks_per_sm};
  return max_threads_per_block;
}

// The largest block a kernel may be launched with: its launch bound, or the
// device limit when it declares none.
int kernel_max_threads(const void* kernel) {
  std::lock_guard lock(bounds_mutex());
  auto it = bounds_map().find(kernel);
  return it == bounds_map().end() ? 1024 : it->second.max_threads;
}

cudaError_t function_attributes(cudaFuncAttributes* attr, const void* entry) {
  SimDevice* device = nullptr;
  if (auto e = begin_call("cudaFuncGetAttributes", &device)) return finish(e, device);
  if (!attr) return finish(cudaErrorInvalidValue, device);
  if (!entry) return finish(cudaErrorInvalidDeviceFunction, device);
  std::memset(attr, 0, sizeof *attr);
  attr->maxThreadsPerBlock = kernel_max_threads(entry);
  attr->numRegs = 32;
  attr->ptxVersion = device->spec.major * 10 + device->spec.minor;
  attr->binaryVersion = attr->ptxVersion;
  return cudaSuccess;
}

cudaError_t symbol_to_device(const char* api, const void* symbol, size_t symbol_size, const void* src, size_t count,
                             size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async) {
  SimDevice* current = nullptr;
  if (auto e = begin_call(api, &current)) return finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = resolve_stream(stream, current, &s)) return finish(e, current);
  if (kind != cudaMemcpyHostToDevice && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
    return finish(cudaErrorInvalidMemcpyDirection, current);
  }
  if (!symbol) return finish(cudaErrorInvalidSymbol, current);
  if (!code_loads_on(symbol, current->spec.major, current->spec.minor)) {
    return finish(cudaErrorNoKernelImageForDevice, current);
  }
  if (offset > symbol_size || count > symbol_size - offset) return finish(cudaErrorInvalidValue, current);
  if (count == 0) return cudaSuccess;
  if (!src) return finish(cudaErrorInvalidValue, current);
  if (kind == cudaMemcpyDeviceToDevice && !Platform::get().in_allocation(src, count, false)) {
    return finish(cudaErrorInvalidValue, current);
  }
  {
    std::lock_guard lock(table().mutex);
    table().symbol(symbol, symbol_size);
  }
  // From device memory the bytes are read when the stream gets there; from
  // host memory they are taken now (the runtime stages pageable sources).
  std::vector<unsigned char> staged;
  if (kind != cudaMemcpyDeviceToDevice) {
    staged.assign(static_cast<const unsigned char*>(src), static_cast<const unsigned char*>(src) + count);
  }
  const int ordinal = s->device->ordinal;
  const uint64_t ticket = s->push([symbol, symbol_size, src, count, offset, ordinal, staged = std::move(staged)] {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    const void* from = staged.empty() ? src : staged.data();
    auto& img = t.image(t.symbol(symbol, symbol_size), ordinal);
    std::memcpy(img.data() + offset, from, count);
    if (t.bound == ordinal) {
      std::memcpy(static_cast<unsigned char*>(const_cast<void*>(symbol)) + offset, from, count);
    }
  });
  if (!async) s->wait_for(ticket, blocking_waits(*s->device));
  return cudaSuccess;
}

cudaError_t symbol_from_device(const char* api, void* dst, const void* symbol, size_t symbol_size, size_t count,
                               size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async) {
  SimDevice* current = nullptr;
  if (auto e = begin_call(api, &current)) return finish(e, current);
  CUstream_st* s = nullptr;
  if (auto e = resolve_stream(stream, current, &s)) return finish(e, current);
  if (kind != cudaMemcpyDeviceToHost && kind != cudaMemcpyDeviceToDevice && kind != cudaMemcpyDefault) {
    return finish(cudaErrorInvalidMemcpyDirection, current);
  }
  if (!symbol) return finish(cudaErrorInvalidSymbol, current);
  if (!code_loads_on(symbol, current->spec.major, current->spec.minor)) {
    return finish(cudaErrorNoKernelImageForDevice, current);
  }
  if (offset > symbol_size || count > symbol_size - offset) return finish(cudaErrorInvalidValue, current);
  if (count == 0) return cudaSuccess;
  if (!dst) return finish(cudaErrorInvalidValue, current);
  if (kind == cudaMemcpyDeviceToDevice && !Platform::get().in_allocation(dst, count, false)) {
    return finish(cudaErrorInvalidValue, current);
  }
  const int ordinal = s->device->ordinal;
  const uint64_t ticket = s->push([dst, symbol, symbol_size, count, offset, ordinal] {
    auto& t = table();
    std::lock_guard lock(t.mutex);
    auto& sym = t.symbol(symbol, symbol_size);
    const bool written = sym.per_device.size() > static_cast<size_t>(ordinal) && !sym.per_device[ordinal].empty();
    const auto& bytes = written ? sym.per_device[ordinal] : sym.pristine;
    std::memcpy(dst, bytes.data() + offset, count);
  });
  // Into pageable host memory the call returns once the data has arrived.
  const bool to_pageable = kind != cudaMemcpyDeviceToDevice && !Platform::get().in_allocation(dst, count, true);
  if (!async || to_pageable) s->wait_for(ticket, blocking_waits(*s->device));
  return cudaSuccess;
}

}  // namespace qtc_sim
