// The subset of NVML the power reader resolves at run time, as a table of
// function addresses.
//
// The cuda build fills the table from libnvidia-ml.so.1; the sim build hands
// out the simulation's functions. Absent (nullptr) when the library or one of
// its functions is missing, or when the simulation is configured without NVML.
#pragma once

#include <cstdint>

typedef int QtcNvmlReturn;
typedef struct QtcNvmlDeviceHandle* QtcNvmlDevice;

inline constexpr QtcNvmlReturn QTC_NVML_SUCCESS = 0;
inline constexpr QtcNvmlReturn QTC_NVML_ERROR_UNINITIALIZED = 1;
inline constexpr QtcNvmlReturn QTC_NVML_ERROR_INVALID_ARGUMENT = 2;
inline constexpr QtcNvmlReturn QTC_NVML_ERROR_NOT_FOUND = 6;
// nvmlClockType_t's value for the streaming-multiprocessor clock.
inline constexpr int QTC_NVML_CLOCK_SM = 1;

struct QtcNvmlTable {
  QtcNvmlReturn (*nvmlInit_v2)();
  QtcNvmlReturn (*nvmlDeviceGetHandleByPciBusId_v2)(const char* pci_bus_id, QtcNvmlDevice* device);
  QtcNvmlReturn (*nvmlDeviceGetPowerUsage)(QtcNvmlDevice device, unsigned* milliwatts);
  QtcNvmlReturn (*nvmlDeviceGetEnforcedPowerLimit)(QtcNvmlDevice device, unsigned* milliwatts);
  QtcNvmlReturn (*nvmlDeviceGetClockInfo)(QtcNvmlDevice device, int clock_type, unsigned* mhz);
};

// NVML's functions, or nullptr when NVML is unavailable.
const QtcNvmlTable* qtc_nvml_table();
// How many times qtc_nvml_table() has been called in this process, so tests
// can check that the reader looks for the library only once.
uint64_t qtc_nvml_table_requests();
