#include "common/run_flags.h"

#include <gtest/gtest.h>

#include <csignal>

namespace aza {
namespace {

TEST(StopFlag, StartsClearAndStaysRaised) {
  const auto flag = make_stop_flag();
  EXPECT_FALSE(stop_raised(*flag));
  raise_stop(*flag);
  raise_stop(*flag);
  EXPECT_TRUE(stop_raised(*flag));
}

TEST(AcceptUnsignedJobs, IsOnAtProgramStart) { EXPECT_TRUE(accept_unsigned_jobs.load()); }

// The process-wide flag is never reset, so everything about it lives in one
// test (ctest runs each test in its own process anyway).
TEST(ShutdownHandler, SignalsSetTheFlagAndNeverEndTheProcess) {
  EXPECT_FALSE(shutdown_requested.load());
  install_shutdown_handler();
  ASSERT_EQ(std::raise(SIGINT), 0);
  EXPECT_TRUE(shutdown_requested.load());
  // A second signal, of either kind, changes nothing and does not kill us.
  ASSERT_EQ(std::raise(SIGINT), 0);
  ASSERT_EQ(std::raise(SIGTERM), 0);
  EXPECT_TRUE(shutdown_requested.load());

  const auto flag = make_stop_flag();
  request_stop_and_shutdown(*flag);
  EXPECT_TRUE(stop_raised(*flag));
}

}  // namespace
}  // namespace aza
