// What CUDA C++ device code needs in order to compile and run as host C++.
//
// Kernels are plain functions run once per (block, thread) by the simulated
// launcher, which sets the four built-in index variables of the host thread
// that runs them. Integer intrinsics compute exactly what the device
// instructions compute, so kernel results can be compared with the host hash.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

#include "qtc_sim_types.h"

// The names below are CUDA's own (reserved in host C++): device code calls
// them by these names, so the host stand-ins must carry them.
// NOLINTBEGIN(bugprone-reserved-identifier)
#define __global__
#define __device__
#define __host__
#define __constant__
#define __forceinline__ inline __attribute__((always_inline))
#define __launch_bounds__(...)

// Built-in variables, one set per host thread. initial-exec keeps each access
// a single thread-pointer-relative load: kernels read them in inner loops.
#define QTC_SIM_TLS __attribute__((tls_model("initial-exec")))
constinit inline thread_local QTC_SIM_TLS uint3 threadIdx{0, 0, 0};
constinit inline thread_local QTC_SIM_TLS uint3 blockIdx{0, 0, 0};
constinit inline thread_local QTC_SIM_TLS dim3 blockDim{1, 1, 1};
constinit inline thread_local QTC_SIM_TLS dim3 gridDim{1, 1, 1};
inline constexpr int warpSize = 32;

namespace qtc_sim {
// Records a kernel's maximum block size for the launcher and for
// cudaFuncGetAttributes; the device compiler gets the same numbers from
// __launch_bounds__ on the kernel itself.
int register_kernel_bounds(const void* kernel, int max_threads_per_block, int min_blocks_per_sm);
}  // namespace qtc_sim

#define QTC_SIM_CONCAT_INNER(a, b) a##b
#define QTC_SIM_CONCAT(a, b) QTC_SIM_CONCAT_INNER(a, b)
// QTC_KERNEL_BOUNDS(MAX_THREADS, MIN_BLOCKS, kernel): place at namespace scope
// after the kernel whose __launch_bounds__ carry the same two numbers.
#define QTC_KERNEL_BOUNDS(max_threads, min_blocks, ...) \
  [[maybe_unused]] static const int QTC_SIM_CONCAT(qtc_sim_bounds_, __COUNTER__) = \
      ::qtc_sim::register_kernel_bounds(reinterpret_cast<const void*>(&__VA_ARGS__), max_threads, min_blocks)

// ---- atomics (device-wide, relaxed as on the GPU) ----
template <class T>
__forceinline__ T qtc_sim_atomic_fetch_add(T* address, T value) {
  return std::atomic_ref<T>(*address).fetch_add(value, std::memory_order_relaxed);
}

__forceinline__ unsigned int atomicAdd(unsigned int* address, unsigned int value) {
  return qtc_sim_atomic_fetch_add(address, value);
}
__forceinline__ int atomicAdd(int* address, int value) { return qtc_sim_atomic_fetch_add(address, value); }
__forceinline__ unsigned long long atomicAdd(unsigned long long* address, unsigned long long value) {
  return qtc_sim_atomic_fetch_add(address, value);
}
__forceinline__ unsigned int atomicSub(unsigned int* address, unsigned int value) {
  return std::atomic_ref<unsigned int>(*address).fetch_sub(value, std::memory_order_relaxed);
}
__forceinline__ int atomicSub(int* address, int value) {
  return std::atomic_ref<int>(*address).fetch_sub(value, std::memory_order_relaxed);
}
__forceinline__ unsigned int atomicExch(unsigned int* address, unsigned int value) {
  return std::atomic_ref<unsigned int>(*address).exchange(value, std::memory_order_relaxed);
}
__forceinline__ unsigned long long atomicExch(unsigned long long* address, unsigned long long value) {
  return std::atomic_ref<unsigned long long>(*address).exchange(value, std::memory_order_relaxed);
}
template <class T>
__forceinline__ T qtc_sim_atomic_cas(T* address, T compare, T value) {
  std::atomic_ref<T>(*address).compare_exchange_strong(compare, value, std::memory_order_relaxed);
  return compare;  // the old value either way
}
__forceinline__ unsigned int atomicCAS(unsigned int* address, unsigned int compare, unsigned int value) {
  return qtc_sim_atomic_cas(address, compare, value);
}
__forceinline__ unsigned long long atomicCAS(unsigned long long* address, unsigned long long compare,
                                             unsigned long long value) {
  return qtc_sim_atomic_cas(address, compare, value);
}
template <class T>
__forceinline__ T qtc_sim_atomic_max(T* address, T value) {
  std::atomic_ref<T> ref(*address);
  T old = ref.load(std::memory_order_relaxed);
  while (old < value && !ref.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
  return old;
}
template <class T>
__forceinline__ T qtc_sim_atomic_min(T* address, T value) {
  std::atomic_ref<T> ref(*address);
  T old = ref.load(std::memory_order_relaxed);
  while (value < old && !ref.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
  return old;
}
__forceinline__ unsigned int atomicMax(unsigned int* address, unsigned int value) {
  return qtc_sim_atomic_max(address, value);
}
__forceinline__ unsigned long long atomicMax(unsigned long long* address, unsigned long long value) {
  return qtc_sim_atomic_max(address, value);
}
__forceinline__ unsigned int atomicMin(unsigned int* address, unsigned int value) {
  return qtc_sim_atomic_min(address, value);
}
__forceinline__ unsigned long long atomicMin(unsigned long long* address, unsigned long long value) {
  return qtc_sim_atomic_min(address, value);
}
__forceinline__ unsigned int atomicOr(unsigned int* address, unsigned int value) {
  return std::atomic_ref<unsigned int>(*address).fetch_or(value, std::memory_order_relaxed);
}
__forceinline__ unsigned int atomicAnd(unsigned int* address, unsigned int value) {
  return std::atomic_ref<unsigned int>(*address).fetch_and(value, std::memory_order_relaxed);
}

__forceinline__ void __threadfence() { std::atomic_thread_fence(std::memory_order_seq_cst); }

// ---- integer intrinsics ----
__forceinline__ unsigned int __umulhi(unsigned int x, unsigned int y) {
  return static_cast<unsigned int>((static_cast<uint64_t>(x) * y) >> 32);
}
__forceinline__ int __mulhi(int x, int y) { return static_cast<int>((static_cast<int64_t>(x) * y) >> 32); }
__forceinline__ unsigned long long __umul64hi(unsigned long long x, unsigned long long y) {
  return static_cast<unsigned long long>((static_cast<unsigned __int128>(x) * y) >> 64);
}
__forceinline__ long long __mul64hi(long long x, long long y) {
  return static_cast<long long>((static_cast<__int128>(x) * y) >> 64);
}
// Funnel shifts: the 64-bit value hi:lo shifted, keeping 32 bits. The plain
// forms take the shift modulo 32, the "c" forms clamp it to 32.
__forceinline__ unsigned int __funnelshift_l(unsigned int lo, unsigned int hi, unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>((v << (shift & 31)) >> 32);
}
__forceinline__ unsigned int __funnelshift_lc(unsigned int lo, unsigned int hi, unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  const unsigned int s = shift < 32 ? shift : 32;
  return static_cast<unsigned int>((v << s) >> 32);
}
__forceinline__ unsigned int __funnelshift_r(unsigned int lo, unsigned int hi, unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  return static_cast<unsigned int>(v >> (shift & 31));
}
__forceinline__ unsigned int __funnelshift_rc(unsigned int lo, unsigned int hi, unsigned int shift) {
  const uint64_t v = (static_cast<uint64_t>(hi) << 32) | lo;
  const unsigned int s = shift < 32 ? shift : 32;
  return static_cast<unsigned int>(v >> s);
}
// Byte n of the result is byte (selector nibble n & 7) of the 8-byte value y:x.
__forceinline__ unsigned int __byte_perm(unsigned int x, unsigned int y, unsigned int s) {
  const uint64_t v = (static_cast<uint64_t>(y) << 32) | x;
  unsigned int r = 0;
  for (int n = 0; n < 4; ++n) {
    const unsigned int sel = (s >> (4 * n)) & 7;
    r |= static_cast<unsigned int>((v >> (8 * sel)) & 0xFF) << (8 * n);
  }
  return r;
}
__forceinline__ unsigned int __brev(unsigned int x) {
  x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
  x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
  x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
  return __builtin_bswap32(x);
}
__forceinline__ unsigned long long __brevll(unsigned long long x) {
  return (static_cast<unsigned long long>(__brev(static_cast<unsigned int>(x))) << 32) |
         __brev(static_cast<unsigned int>(x >> 32));
}
__forceinline__ int __clz(int x) { return x == 0 ? 32 : __builtin_clz(static_cast<unsigned int>(x)); }
__forceinline__ int __clzll(long long x) { return x == 0 ? 64 : __builtin_clzll(static_cast<unsigned long long>(x)); }
__forceinline__ int __popc(unsigned int x) { return __builtin_popcount(x); }
__forceinline__ int __popcll(unsigned long long x) { return __builtin_popcountll(x); }
__forceinline__ int __ffs(int x) { return __builtin_ffs(x); }
__forceinline__ int __ffsll(long long x) { return __builtin_ffsll(x); }
template <class T>
__forceinline__ T __ldg(const T* p) {
  return *p;
}
// NOLINTEND(bugprone-reserved-identifier)
