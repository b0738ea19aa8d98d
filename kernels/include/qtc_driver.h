// The subset of the CUDA driver interface the prime engine resolves at run
// time, as a table of function addresses.
//
// The cuda build fills the table from libcuda.so.1 (dlopen + dlsym by the
// driver's own names); the sim build hands out the simulation's functions.
// Either way the table may be absent (nullptr): no driver library, or one
// missing a function, or a simulation configured without it.
#pragma once

// The driver's own types are opaque handles and an int-sized result code;
// these are ABI-compatible stand-ins, so no driver header is needed. The
// stream is the runtime's cudaStream_t, which both the CUDA runtime and the
// simulation spell as a pointer to CUstream_st: the table stays free of
// either, so that the simulation can fill it without seeing the platform
// seam that chooses between them.
struct CUstream_st;
typedef int QtcCuResult;
typedef struct CUmod_st* QtcCuModule;
typedef struct CUfunc_st* QtcCuFunction;

inline constexpr QtcCuResult QTC_CU_SUCCESS = 0;

struct QtcDriverTable {
  QtcCuResult (*cuModuleLoadData)(QtcCuModule* module, const void* image);
  QtcCuResult (*cuModuleGetFunction)(QtcCuFunction* function, QtcCuModule module, const char* name);
  QtcCuResult (*cuLaunchKernel)(QtcCuFunction function, unsigned grid_x, unsigned grid_y, unsigned grid_z,
                                unsigned block_x, unsigned block_y, unsigned block_z, unsigned shared_bytes,
                                CUstream_st* stream, void** params, void** extra);
  QtcCuResult (*cuModuleUnload)(QtcCuModule module);
};

// The driver's functions, or nullptr when the driver interface is unavailable.
// Each call looks again (the library, once opened, stays open).
const QtcDriverTable* qtc_driver_table();
