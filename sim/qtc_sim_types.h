// Types and constants of the simulated CUDA runtime.
//
// The names and numeric values are those of CUDA's documented runtime API, so
// that one source compiles against either platform. Only the subset this
// program uses is declared; anything else fails to compile, which is the point:
// a call the simulation does not model should not silently build.
#pragma once

#include <cstddef>

// The int underlying type lets codes kept as plain ints, such as a device's sticky error or an
// injected fault, be cast back to this enum unchanged.
enum cudaError : int {
  cudaSuccess = 0,
  cudaErrorInvalidValue = 1,
  cudaErrorMemoryAllocation = 2,
  cudaErrorInitializationError = 3,
  cudaErrorCudartUnloading = 4,
  cudaErrorInvalidConfiguration = 9,
  cudaErrorInvalidSymbol = 13,
  cudaErrorInvalidMemcpyDirection = 21,
  cudaErrorInsufficientDriver = 35,
  cudaErrorDevicesUnavailable = 46,
  cudaErrorInvalidDeviceFunction = 98,
  cudaErrorNoDevice = 100,
  cudaErrorInvalidDevice = 101,
  cudaErrorInvalidKernelImage = 200,
  // Returned for code with no image for the device's capability, as archs_load_on decides it.
  cudaErrorNoKernelImageForDevice = 209,
  cudaErrorInvalidResourceHandle = 400,
  cudaErrorSymbolNotFound = 500,
  cudaErrorNotReady = 600,
  cudaErrorIllegalAddress = 700,
  cudaErrorLaunchOutOfResources = 701,
  cudaErrorLaunchTimeout = 702,
  cudaErrorSetOnActiveProcess = 708,
  cudaErrorAssert = 710,
  cudaErrorHardwareStackError = 714,
  cudaErrorIllegalInstruction = 715,
  cudaErrorMisalignedAddress = 716,
  cudaErrorInvalidAddressSpace = 717,
  cudaErrorInvalidPc = 718,
  cudaErrorLaunchFailure = 719,
  cudaErrorUnknown = 999,
};
typedef cudaError cudaError_t;

// Converts implicitly to dim3 through the constructor below.
struct uint3 {
  unsigned int x, y, z;
};

struct dim3 {
  unsigned int x, y, z;
  // Unset dimensions default to 1, so dim3(256) describes 256 × 1 × 1.
  constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
  constexpr dim3(uint3 v) : x(v.x), y(v.y), z(v.z) {}
};

// Opaque handles; the simulation defines the structs.
typedef struct CUstream_st* cudaStream_t;
// Opaque like cudaStream_t; only the simulation's own code sees inside.
typedef struct CUevent_st* cudaEvent_t;

enum cudaMemcpyKind : int {
  cudaMemcpyHostToHost = 0,
  cudaMemcpyHostToDevice = 1,
  cudaMemcpyDeviceToHost = 2,
  cudaMemcpyDeviceToDevice = 3,
  // check_copy accepts this kind without checking either pointer against the tracked allocations.
  cudaMemcpyDefault = 4,
};

inline constexpr unsigned int cudaStreamDefault = 0x00;
// The only stream flag besides the default.
inline constexpr unsigned int cudaStreamNonBlocking = 0x01;

inline constexpr unsigned int cudaEventDefault = 0x00;
// The stats header counts waits on such events as blocking (sleeping) rather than polling.
inline constexpr unsigned int cudaEventBlockingSync = 0x01;
inline constexpr unsigned int cudaEventDisableTiming = 0x02;
inline constexpr unsigned int cudaEventInterprocess = 0x04;

// The scheduling values form a field under cudaDeviceScheduleMask rather than independent bits:
// 0x03 (Spin | Yield) is rejected by cudaSetDeviceFlags.
inline constexpr unsigned int cudaDeviceScheduleAuto = 0x00;
inline constexpr unsigned int cudaDeviceScheduleSpin = 0x01;
inline constexpr unsigned int cudaDeviceScheduleYield = 0x02;
inline constexpr unsigned int cudaDeviceScheduleBlockingSync = 0x04;
inline constexpr unsigned int cudaDeviceScheduleMask = 0x07;
// Lies outside the scheduling mask, so it may be combined with any single mode.
inline constexpr unsigned int cudaDeviceMapHost = 0x08;
inline constexpr unsigned int cudaDeviceLmemResizeToMax = 0x10;

// Zero, so cudaMallocHost passes no flags; host_alloc rejects any bit outside the other three.
inline constexpr unsigned int cudaHostAllocDefault = 0x00;
inline constexpr unsigned int cudaHostAllocPortable = 0x01;
inline constexpr unsigned int cudaHostAllocMapped = 0x02;
inline constexpr unsigned int cudaHostAllocWriteCombined = 0x04;

// The gaps in numbering are attributes left undeclared; cudaDeviceGetAttribute answers each value
// listed here and returns cudaErrorInvalidValue for anything else.
enum cudaDeviceAttr : int {
  cudaDevAttrMaxThreadsPerBlock = 1,
  cudaDevAttrMaxBlockDimX = 2,
  cudaDevAttrMaxBlockDimY = 3,
  cudaDevAttrMaxBlockDimZ = 4,
  cudaDevAttrMaxGridDimX = 5,
  cudaDevAttrMaxGridDimY = 6,
  cudaDevAttrMaxGridDimZ = 7,
  cudaDevAttrMaxSharedMemoryPerBlock = 8,
  cudaDevAttrTotalConstantMemory = 9,
  cudaDevAttrWarpSize = 10,
  cudaDevAttrMaxRegistersPerBlock = 12,
  cudaDevAttrClockRate = 13,
  cudaDevAttrMultiProcessorCount = 16,
  cudaDevAttrPciBusId = 33,
  cudaDevAttrPciDeviceId = 34,
  cudaDevAttrMaxThreadsPerMultiProcessor = 39,
  cudaDevAttrPciDomainId = 50,
  cudaDevAttrComputeCapabilityMajor = 75,
  cudaDevAttrComputeCapabilityMinor = 76,
};

// The fields of the runtime's device description that this program reads.
struct cudaDeviceProp {
  // Filled with snprintf, so a longer device name is cut to 255 characters plus the terminator.
  char name[256];
  // Set from the device's memory_total, the same bound cudaMalloc checks against.
  size_t totalGlobalMem;
  size_t sharedMemPerBlock;
  int regsPerBlock;
  int warpSize;
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  size_t totalConstMem;
  // Together with minor, the compute capability that decides whether registered module code loads
  // on the device.
  int major;
  int minor;
  int multiProcessorCount;
  // cudaGetDeviceProperties sets this to the ordinal plus one.
  int pciBusID;
  int pciDeviceID;
  int pciDomainID;
  int maxThreadsPerMultiProcessor;
};

struct cudaFuncAttributes {
  size_t sharedSizeBytes;
  size_t constSizeBytes;
  size_t localSizeBytes;
  int maxThreadsPerBlock;
  int numRegs;
  int ptxVersion;
  int binaryVersion;
};
