// The developer-fee session inside a real mining run: threads, simulated
// GPUs, the test pool over loopback. The window comes after 99 % of a period
// of at least 100 s, so the schedule is handed over already 98.5 s old; every
// other piece is the program's own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mining_run.h"
#include "app/pool_clients.h"
#include "common/run_flags.h"
#include "e2e_support.h"
#include "gpu/gpu_engine.h"
#include "qtc_sim_config.h"
#include "ui/color.h"

namespace aza::e2e {
namespace {

const std::string USER = "qzUserAddress";
const std::string DEV = "qzDevAddress";

TEST(DevFeeSession, SharesGoToTheDeveloperTaggedAndNeverCountAsTheUsers) {
  store_color(false);
  auto specs = qtc_sim::parse_devices("8.6:2,8.9:2");
  ASSERT_TRUE(specs);
  qtc_sim::SimConfig sim;
  sim.devices = *specs;
  qtc_sim::configure(sim);

  testpool::TestPoolConfig config;
  config.template_interval = std::chrono::milliseconds(0);
  config.share_difficulty = 2000;
  PoolOnLoopback loopback(config);
  auto& pool = loopback.pool();

  std::vector<MiningGpu> gpus;
  for (int device : {0, 1}) {
    auto engine = GpuEngine::create(device, 64, KernelKind::energy);
    ASSERT_TRUE(engine) << engine.error().chain();
    gpus.push_back(MiningGpu{device, Geometry{4, 64, 2}, std::move(engine).value()});
  }
  const PoolClients clients = make_pool_clients(loopback.url(), MinerIdentity{USER, "rig", DEV}, 1000);
  const auto created = std::chrono::steady_clock::now() - std::chrono::milliseconds(98'500);
  auto devfee = std::make_shared<DevFeeSchedule>(100, created);

  // Stops the run once the developer window has passed and user shares flow
  // again, or after a bound.
  std::atomic<bool> saw_dev_then_user{false};
  std::thread watcher([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    uint64_t user_at_dev = 0;
    bool dev_seen = false;
    while (std::chrono::steady_clock::now() < deadline) {
      const uint64_t user = pool.account(USER, "rig").accepted();
      if (!dev_seen && pool.account(DEV, "dev").accepted() > 0) {
        dev_seen = true;
        user_at_dev = user;
      }
      // The window is 1 s; well after it the user session must be back.
      if (dev_seen && user > user_at_dev + 5) {
        saw_dev_then_user = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    shutdown_requested.exchange(true);
  });

  MiningSettings settings;
  settings.wait_ms = 1000;
  settings.stats_every_s = 1;
  settings.submit_threads = 2;
  settings.submit_queue = 64;
  testing::internal::CaptureStdout();
  const Status ran = run_mining(std::move(gpus), clients, devfee, settings);
  const std::string out = testing::internal::GetCapturedStdout();
  watcher.join();
  ASSERT_TRUE(ran) << ran.error().chain();
  ASSERT_TRUE(saw_dev_then_user) << out;

  const testpool::WorkerAccount dev = pool.account(DEV, "dev");
  const testpool::WorkerAccount user = pool.account(USER, "rig");
  EXPECT_GT(dev.accepted(), 0u);
  EXPECT_GE(dev.templates, 1u);
  // Every developer-fee answer is tagged; no user answer is.
  EXPECT_EQ(count_of(out, "] [dev fee] share ACCEPTED job "), dev.shares) << out;
  EXPECT_EQ(count_of(out, "share ACCEPTED job ") - count_of(out, "[dev fee] share ACCEPTED"), user.shares);
  EXPECT_NE(out.find("[dev] (dev fee session)"), std::string::npos) << out;
  // The figures shown are the user's alone.
  EXPECT_EQ(number_after(out, "summary:", "accepted "), user.accepted());
  EXPECT_EQ(number_after(out, "summary:", "rejected "), user.rejected);
  qtc_sim::reset();
}

}  // namespace
}  // namespace aza::e2e
