/*
 * Checks two start-up helpers: the dev-fee period check and the factory that builds the pool
 * clients. The period test works out the expected verdict from the rule itself for each parameter,
 * so the value list only has to straddle the edges. The client test builds clients for one URL and
 * identity and walks a table of the four expected clients. It then checks that the getwork and
 * submit clients are separate objects. A last test pins the long-poll timeout at zero and at the
 * largest input.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

#include "app/dev_fee_period.h"
#include "app/pool_clients.h"

namespace aza {
namespace {

class FeePeriod : public testing::TestWithParam<uint64_t> {};

TEST_P(FeePeriod, RefusedUnlessAMultipleOfOneHundred) {
  const uint64_t period = GetParam();
  const Status checked = check_dev_fee_period(period);
  // Zero is refused by the first test even though 0 % 100 == 0. 50 and 99 fail the first test; 150
  // and 1050 fail the second.
  const bool valid = period >= 100 && period % 100 == 0;
  EXPECT_EQ(checked.ok(), valid) << period;
  if (!valid) {
    EXPECT_EQ(checked.error().chain(),
              "--dev-fee-period-s " + std::to_string(period) +
                  ": the period must be a multiple of 100 s (dev window = period × 1/100 = 1% exactly)");
  }
}

// The name generator labels each instance by its value, such as period_86400, so a failure names
// the period.
INSTANTIATE_TEST_SUITE_P(Periods, FeePeriod, testing::Values(0, 50, 99, 100, 150, 1000, 1050, 86'400),
                         [](const auto& info) { return "period_" + std::to_string(info.param); });

TEST(PoolClients, FourClientsWithTheirSessionsAndTimeouts) {
  const MinerIdentity identity{"qzUser", "rig", "qzDev"};
  // Given 20'000 here, the table expects 35 s for the getwork clients, 15 s above this argument,
  // the same margin getwork_timeout(0) gives below.
  const PoolClients clients = make_pool_clients("http://127.0.0.1:1/", identity, 20'000);

  struct Expected {
    const PoolClient* client;
    const char* address;
    const char* worker;
    std::chrono::milliseconds timeout;
    bool is_dev;
  };
  // Dev clients use the dev address and the worker "dev" rather than the identity's worker. Submit
  // clients get the shorter 10 s timeout.
  const Expected table[] = {
      {clients.getwork.user.get(), "qzUser", "rig", std::chrono::milliseconds(35'000), false},
      {clients.getwork.dev.get(), "qzDev", "dev", std::chrono::milliseconds(35'000), true},
      {clients.submit.user.get(), "qzUser", "rig", std::chrono::milliseconds(10'000), false},
      {clients.submit.dev.get(), "qzDev", "dev", std::chrono::milliseconds(10'000), true},
  };
  for (const auto& e : table) {
    ASSERT_NE(e.client, nullptr);
    EXPECT_EQ(e.client->url(), "http://127.0.0.1:1/");
    EXPECT_EQ(e.client->address(), e.address);
    EXPECT_EQ(e.client->worker(), e.worker);
    EXPECT_EQ(e.client->overall_timeout(), e.timeout);
    EXPECT_EQ(e.client->is_dev(), e.is_dev);
  }
  // Four distinct clients: a long poll never holds up a submission.
  EXPECT_NE(clients.getwork.user, clients.submit.user);
  EXPECT_NE(clients.getwork.dev, clients.submit.dev);
}

TEST(PoolClients, LongPollTimeoutSaturates) {
  EXPECT_EQ(getwork_timeout(0), std::chrono::milliseconds(15'000));
  // The largest input clamps to the largest millisecond count instead of overflowing.
  EXPECT_EQ(getwork_timeout(std::numeric_limits<uint64_t>::max()).count(),
            std::numeric_limits<std::chrono::milliseconds::rep>::max());
}

}  // namespace
}  // namespace aza
