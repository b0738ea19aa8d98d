// The miner against the test pool's hostile and broken modes: memory and log
// stay bounded, the terminal gets no control byte, the pool is asked at most
// about 20 times a second, redirects keep the call a POST, and every share
// the miner counts is one the pool counted.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "e2e_support.h"
#include "testpool/pool_modes.h"
#include "testpool/redirect_server.h"

namespace aza::e2e {
namespace {

using testpool::pool_mode;
using testpool::PoolMode;

const std::string USER = "qzUserAddress";

std::vector<std::string> miner_args(const std::string& url, const std::vector<std::string>& extra = {}) {
  std::vector<std::string> args = {"--pool",
                                   url,
                                   "--address",
                                   USER,
                                   "--dev-address",
                                   "qzDevAddress",
                                   "--worker",
                                   "rig",
                                   "--wait-ms",
                                   "1500",
                                   "--no-autotune",
                                   "--blocks",
                                   "4",
                                   "--threads",
                                   "64",
                                   "--iters",
                                   "2",
                                   "--stats-every",
                                   "1"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// The pool of a mode, on loopback, with the mode's faults and pause applied.
struct ModePool {
  explicit ModePool(const std::string& name, testpool::TestPoolConfig base = {})
      : mode(*pool_mode(name, std::move(base))), loopback(mode.config) {
    for (const auto& fault : mode.faults) loopback.pool().add_fault(fault);
    if (mode.no_job) loopback.pool().set_paused(true, *mode.no_job);
  }
  testpool::TestPool& pool() { return loopback.pool(); }
  [[nodiscard]] uint64_t accepted() {
    const auto a = pool().account(USER, "rig");
    return a.shares + a.late + a.blocks;
  }

  PoolMode mode;
  PoolOnLoopback loopback;
};

// Peak resident memory of a live process, in kB.
uint64_t peak_rss_kb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmHWM:")) return std::stoull(line.substr(6));
  }
  return 0;
}

// Any byte a terminal would act on: C0 but the line feed, DEL, and C1 as
// UTF-8 (a raw 0x80-0x9f byte would be read as C1 by 8-bit terminals too).
std::optional<size_t> control_byte_at(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7f) return i;
    if (b == 0xc2 && i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) <= 0x9f) return i;
  }
  return std::nullopt;
}

uint64_t largest_queue(const std::string& out) {
  static const std::regex queue(R"(\| queue (\d+) \|)");
  uint64_t largest = 0;
  for (const auto& line : lines_with(out, "[stats] ")) {
    std::smatch m;
    if (std::regex_search(line, m, queue)) largest = std::max<uint64_t>(largest, std::stoull(m[1]));
  }
  return largest;
}

// Stops the miner and returns its whole output once it has exited cleanly.
std::string stop_cleanly(MinerProcess& miner) {
  miner.interrupt();
  const ExitStatus status = miner.wait_exit(std::chrono::seconds(40));
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  return miner.out();
}

TEST(HostilePool, LongJobIdsAreRefusedAndCostNeitherMemoryNorLog) {
  TempDir work("long_id");
  ModePool served("long-id");
  MinerProcess miner(AZA_SIM_BINARY, miner_args(served.loopback.url()), {}, work.path());
  // A template with a megabyte of id is refused; three statistics lines
  // later nothing of it has been kept or printed (a miner that took it would
  // have been mining and logging it all along).
  ASSERT_TRUE(miner.wait_for_text("JOB REFUSED", std::chrono::seconds(40))) << miner.out();
  const size_t refused_at = miner.out().find("JOB REFUSED");
  ASSERT_TRUE(
      miner.wait_for_out([&](const std::string& out) { return count_of(out.substr(refused_at), "[stats] ") >= 3; },
                         std::chrono::seconds(40)));
  const uint64_t peak_kb = peak_rss_kb(miner.pid());
  const std::string out = stop_cleanly(miner);
  EXPECT_NE(out.find("JOB REFUSED from " + served.loopback.url() + ": job_id of 1048582 bytes, longer than 128."),
            std::string::npos)
      << out.substr(0, 2000);
  // A bound refusal is not about signatures: no hint on the signature rules.
  EXPECT_EQ(out.find("must verify with the DazoZive key"), std::string::npos) << out.substr(0, 2000);
  EXPECT_EQ(out.find("--require-signed-jobs"), std::string::npos) << out.substr(0, 2000);
  EXPECT_LT(out.size(), 64u * 1024) << "no id is printed";
  EXPECT_LT(peak_kb, 200u * 1024) << "peak memory in kB";
  EXPECT_EQ(served.accepted(), 0u);
  EXPECT_EQ(number_after(out, "summary:", "accepted "), 0u);
  std::fprintf(stderr, "[figures] long-id: peak %llu kB, log %zu bytes\n", static_cast<unsigned long long>(peak_kb),
               out.size());
}

TEST(HostilePool, EveryShareABlockStillLeavesTheQueueBounded) {
  TempDir work("all_blocks");
  ModePool served("all-blocks");
  MinerProcess miner(AZA_SIM_BINARY, miner_args(served.loopback.url(), {"--submit-queue", "8"}), {}, work.path());
  // Wait for statistics lines while the 5 s submissions hold the queue.
  ASSERT_TRUE(miner.wait_for_out([](const std::string& out) { return count_of(out, "[stats] ") >= 4; },
                                 std::chrono::seconds(40)));
  const std::string out = stop_cleanly(miner);
  const uint64_t largest = largest_queue(out);
  EXPECT_GT(largest, 8u) << "blocks go beyond the capacity";
  EXPECT_LE(largest, 8u + 64u) << "but no further than the hard limit";
  EXPECT_GT(number_after(out, "summary:", "(queue full ").value_or(0), 0u);
  std::fprintf(stderr, "[figures] all-blocks: largest queue %llu\n", static_cast<unsigned long long>(largest));
}

TEST(HostilePool, ControlCharactersNeverReachTheTerminal) {
  TempDir work("control");
  testpool::TestPoolConfig base;
  base.share_difficulty = 2000;
  ModePool served("control-chars", base);
  MinerProcess miner(AZA_SIM_BINARY, miner_args(served.loopback.url()), {}, work.path());
  ASSERT_TRUE(miner.wait_for_out([&](const std::string&) { return served.accepted() >= 3; }, std::chrono::seconds(40)))
      << miner.out();
  const std::string out = stop_cleanly(miner);
  const auto at = control_byte_at(out + miner.err());
  EXPECT_FALSE(at) << "control byte at " << *at << " in " << out;
  EXPECT_NE(out.find("\\x1b]0;owned\\x07\\x1b[2J\\x0a[GPU0] share ACCEPTED\\x7f\\u009b2J"), std::string::npos);
  EXPECT_EQ(count_of(out, "\n[GPU0] share ACCEPTED"), 0u) << "no forged line";
  // Ids went back byte for byte: every share the miner counts, the pool took.
  EXPECT_EQ(number_after(out, "summary:", "accepted "), served.accepted());
}

struct RateCase {
  const char* mode;
  bool no_job;
};

class PoolAnsweringAtOnce : public testing::TestWithParam<RateCase> {};

TEST_P(PoolAnsweringAtOnce, IsAskedAtMostTwentyTimesASecond) {
  TempDir work("rate");
  ModePool served(GetParam().mode);
  const auto requests = [&] {
    const auto a = served.pool().account(USER, "rig");
    return GetParam().no_job ? a.no_job : a.templates;
  };
  MinerProcess miner(AZA_SIM_BINARY, miner_args(served.loopback.url()), {}, work.path());
  ASSERT_TRUE(miner.wait_for_out([&](const std::string&) { return requests() >= 1; }, std::chrono::seconds(40)));
  const auto first = std::chrono::steady_clock::now();
  const uint64_t at_first = requests();
  ASSERT_TRUE(
      miner.wait_for_out([&](const std::string&) { return requests() >= at_first + 40; }, std::chrono::seconds(40)));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - first).count();
  const double rate = static_cast<double>(requests() - at_first) / seconds;
  stop_cleanly(miner);
  // A floor of 50 ms a pass: 40 passes take 2 s at least, however fast the
  // pool; a busy machine only makes them slower.
  EXPECT_LE(rate, 21.0);
  std::fprintf(stderr, "[figures] %s: %.1f requests/s\n", GetParam().mode, rate);
}

INSTANTIATE_TEST_SUITE_P(Modes, PoolAnsweringAtOnce,
                         testing::Values(RateCase{"instant-no-job", true}, RateCase{"instant-template", false}),
                         [](const auto& info) { return std::string(info.param.no_job ? "NoJob" : "SameTemplate"); });

class RedirectedPool : public testing::TestWithParam<const char*> {};

TEST_P(RedirectedPool, SharesArriveAsPostsAndCountAlike) {
  TempDir work("redirect");
  testpool::TestPoolConfig base;
  base.share_difficulty = 2000;
  ModePool served(GetParam(), base);
  testpool::RedirectServer front(served.mode.redirect_status, served.loopback.url());
  ASSERT_TRUE(front.start("127.0.0.1", 0));
  MinerProcess miner(AZA_SIM_BINARY, miner_args(front.url()), {}, work.path());
  ASSERT_TRUE(miner.wait_for_out([&](const std::string&) { return served.accepted() >= 3; }, std::chrono::seconds(40)))
      << miner.out();
  const std::string out = stop_cleanly(miner);
  EXPECT_EQ(number_after(out, "summary:", "accepted "), served.accepted());
}

INSTANTIATE_TEST_SUITE_P(Statuses, RedirectedPool, testing::Values("redirect-301", "redirect-302", "redirect-307"),
                         [](const auto& info) { return "http_" + std::string(info.param).substr(9); });

TEST(HostilePool, SharesStillQueuedAtShutdownAreCounted) {
  TempDir work("slow");
  ModePool served("slow-submits");
  MinerProcess miner(AZA_SIM_BINARY, miner_args(served.loopback.url(), {"--submit-queue", "16"}), {}, work.path());
  ASSERT_TRUE(miner.wait_for_out([](const std::string& out) { return out.find("| queue 16 |") != std::string::npos; },
                                 std::chrono::seconds(40)))
      << miner.out();
  const std::string out = stop_cleanly(miner);
  const auto left_lines = lines_with(out, "candidate(s) abandoned: still queued at shutdown");
  ASSERT_EQ(left_lines.size(), 1u) << out;
  const uint64_t left = std::stoull(left_lines[0].substr(left_lines[0].find("] ") + 2));
  EXPECT_GE(left, 1u);
  EXPECT_LE(left, 16u);
  const uint64_t abandoned = number_after(out, "summary:", "abandoned ").value_or(0);
  EXPECT_GE(abandoned, left);
  // Every share the miner counts is one the pool took.
  EXPECT_EQ(number_after(out, "summary:", "accepted "), served.accepted());
}

}  // namespace
}  // namespace aza::e2e
