// The simulated CUDA runtime: the runtime calls this program makes, with the
// documented CUDA signatures and semantics, executed on host threads.
#pragma once

#include <cstddef>

#include "qtc_sim_types.h"

// Errors and last-error state.
const char* cudaGetErrorString(cudaError_t error);
const char* cudaGetErrorName(cudaError_t error);
// Reports the current device's sticky error first, and that error is never cleared; otherwise it
// returns the last error and resets it to cudaSuccess.
cudaError_t cudaGetLastError();
// Same order as cudaGetLastError (sticky error first, then the last error), but nothing is reset.
cudaError_t cudaPeekAtLastError();

// Devices.
cudaError_t cudaGetDeviceCount(int* count);
// The ordinal becomes current even when the device holds a sticky error; the call then returns
// that sticky error.
cudaError_t cudaSetDevice(int device);
cudaError_t cudaGetDevice(int* device);
// Only one scheduling mode may sit in the low three bits, alongside cudaDeviceMapHost and
// cudaDeviceLmemResizeToMax; any other bit gives cudaErrorInvalidValue.
cudaError_t cudaSetDeviceFlags(unsigned int flags);
cudaError_t cudaGetDeviceFlags(unsigned int* flags);
cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device);
cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device);
cudaError_t cudaDeviceGetPCIBusId(char* pci_bus_id, int len, int device);
// Waits for every stream of the current device and then its null stream, and returns the device's
// sticky error if the queued work raised one.
cudaError_t cudaDeviceSynchronize();
// Clears the current device's sticky error, its flags and the last error; tracked allocations are
// kept.
cudaError_t cudaDeviceReset();

// Streams.
cudaError_t cudaStreamCreate(cudaStream_t* stream);
cudaError_t cudaStreamCreateWithFlags(cudaStream_t* stream, unsigned int flags);
cudaError_t cudaStreamDestroy(cudaStream_t stream);
cudaError_t cudaStreamSynchronize(cudaStream_t stream);
cudaError_t cudaStreamQuery(cudaStream_t stream);
cudaError_t cudaStreamWaitEvent(cudaStream_t stream, cudaEvent_t event, unsigned int flags = 0);

// Events.
cudaError_t cudaEventCreate(cudaEvent_t* event);
cudaError_t cudaEventCreateWithFlags(cudaEvent_t* event, unsigned int flags);
cudaError_t cudaEventDestroy(cudaEvent_t event);
cudaError_t cudaEventRecord(cudaEvent_t event, cudaStream_t stream = nullptr);
cudaError_t cudaEventSynchronize(cudaEvent_t event);
cudaError_t cudaEventQuery(cudaEvent_t event);
cudaError_t cudaEventElapsedTime(float* ms, cudaEvent_t start, cudaEvent_t end);

// Memory.
cudaError_t cudaMalloc(void** dev_ptr, size_t size);
// A null pointer succeeds; the device's queued work is drained before the memory is released.
cudaError_t cudaFree(void* dev_ptr);
cudaError_t cudaMallocHost(void** ptr, size_t size);
// Flags outside Portable, Mapped and WriteCombined give cudaErrorInvalidValue.
cudaError_t cudaHostAlloc(void** ptr, size_t size, unsigned int flags);
cudaError_t cudaFreeHost(void* ptr);
// A count of zero succeeds before any pointer is checked; device-side ranges must lie inside a
// live allocation of the matching kind.
cudaError_t cudaMemcpy(void* dst, const void* src, size_t count, cudaMemcpyKind kind);
// From pageable host memory the source bytes are copied before returning; into pageable host
// memory the call waits for the data, as a synchronous copy does.
cudaError_t cudaMemcpyAsync(void* dst, const void* src, size_t count, cudaMemcpyKind kind,
                            cudaStream_t stream = nullptr);
// The whole range must lie inside a device allocation unless count is zero.
cudaError_t cudaMemset(void* dev_ptr, int value, size_t count);
cudaError_t cudaMemsetAsync(void* dev_ptr, int value, size_t count, cudaStream_t stream = nullptr);

// Constant symbols. The symbol is the __constant__ variable itself; its size
// comes from its type, as the runtime knows it from the module's registration.
namespace qtc_sim {
// api is the public call's name; symbol_size is sizeof the variable's type, supplied by the
// templates below.
cudaError_t symbol_to_device(const char* api, const void* symbol, size_t symbol_size, const void* src, size_t count,
                             size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async);
cudaError_t symbol_from_device(const char* api, void* dst, const void* symbol, size_t symbol_size, size_t count,
                               size_t offset, cudaMemcpyKind kind, cudaStream_t stream, bool async);
// The kernel arrives as a plain address, the same form in which register_module_code records
// kernels.
cudaError_t function_attributes(cudaFuncAttributes* attr, const void* entry);
}  // namespace qtc_sim

// Taking the symbol as const T& lets sizeof(T) give its size, and &symbol gives the address the
// module registered; the call is synchronous on the null stream.
template <class T>
cudaError_t cudaMemcpyToSymbol(const T& symbol, const void* src, size_t count, size_t offset = 0,
                               cudaMemcpyKind kind = cudaMemcpyHostToDevice) {
  return qtc_sim::symbol_to_device("cudaMemcpyToSymbol", &symbol, sizeof(T), src, count, offset, kind, nullptr, false);
}

// Passes the caller's stream and marks the copy as asynchronous.
template <class T>
cudaError_t cudaMemcpyToSymbolAsync(const T& symbol, const void* src, size_t count, size_t offset = 0,
                                    cudaMemcpyKind kind = cudaMemcpyHostToDevice, cudaStream_t stream = nullptr) {
  return qtc_sim::symbol_to_device("cudaMemcpyToSymbolAsync", &symbol, sizeof(T), src, count, offset, kind, stream,
                                   true);
}

// The direction defaults to device-to-host; the call is synchronous on the null stream.
template <class T>
cudaError_t cudaMemcpyFromSymbol(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                 cudaMemcpyKind kind = cudaMemcpyDeviceToHost) {
  return qtc_sim::symbol_from_device("cudaMemcpyFromSymbol", dst, &symbol, sizeof(T), count, offset, kind, nullptr,
                                     false);
}

template <class T>
cudaError_t cudaMemcpyFromSymbolAsync(void* dst, const T& symbol, size_t count, size_t offset = 0,
                                      cudaMemcpyKind kind = cudaMemcpyDeviceToHost, cudaStream_t stream = nullptr) {
  return qtc_sim::symbol_from_device("cudaMemcpyFromSymbolAsync", dst, &symbol, sizeof(T), count, offset, kind, stream,
                                     true);
}

// Accepts any function-pointer type and reduces it to the const void* under which kernels are
// registered.
template <class R, class... P>
cudaError_t cudaFuncGetAttributes(cudaFuncAttributes* attr, R (*entry)(P...)) {
  return qtc_sim::function_attributes(attr, reinterpret_cast<const void*>(entry));
}
