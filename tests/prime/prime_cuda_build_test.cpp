// The CUDA build's prime engine and NVML reader on a machine without a GPU or
// driver library: both must fail cleanly, as values, and never crash. On a
// machine with a GPU these checks do not apply and are skipped.
#include <gtest/gtest.h>

#include <string>

// Named by directory: the platform headers hold a same-named NVML table.
#include "include/qtc_nvml.h"
#include "qtc_prime.h"

namespace {

bool has_gpu() {
  int capability = 0;
  return qtc_compute_capability(0, &capability) == 0;
}

TEST(PrimeCudaBuild, CreationWithoutAGpuFailsAtTheRuntimeWithItsText) {
  if (has_gpu()) GTEST_SKIP() << "a GPU is present";
  char message[256] = "untouched";
  qtc_prime_ctx* ctx = qtc_prime_create(0, qtc_prime_image(), qtc_prime_image_size(), message, sizeof message);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(std::string(message).rfind("cudaSetDevice: ", 0), 0u) << message;
  EXPECT_GT(std::string(message).size(), std::string("cudaSetDevice: ").size());
}

TEST(PrimeCudaBuild, NvmlWithoutTheLibraryGivesNoReading) {
  if (has_gpu()) GTEST_SKIP() << "a GPU is present";
  uint32_t power = 1, limit = 2, clock = 3;
  EXPECT_EQ(qtc_nvml_read(0, &power, &limit, &clock), -1);
  EXPECT_EQ(qtc_nvml_read(0, &power, &limit, &clock), -1);
  EXPECT_EQ(power, 1u);
  EXPECT_EQ(limit, 2u);
  EXPECT_EQ(clock, 3u);
}

}  // namespace
