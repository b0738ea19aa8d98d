// Every name the simulated runtime declares, used once. Compiled against the
// simulation by the sim tests and against the real runtime by the cuda build's
// test, so a name the simulation invented, or spelled differently from CUDA,
// breaks the build instead of breaking a module later.
#pragma once

#include <cstddef>

#include "qtc_cuda.h"

namespace api_surface {

// The numbers are CUDA's: checked against the same literals in both builds.
static_assert(cudaErrorInvalidValue == 1 && cudaErrorMemoryAllocation == 2 && cudaErrorInitializationError == 3);
// Each code is pinned to its number in both builds. Fault specs and the start-up tests name codes
// only by number (35, 101, 719), so a number must mean the same code in the simulation as in the
// runtime. A simulated code numbered differently stops the sim build.
static_assert(cudaErrorInvalidConfiguration == 9 && cudaErrorInvalidSymbol == 13);
static_assert(cudaErrorInvalidMemcpyDirection == 21 && cudaErrorInsufficientDriver == 35);
static_assert(cudaErrorSetOnActiveProcess == 708 && cudaErrorDevicesUnavailable == 46);
static_assert(cudaErrorInvalidDeviceFunction == 98 && cudaErrorNoDevice == 100 && cudaErrorInvalidDevice == 101);
static_assert(cudaErrorInvalidKernelImage == 200 && cudaErrorNoKernelImageForDevice == 209);
static_assert(cudaErrorInvalidResourceHandle == 400 && cudaErrorSymbolNotFound == 500 && cudaErrorNotReady == 600);
// Neighbouring codes such as 700 to 702 and 714 to 718 are each pinned on their own, so swapping
// two of them in the simulation still breaks the build.
static_assert(cudaErrorIllegalAddress == 700 && cudaErrorLaunchOutOfResources == 701 && cudaErrorLaunchTimeout == 702);
static_assert(cudaErrorAssert == 710 && cudaErrorHardwareStackError == 714 && cudaErrorIllegalInstruction == 715);
static_assert(cudaErrorMisalignedAddress == 716 && cudaErrorInvalidAddressSpace == 717 && cudaErrorInvalidPc == 718);
static_assert(cudaErrorLaunchFailure == 719 && cudaErrorUnknown == 999);
// Attribute ids are pinned as well as named. A simulated attribute that merely existed under
// another number would pass the presence check in touch_every_name, but it would answer a
// different query than the runtime.
static_assert(cudaDevAttrMultiProcessorCount == 16 && cudaDevAttrComputeCapabilityMajor == 75 &&
              cudaDevAttrComputeCapabilityMinor == 76 && cudaDevAttrPciBusId == 33 && cudaDevAttrPciDomainId == 50 &&
              cudaDevAttrMaxThreadsPerBlock == 1 && cudaDevAttrWarpSize == 10 &&
              cudaDevAttrMaxThreadsPerMultiProcessor == 39);
// cudaStreamNonBlocking and cudaEventBlockingSync are both 1 because they belong to different flag
// sets. cudaHostAllocDefault is 0, so it sets no bit.
static_assert(cudaStreamNonBlocking == 1 && cudaEventBlockingSync == 1 && cudaEventDisableTiming == 2 &&
              cudaDeviceScheduleBlockingSync == 4 && cudaHostAllocDefault == 0);
// cudaMemcpyHostToHost is not pinned here; touch_every_name only requires that it exists.
static_assert(cudaMemcpyHostToDevice == 1 && cudaMemcpyDeviceToHost == 2 && cudaMemcpyDeviceToDevice == 3 &&
              cudaMemcpyDefault == 4);

// One row per declared error code. name is what cudaGetErrorName must return and text is what
// cudaGetErrorString must return; the cuda build's test compares both against the real runtime.
struct ErrorText {
  cudaError_t code;
  const char* name;
  const char* text;
};

// The runtime's names and texts for every code the simulation declares.
inline constexpr ErrorText ERROR_TEXTS[] = {
    {cudaSuccess, "cudaSuccess", "no error"},
    {cudaErrorInvalidValue, "cudaErrorInvalidValue", "invalid argument"},
    {cudaErrorMemoryAllocation, "cudaErrorMemoryAllocation", "out of memory"},
    {cudaErrorInitializationError, "cudaErrorInitializationError", "initialization error"},
    {cudaErrorCudartUnloading, "cudaErrorCudartUnloading", "driver shutting down"},
    {cudaErrorInvalidConfiguration, "cudaErrorInvalidConfiguration", "invalid configuration argument"},
    {cudaErrorInvalidSymbol, "cudaErrorInvalidSymbol", "invalid device symbol"},
    {cudaErrorInvalidMemcpyDirection, "cudaErrorInvalidMemcpyDirection", "invalid copy direction for memcpy"},
    {cudaErrorInsufficientDriver, "cudaErrorInsufficientDriver",
     "CUDA driver version is insufficient for CUDA runtime version"},
    {cudaErrorDevicesUnavailable, "cudaErrorDevicesUnavailable", "CUDA-capable device(s) is/are busy or unavailable"},
    {cudaErrorInvalidDeviceFunction, "cudaErrorInvalidDeviceFunction", "invalid device function"},
    {cudaErrorNoDevice, "cudaErrorNoDevice", "no CUDA-capable device is detected"},
    {cudaErrorInvalidDevice, "cudaErrorInvalidDevice", "invalid device ordinal"},
    {cudaErrorInvalidKernelImage, "cudaErrorInvalidKernelImage", "device kernel image is invalid"},
    {cudaErrorNoKernelImageForDevice, "cudaErrorNoKernelImageForDevice",
     "no kernel image is available for execution on the device"},
    {cudaErrorInvalidResourceHandle, "cudaErrorInvalidResourceHandle", "invalid resource handle"},
    {cudaErrorSymbolNotFound, "cudaErrorSymbolNotFound", "named symbol not found"},
    {cudaErrorNotReady, "cudaErrorNotReady", "device not ready"},
    {cudaErrorIllegalAddress, "cudaErrorIllegalAddress", "an illegal memory access was encountered"},
    {cudaErrorLaunchOutOfResources, "cudaErrorLaunchOutOfResources", "too many resources requested for launch"},
    {cudaErrorLaunchTimeout, "cudaErrorLaunchTimeout", "the launch timed out and was terminated"},
    {cudaErrorSetOnActiveProcess, "cudaErrorSetOnActiveProcess", "cannot set while device is active in this process"},
    {cudaErrorAssert, "cudaErrorAssert", "device-side assert triggered"},
    {cudaErrorHardwareStackError, "cudaErrorHardwareStackError", "hardware stack error"},
    {cudaErrorIllegalInstruction, "cudaErrorIllegalInstruction", "an illegal instruction was encountered"},
    {cudaErrorMisalignedAddress, "cudaErrorMisalignedAddress", "misaligned address"},
    {cudaErrorInvalidAddressSpace, "cudaErrorInvalidAddressSpace",
     "operation not supported on global/shared address space"},
    {cudaErrorInvalidPc, "cudaErrorInvalidPc", "invalid program counter"},
    {cudaErrorLaunchFailure, "cudaErrorLaunchFailure", "unspecified launch failure"},
    {cudaErrorUnknown, "cudaErrorUnknown", "unknown error"},
};

// Names every type, member, enumerator and function once, so that compiling against either header
// proves each exists with this spelling and type. The sum means nothing beyond being positive. It
// always is, since sizeof p.name alone is above zero and each function adds 1.
inline size_t touch_every_name() {
  size_t sum = 0;
  // Value-initialised so every field read below is zero rather than indeterminate. Only the names
  // matter here, not the values.
  cudaDeviceProp p{};
  // Signed and unsigned members mix through the usual arithmetic conversions. All that matters is
  // that each member exists and the expression compiles.
  sum += sizeof p.name + p.totalGlobalMem + p.sharedMemPerBlock + p.regsPerBlock + p.warpSize + p.maxThreadsPerBlock +
         p.maxThreadsDim[2] + p.maxGridSize[2] + p.totalConstMem + p.major + p.minor + p.multiProcessorCount +
         p.pciBusID + p.pciDeviceID + p.pciDomainID + p.maxThreadsPerMultiProcessor;
  // The kernel attribute struct must have these seven members.
  cudaFuncAttributes f{};
  sum += f.sharedSizeBytes + f.constSizeBytes + f.localSizeBytes + f.maxThreadsPerBlock + f.numRegs + f.ptxVersion +
         f.binaryVersion;
  // Attributes without a pinned value only need to exist as cudaDeviceAttr enumerators. The typed
  // array rejects a plain int constant, since ints do not convert implicitly to an enum.
  const cudaDeviceAttr attrs[] = {cudaDevAttrMaxThreadsPerBlock,    cudaDevAttrMaxBlockDimX,
                                  cudaDevAttrMaxBlockDimY,          cudaDevAttrMaxBlockDimZ,
                                  cudaDevAttrMaxGridDimX,           cudaDevAttrMaxGridDimY,
                                  cudaDevAttrMaxGridDimZ,           cudaDevAttrMaxSharedMemoryPerBlock,
                                  cudaDevAttrTotalConstantMemory,   cudaDevAttrWarpSize,
                                  cudaDevAttrMaxRegistersPerBlock,  cudaDevAttrClockRate,
                                  cudaDevAttrMultiProcessorCount,   cudaDevAttrPciBusId,
                                  cudaDevAttrPciDeviceId,           cudaDevAttrMaxThreadsPerMultiProcessor,
                                  cudaDevAttrPciDomainId,           cudaDevAttrComputeCapabilityMajor,
                                  cudaDevAttrComputeCapabilityMinor};
  // The explicit cast keeps this compiling whether the header declares the enum scoped or
  // unscoped.
  for (auto a : attrs) sum += static_cast<size_t>(a);
  // Flags are gathered as unsigned, the flag parameter type in the signatures of
  // cudaSetDeviceFlags, cudaStreamCreateWithFlags, cudaEventCreateWithFlags and cudaHostAlloc
  // below. A constant whose value did not fit would be a narrowing error in this braced list.
  const unsigned flags[] = {
      cudaStreamDefault,         cudaStreamNonBlocking,          cudaEventDefault,       cudaEventBlockingSync,
      cudaEventDisableTiming,    cudaEventInterprocess,          cudaDeviceScheduleAuto, cudaDeviceScheduleSpin,
      cudaDeviceScheduleYield,   cudaDeviceScheduleBlockingSync, cudaDeviceScheduleMask, cudaDeviceMapHost,
      cudaDeviceLmemResizeToMax, cudaHostAllocDefault,           cudaHostAllocPortable,  cudaHostAllocMapped,
      cudaHostAllocWriteCombined};
  for (auto v : flags) sum += v;
  // All five copy kinds, including cudaMemcpyHostToHost, which has no pinned value.
  const cudaMemcpyKind kinds[] = {cudaMemcpyHostToHost, cudaMemcpyHostToDevice, cudaMemcpyDeviceToHost,
                                  cudaMemcpyDeviceToDevice, cudaMemcpyDefault};
  for (auto k : kinds) sum += static_cast<size_t>(k);
  // The same thirty codes as ERROR_TEXTS, named here on their own, so the surface check does not
  // depend on the text table.
  const cudaError_t errors[] = {cudaSuccess,
                                cudaErrorInvalidValue,
                                cudaErrorMemoryAllocation,
                                cudaErrorInitializationError,
                                cudaErrorCudartUnloading,
                                cudaErrorInvalidConfiguration,
                                cudaErrorInvalidSymbol,
                                cudaErrorInvalidMemcpyDirection,
                                cudaErrorInsufficientDriver,
                                cudaErrorSetOnActiveProcess,
                                cudaErrorDevicesUnavailable,
                                cudaErrorInvalidDeviceFunction,
                                cudaErrorNoDevice,
                                cudaErrorInvalidDevice,
                                cudaErrorInvalidKernelImage,
                                cudaErrorNoKernelImageForDevice,
                                cudaErrorInvalidResourceHandle,
                                cudaErrorSymbolNotFound,
                                cudaErrorNotReady,
                                cudaErrorIllegalAddress,
                                cudaErrorLaunchOutOfResources,
                                cudaErrorLaunchTimeout,
                                cudaErrorAssert,
                                cudaErrorHardwareStackError,
                                cudaErrorIllegalInstruction,
                                cudaErrorMisalignedAddress,
                                cudaErrorInvalidAddressSpace,
                                cudaErrorInvalidPc,
                                cudaErrorLaunchFailure,
                                cudaErrorUnknown};
  // Codes add their numbers; cudaSuccess is included so the success value must be declared too.
  for (auto e : errors) sum += static_cast<size_t>(e);
  // Functions: their addresses, with the signatures the program relies on.
  const void* functions[] = {
      reinterpret_cast<const void*>(static_cast<const char* (*)(cudaError_t)>(&cudaGetErrorString)),
      reinterpret_cast<const void*>(static_cast<const char* (*)(cudaError_t)>(&cudaGetErrorName)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)()>(&cudaGetLastError)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)()>(&cudaPeekAtLastError)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(int*)>(&cudaGetDeviceCount)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(int)>(&cudaSetDevice)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(int*)>(&cudaGetDevice)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(unsigned)>(&cudaSetDeviceFlags)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(unsigned*)>(&cudaGetDeviceFlags)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaDeviceProp*, int)>(&cudaGetDeviceProperties)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(int*, cudaDeviceAttr, int)>(&cudaDeviceGetAttribute)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(char*, int, int)>(&cudaDeviceGetPCIBusId)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)()>(&cudaDeviceSynchronize)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)()>(&cudaDeviceReset)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaStream_t*)>(&cudaStreamCreate)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaStream_t*, unsigned)>(&cudaStreamCreateWithFlags)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaStream_t)>(&cudaStreamDestroy)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaStream_t)>(&cudaStreamSynchronize)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaStream_t)>(&cudaStreamQuery)),
      reinterpret_cast<const void*>(
          static_cast<cudaError_t (*)(cudaStream_t, cudaEvent_t, unsigned)>(&cudaStreamWaitEvent)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t*)>(&cudaEventCreate)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t*, unsigned)>(&cudaEventCreateWithFlags)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t)>(&cudaEventDestroy)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t, cudaStream_t)>(&cudaEventRecord)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t)>(&cudaEventSynchronize)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(cudaEvent_t)>(&cudaEventQuery)),
      reinterpret_cast<const void*>(
          static_cast<cudaError_t (*)(float*, cudaEvent_t, cudaEvent_t)>(&cudaEventElapsedTime)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void**, size_t)>(&cudaMalloc)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void*)>(&cudaFree)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void**, size_t)>(&cudaMallocHost)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void**, size_t, unsigned)>(&cudaHostAlloc)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void*)>(&cudaFreeHost)),
      reinterpret_cast<const void*>(
          static_cast<cudaError_t (*)(void*, const void*, size_t, cudaMemcpyKind)>(&cudaMemcpy)),
      reinterpret_cast<const void*>(
          static_cast<cudaError_t (*)(void*, const void*, size_t, cudaMemcpyKind, cudaStream_t)>(&cudaMemcpyAsync)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void*, int, size_t)>(&cudaMemset)),
      reinterpret_cast<const void*>(static_cast<cudaError_t (*)(void*, int, size_t, cudaStream_t)>(&cudaMemsetAsync)),
  };
  // Each address counts 1. The real check is the static_cast above: it selects the function by
  // exact signature and fails to compile when a parameter type differs, such as int where unsigned
  // is expected.
  for (const void* fn : functions) sum += fn != nullptr;
  // dim3 needs a three-argument constructor, uint3 needs aggregate initialisation, and dim3 needs
  // a conversion from uint3. dim3(u).z adds 3.
  dim3 d(1, 2, 3);
  uint3 u{1, 2, 3};
  sum += d.x + d.y + d.z + u.x + dim3(u).z;
  return sum;
}

}  // namespace api_surface
