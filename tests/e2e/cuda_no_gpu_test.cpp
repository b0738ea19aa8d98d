// The CUDA program on a machine without a GPU or driver: it must refuse at
// the device count, with the runtime's own reason, and exit 1.
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace aza::e2e {
namespace {

TEST(CudaProgram, WithoutAGpuRefusesAtTheDeviceCount) {
  TempDir work("cuda");
  const Finished run = run_to_end(AZA_CUDA_BINARY, {"--address", "qzUser", "--dev-address", "qzDev"}, {}, work.path());
  ASSERT_TRUE(run.status.exited) << run.err;
  EXPECT_EQ(run.status.code, 1);
  EXPECT_TRUE(run.err.starts_with("error: cudaGetDeviceCount: ")) << run.err;
  EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line only: " << run.err;
  EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace aza::e2e
