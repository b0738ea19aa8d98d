// The real CUDA runtime, linked as the cuda build links it, on a machine
// without a GPU or driver: the device count fails cleanly with a CUDA error.
#include <gtest/gtest.h>

#include <string>

#include "api_surface.h"
#include "qtc_cuda.h"
#include "qtc_driver.h"
#include "qtc_nvml_table.h"

namespace {

// Runs only where the runtime finds no GPU. The count must fail with a real error code whose text
// is non-empty, and that text is printed to the test log.
TEST(CudaRuntimeWithoutGpu, DeviceCountFailsWithACudaError) {
  int count = -1;
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status == cudaSuccess && count > 0) GTEST_SKIP() << "this machine has a GPU";
  EXPECT_NE(status, cudaSuccess);
  const std::string text = cudaGetErrorString(status);
  EXPECT_FALSE(text.empty());
  std::printf("error: cudaGetDeviceCount: %s\n", text.c_str());
}

TEST(CudaRuntimeWithoutGpu, DriverAndNvmlTablesAreAbsent) {
  int count = 0;
  if (cudaGetDeviceCount(&count) == cudaSuccess && count > 0) GTEST_SKIP() << "this machine has a GPU";
  EXPECT_EQ(qtc_driver_table(), nullptr);
  // qtc_nvml_table counts every request, including one that returns null, so the count rises by
  // exactly one.
  const uint64_t before = qtc_nvml_table_requests();
  EXPECT_EQ(qtc_nvml_table(), nullptr);
  EXPECT_EQ(qtc_nvml_table_requests(), before + 1);
}

// Compiling api_surface.h against the real header is the actual check. Once it builds, the sum is
// always positive.
TEST(CudaRuntimeWithoutGpu, DeclaresEveryNameTheSimulationDeclares) { EXPECT_GT(api_surface::touch_every_name(), 0u); }

TEST(CudaRuntimeWithoutGpu, ErrorNamesAndTextsAreTheRuntimes) {
  for (const auto& e : api_surface::ERROR_TEXTS) {
    EXPECT_STREQ(cudaGetErrorName(e.code), e.name) << e.code;
    EXPECT_STREQ(cudaGetErrorString(e.code), e.text) << e.code;
  }
  // A code outside the table, 12345, gets the same fixed text from both functions.
  EXPECT_STREQ(cudaGetErrorName(static_cast<cudaError_t>(12345)), "unrecognized error code");
  EXPECT_STREQ(cudaGetErrorString(static_cast<cudaError_t>(12345)), "unrecognized error code");
}

}  // namespace
