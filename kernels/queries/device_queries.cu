// Device queries of the engine layer: one set for the whole program, shared
// by every kind. Each is a single runtime call whose status goes back as is;
// callers format failures with qtc_error_string, so nothing here keeps a
// message or any other state.
#include <cstdio>

#include "qtc_cuda.h"
#include "qtc_engine.h"

extern "C" {

int qtc_device_count(int* count) { return static_cast<int>(cudaGetDeviceCount(count)); }

int qtc_device_name(int device, char* buf, int buf_size) {
  cudaDeviceProp prop;
  const cudaError_t rc = cudaGetDeviceProperties(&prop, device);
  // The buffer is written only on success, so a caller's previous text
  // survives a failed query.
  if (rc == cudaSuccess && buf && buf_size > 0) {
    std::snprintf(buf, static_cast<size_t>(buf_size), "%s (%d SM, cc %d.%d)", prop.name, prop.multiProcessorCount,
                  prop.major, prop.minor);
  }
  return static_cast<int>(rc);
}

const char* qtc_error_string(int code) { return cudaGetErrorString(static_cast<cudaError_t>(code)); }

int qtc_sm_count(int device, int* count) {
  return static_cast<int>(cudaDeviceGetAttribute(count, cudaDevAttrMultiProcessorCount, device));
}

int qtc_pci_bus_id(int device, char* buf, int len) { return static_cast<int>(cudaDeviceGetPCIBusId(buf, len, device)); }

}  // extern "C"
