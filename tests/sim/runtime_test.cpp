// The simulated runtime on the demonstration module.
#include <gtest/gtest.h>

#include "demo/demo_kernels.h"
#include "qtc_sim_config.h"

namespace {

TEST(SimRuntime, DemoRunsOnDefaultDevice) {
  qtc_sim::reset();
  uint32_t even = 0;
  float ms = -1;
  ASSERT_EQ(qtc_demo::run_demo(0, 1000, 3, &even, &ms), cudaSuccess);
  // words are 3 + i: even when i is odd, 500 of them
  EXPECT_EQ(even, 500u);
  EXPECT_GE(ms, 0.0f);
  EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{});
}

}  // namespace
