// The whole miner on simulated GPUs against the test pool: shares found,
// re-checked, submitted and accepted; job changes; the pool's stale answer;
// the ordered shutdown on SIGINT; a GPU that fails; a pool that never answers.
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "e2e_support.h"
#include "gpu/device_info.h"
#include "tune/tune_key.h"
#include "program_version.h"
#include "qtc_sim_config.h"

namespace aza::e2e {
namespace {

namespace fs = std::filesystem;

const std::string USER = "qzUserAddress";
const std::string DEV = "qzDevAddress";

// Small batches keep a simulated batch to a few milliseconds, so job changes
// and the shutdown are seen quickly.
const std::vector<std::string> SMALL_GEOMETRY = {"--no-autotune", "--blocks", "4", "--threads", "64", "--iters", "2"};

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::vector<std::string> miner_args(const std::string& url, std::vector<std::string> extra) {
  std::vector<std::string> args = {"--pool", url, "--address", USER, "--dev-address", DEV, "--wait-ms", "1500"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// A tune cache that gives each of three different GPUs its own variant and a
// small geometry, keyed exactly as the program keys it (same simulated
// devices, so same names, bus ids and power limits).
void write_tune_cache(const fs::path& config_home, const std::string& devices,
                      const std::vector<std::pair<std::string, std::array<uint32_t, 3>>>& per_gpu) {
  auto specs = qtc_sim::parse_devices(devices);
  ASSERT_TRUE(specs);
  qtc_sim::SimConfig config;
  config.devices = *specs;
  qtc_sim::configure(config);
  nlohmann::ordered_json cache = nlohmann::ordered_json::object();
  for (size_t d = 0; d < per_gpu.size(); ++d) {
    auto name = device_description(static_cast<int>(d));
    ASSERT_TRUE(name) << name.error().chain();
    const auto& [variant, geometry] = per_gpu[d];
    cache[tune_key(static_cast<int>(d), *name)] = {{"variant", variant},
                                                   {"blocks", geometry[0]},
                                                   {"threads", geometry[1]},
                                                   {"iters", geometry[2]},
                                                   {"mhs", 1.5},
                                                   {"measured", "unix 0 on test"},
                                                   {"version", std::string(PROGRAM_VERSION)}};
  }
  qtc_sim::reset();
  fs::create_directories(config_home / "davedavoz-aza");
  std::ofstream(config_home / "davedavoz-aza" / "tune.json") << cache.dump(2);
}

std::set<std::string> thread_names(pid_t pid) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", ec)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    names.insert(name);
  }
  return names;
}

testpool::TestPoolConfig easy_pool() {
  testpool::TestPoolConfig config;
  config.template_interval = std::chrono::milliseconds(0);  // rolled by the test
  config.share_difficulty = 3000;
  return config;
}

TEST(MiningRun, ThreeGpusMineJobChangesAndCountAsThePoolDoes) {
  TempDir work("three");
  const std::string devices = "8.6:2,8.9:2,12.0:2";
  write_tune_cache(work.path() / "config", devices,
                   {{"fast86", {4, 256, 2}}, {"fast89", {4, 128, 2}}, {"prime", {4, 256, 2}}});
  PoolOnLoopback loopback(easy_pool());
  auto& pool = loopback.pool();
  MinerProcess miner(AZA_SIM_BINARY,
                     miner_args(loopback.url(), {"--worker", "rig", "--stats-every", "1", "--submit-threads", "2"}),
                     {{"QTC_SIM_DEVICES", devices}}, work.path());

  // Every GPU, each on its own variant from the cache, gets shares accepted.
  ASSERT_TRUE(miner.wait_for_out(
      [](const std::string& out) {
        return out.find("[GPU0] share ACCEPTED") != std::string::npos &&
               out.find("[GPU1] share ACCEPTED") != std::string::npos &&
               out.find("[GPU2] share ACCEPTED") != std::string::npos;
      },
      std::chrono::seconds(40)))
      << miner.out() << miner.err();
  const std::string started = miner.out();
  EXPECT_NE(started.find("[tune] GPU0 QTC Simulated GPU sm_86 (2 SM, cc 8.6): cached — fast86 4×256×2"),
            std::string::npos)
      << started;
  EXPECT_NE(started.find("[tune] GPU2 QTC Simulated GPU sm_120 (2 SM, cc 12.0): cached — prime 4×256×2"),
            std::string::npos);
  EXPECT_NE(started.find("submission: ≤ 2 in flight, queue ≤ 64 candidates"), std::string::npos);
  // The run's own threads by name (the simulated platform has unnamed ones).
  const std::set<std::string> names = thread_names(miner.pid());
  for (const char* name : {"getwork", "submit0", "submit1", "gpu0", "gpu1", "gpu2"}) {
    EXPECT_EQ(names.count(name), 1u) << name;
  }
  EXPECT_EQ(names.count("submit2"), 0u);

  // A new template: the GPUs move to it.
  size_t mark = miner.out().size();
  pool.roll_template();
  ASSERT_TRUE(miner.wait_for_text_after("share ACCEPTED job tpl2#3000", mark)) << miner.out().substr(mark);

  // The same template under a new target: the nonce counter goes on.
  mark = miner.out().size();
  pool.set_share_difficulty(testpool::WorkerKey{USER, "rig"}, 4000);
  ASSERT_TRUE(miner.wait_for_text_after("job tpl2#4000 : same template, target updated — nonce counter kept (0x", mark))
      << miner.out().substr(mark);
  // A few answers on the new variant: whatever was queued under the old one
  // has been answered by now, so the next answer is for the current job.
  ASSERT_TRUE(miner.wait_for_out(
      [mark](const std::string& out) { return count_of(out.substr(mark), "share ACCEPTED job tpl2#4000") >= 3; }));

  // The pool calls the next share stale: the GPUs pause until the job comes
  // back, then mine again. The queue submits its best candidates first, so
  // a weaker one found under the old target may still be waiting, or in
  // flight on the other submitter, and take the answer; that only marks its
  // own variant, so the answer is given again until it lands on the job the
  // GPUs mine.
  testpool::Fault stale;
  stale.kind = testpool::FaultKind::RpcError;
  stale.method = "quantus_submitWork";
  stale.remaining = 1;
  stale.code = -32010;
  stale.message = "stale share";
  const std::string current_stale = "share STALE job tpl2#4000 : stale share";
  uint64_t injected = 0;
  size_t stale_at = std::string::npos;
  while (stale_at == std::string::npos && injected < 8) {
    mark = miner.out().size();
    pool.add_fault(stale);
    ++injected;
    ASSERT_TRUE(miner.wait_for_text_after(": stale share", mark)) << miner.out().substr(mark);
    stale_at = miner.out().find(current_stale, mark);
  }
  ASSERT_NE(stale_at, std::string::npos) << miner.out().substr(mark);
  ASSERT_TRUE(miner.wait_for_text_after("waiting for a job", stale_at)) << miner.out().substr(stale_at);
  ASSERT_TRUE(miner.wait_for_text_after("share ACCEPTED", miner.out().find("waiting for a job", stale_at)));
  // The steps above guarantee eight accepted shares, not the eleven checked
  // below, nor a second of mining for the first statistics line: the steps
  // can all pass within that second, and on a loaded machine the GPUs find
  // fewer shares between them. The run goes on until both are there.
  ASSERT_TRUE(miner.wait_for_out([&pool](const std::string& out) {
    return pool.account(USER, "rig").accepted() > 10 && out.find("[stats] ") != std::string::npos;
  })) << pool.account(USER, "rig").accepted()
      << "\n"
      << miner.out();

  const size_t before_stop = miner.out().size();
  miner.interrupt();
  const ExitStatus status = miner.wait_exit();
  const std::string out = miner.out();
  ASSERT_TRUE(status.exited) << out.substr(before_stop);
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(miner.err(), "");

  // Ordered shutdown: the line, then the summary as the very last line, and
  // no statistics line once the shutdown has begun.
  const size_t shutdown_at = out.find("shutdown requested — finishing current batches…");
  ASSERT_NE(shutdown_at, std::string::npos);
  const size_t summary_at = out.find("summary: ", shutdown_at);
  ASSERT_NE(summary_at, std::string::npos);
  EXPECT_EQ(out.find('\n', summary_at), out.size() - 1) << out.substr(shutdown_at);
  EXPECT_EQ(out.find("[stats]", shutdown_at), std::string::npos);

  // Statistics lines name every GPU in list order with the NVML piece.
  const auto stats = lines_with(out, "[stats] ");
  ASSERT_FALSE(stats.empty());
  EXPECT_NE(stats.back().find("(GPU0 "), std::string::npos) << stats.back();
  EXPECT_LT(stats.back().find("GPU0 "), stats.back().find("GPU1 "));
  EXPECT_LT(stats.back().find("GPU1 "), stats.back().find("GPU2 "));
  EXPECT_NE(stats.back().find(" W "), std::string::npos) << stats.back();

  // The miner's counts are the pool's.
  const testpool::WorkerAccount account = pool.account(USER, "rig");
  const std::string summary = out.substr(summary_at);
  EXPECT_EQ(number_after(summary, "summary:", "accepted "), account.accepted()) << summary;
  EXPECT_EQ(number_after(summary, "summary:", "rejected "), account.rejected);
  EXPECT_EQ(number_after(summary, "summary:", "duplicates "), account.duplicates);
  EXPECT_EQ(number_after(summary, "summary:", "stale "), account.stale + injected)
      << "the injected answers are the +" << injected;
  EXPECT_EQ(number_after(summary, "summary:", "GPU≠host "), 0u);
  EXPECT_GT(account.accepted(), 10u);
  EXPECT_EQ(count_of(out, "share ACCEPTED"), account.shares);
  EXPECT_EQ(pool.account(DEV, "dev").submissions, 0u) << "no developer-fee window in a run this short";
  const auto hashes = number_after(summary, "summary:", "summary: ");
  ASSERT_TRUE(hashes);
  EXPECT_GT(*hashes, 0u);
}

// A run cut short by a failing GPU ends with status 1 (a supervisor must
// restart the rig), after the same ordered shutdown and summary as a signal,
// and one error line naming the GPU and the cause below the worker's own.
TEST(MiningRun, FailingEngineStopsTheRunInOrderWithStatusOne) {
  TempDir work("fault");
  PoolOnLoopback loopback(easy_pool());
  std::vector<std::string> extra = SMALL_GEOMETRY;
  extra.insert(extra.end(), {"--kernel", "energy", "--submit-threads", "0", "--submit-queue", "0"});
  MinerProcess miner(AZA_SIM_BINARY, miner_args(loopback.url(), extra),
                     {{"QTC_SIM_DEVICES", "8.9:2,8.9:2"}, {"QTC_SIM_FAULTS", "cudaLaunchKernel@40=2"}}, work.path());
  const ExitStatus status = miner.wait_exit(std::chrono::seconds(30));
  const std::string out = miner.out();
  ASSERT_TRUE(status.exited) << out << miner.err();
  EXPECT_EQ(status.code, 1);
  const std::string err = miner.err();
  EXPECT_TRUE(err.starts_with("[GPU] worker thread stopped on error: ")) << err;
  EXPECT_EQ(count_of(err, "\n"), 2u) << err;
  // The error line repeats the worker's cause, naming the GPU that failed.
  const std::vector<std::string> stopped = lines_with(err, "[GPU] worker thread stopped on error: ");
  const std::vector<std::string> errors = lines_with(err, "error: mining stopped because GPU");
  ASSERT_EQ(stopped.size(), 1u) << err;
  ASSERT_EQ(errors.size(), 1u) << err;
  EXPECT_TRUE(err.ends_with(errors[0] + "\n")) << "the error line comes last\n" << err;
  const std::string cause = stopped[0].substr(std::string("[GPU] worker thread stopped on error: ").size());
  const std::string gpu = cause.starts_with("GPU 1 ") ? "GPU1" : "GPU0";
  EXPECT_EQ(errors[0], "error: mining stopped because " + gpu + " failed: " + cause);
  EXPECT_NE(out.find("submission: ≤ 1 in flight, queue ≤ 1 candidates"), std::string::npos);
  const size_t shutdown_at = out.find("shutdown requested — finishing current batches…");
  ASSERT_NE(shutdown_at, std::string::npos) << out;
  EXPECT_NE(out.find("summary: ", shutdown_at), std::string::npos);
}

TEST(MiningRun, UnreadableHostNameMinesAsGpuAndListOrderNamesTheWorkers) {
  TempDir work("hostname");
  PoolOnLoopback loopback(easy_pool());
  std::vector<std::string> extra = SMALL_GEOMETRY;
  // --stats-every 0 counts as 1.
  extra.insert(extra.end(), {"--gpu-list", "1,0", "--stats-every", "0"});
  MinerProcess miner(AZA_SIM_BINARY, miner_args(loopback.url(), extra),
                     {{"QTC_SIM_DEVICES", "8.9:2,8.9:2"},
                      {"DAVEDAVOZ_AZA_HOSTNAME_FILE", (work.path() / "no-such-hostname").string()},
                      {"QTC_SIM_NVML", "0"}},
                     work.path());
  ASSERT_TRUE(miner.wait_for_text("[stats] ")) << miner.out() << miner.err();
  ASSERT_TRUE(miner.wait_for_text("share ACCEPTED")) << miner.out();
  const std::set<std::string> names = thread_names(miner.pid());
  EXPECT_TRUE(names.count("gpu1") == 1 && names.count("gpu0") == 1 && names.count("submit0") == 1);
  // A second signal during the shutdown changes nothing.
  miner.interrupt();
  ASSERT_TRUE(miner.wait_for_text("shutdown requested")) << miner.out();
  miner.interrupt();
  const ExitStatus status = miner.wait_exit();
  EXPECT_TRUE(status.exited && status.code == 0);
  const std::string out = miner.out();
  EXPECT_EQ(count_of(out, "shutdown requested"), 1u);
  EXPECT_EQ(count_of(out, "summary: "), 1u);
  EXPECT_NE(out.find("  Worker      gpu\n"), std::string::npos) << out;
  EXPECT_GT(loopback.pool().account(USER, "gpu").accepted(), 0u);
  // Pieces in list order, without NVML: plain rates.
  const auto stats = lines_with(out, "[stats] ");
  ASSERT_FALSE(stats.empty());
  EXPECT_LT(stats.front().find("GPU1 "), stats.front().find("GPU0 ")) << stats.front();
  EXPECT_EQ(stats.front().find(" W "), std::string::npos) << stats.front();
}

// Accepts connections into its backlog and never answers them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd_); }
  [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(MiningRun, PoolThatNeverAnswersLeavesTheGpusWaitingAndSigtermStillStopsAtOnce) {
  TempDir work("silent");
  SilentListener silent;
  MinerProcess miner(AZA_SIM_BINARY, miner_args(silent.url(), with(SMALL_GEOMETRY, {"--stats-every", "1"})),
                     {{"QTC_SIM_DEVICES", "8.6:2"}}, work.path());
  ASSERT_TRUE(miner.wait_for_text("[GPU0] waiting for a job")) << miner.out() << miner.err();
  ASSERT_TRUE(miner.wait_for_text("[stats] 0.0 MH/s (GPU0 0.0")) << miner.out();
  EXPECT_NE(miner.out().find("| job NONE |"), std::string::npos);
  // The getwork thread is stuck in its request; the exit must not wait for it.
  const auto asked = std::chrono::steady_clock::now();
  miner.terminate();
  const ExitStatus status = miner.wait_exit(std::chrono::seconds(10));
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
  ASSERT_TRUE(status.exited) << miner.out();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(miner.err(), "");
  EXPECT_NE(miner.out().find("summary: 0 hashes in "), std::string::npos) << miner.out();
}

TEST(MiningRun, SignalDuringStartUpDoesNotInterruptItAndStopsRightAfter) {
  TempDir work("early");
  PoolOnLoopback loopback(easy_pool());
  // Without geometry options the fast86 validation of an 8.6 GPU runs on its
  // full default grid: seconds of start-up in which to send the signal.
  MinerProcess miner(AZA_SIM_BINARY, miner_args(loopback.url(), {"--no-autotune", "--stats-every", "1"}),
                     {{"QTC_SIM_DEVICES", "8.6:2"}}, work.path());
  ASSERT_TRUE(miner.wait_for_text("GPU0: validating fast86 before mining")) << miner.out() << miner.err();
  miner.interrupt();
  const ExitStatus status = miner.wait_exit(std::chrono::seconds(60));
  const std::string out = miner.out();
  ASSERT_TRUE(status.exited) << out;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(miner.err(), "");
  // Start-up ran to its end (validation, banner, engines), then the run
  // stopped at its first check: no statistics line at all.
  EXPECT_NE(out.find("selftest OK"), std::string::npos) << out;
  EXPECT_NE(out.find("dev fee: 1% (mining time)"), std::string::npos);
  EXPECT_LT(out.find("submission: "), out.find("shutdown requested — finishing current batches…"));
  EXPECT_EQ(out.find("[stats]"), std::string::npos) << out;
  EXPECT_NE(out.find("summary: "), std::string::npos);
}

// A geometry that no launch can take is refused at start-up with the
// engine's own words and status 1; before, it passed start-up and the first
// launch in the worker failed (forced variant, measured or not).
TEST(MiningRun, CommandLineGeometryNoLaunchCanTakeIsRefusedAtStartUp) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--no-autotune", "--blocks", "4294967295"}, "error: invalid launch geometry for energy\n"},
      {{"--kernel", "hb89", "--blocks", "4294967295", "--threads", "1024", "--iters", "1"},
       "error: invalid launch geometry for hb89\n"},
      // 2^16 × 256 × 5 nonces: past the limb family's nonce space.
      {{"--no-autotune", "--kernel", "compact", "--blocks", "65536", "--threads", "256", "--iters", "5"},
       "error: invalid launch geometry for compact\n"},
  };
  for (const Case& c : cases) {
    TempDir work("geometry");
    PoolOnLoopback loopback(easy_pool());
    const Finished run = run_to_end(AZA_SIM_BINARY, miner_args(loopback.url(), c.args), {{"QTC_SIM_DEVICES", "8.9:2"}},
                                    work.path(), std::chrono::seconds(60));
    ASSERT_TRUE(run.status.exited) << run.out;
    EXPECT_EQ(run.status.code, 1) << run.out;
    EXPECT_EQ(run.err, c.error);
    EXPECT_EQ(run.out.find("submission:"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("measuring"), std::string::npos) << "refused before any measurement\n" << run.out;
  }
}

// A cached entry that can never run (0 blocks here) is measured again and
// replaced; before, every start died at the worker's first launch.
TEST(MiningRun, CachedEntryThatCanNeverRunIsMeasuredAgainAndReplaced) {
  TempDir work("cache");
  // A 7.5 GPU measures only energy and compact: the shortest tuning there is.
  const std::string devices = "7.5:1";
  write_tune_cache(work.path() / "config", devices, {{"compact", {0, 128, 2}}});
  PoolOnLoopback loopback(easy_pool());
  MinerProcess miner(AZA_SIM_BINARY, miner_args(loopback.url(), {"--stats-every", "1"}), {{"QTC_SIM_DEVICES", devices}},
                     work.path());
  ASSERT_TRUE(miner.wait_for_text("[GPU0] share ACCEPTED", std::chrono::seconds(120))) << miner.out() << miner.err();
  miner.interrupt();
  const ExitStatus status = miner.wait_exit(std::chrono::seconds(30));
  const std::string out = miner.out();
  ASSERT_TRUE(status.exited) << out;
  EXPECT_EQ(status.code, 0) << miner.err();
  EXPECT_EQ(miner.err(), "");
  EXPECT_NE(out.find(": measuring kernels and batch geometry"), std::string::npos) << out;
  EXPECT_EQ(out.find(": cached — "), std::string::npos) << out;

  std::ifstream file(work.path() / "config" / "davedavoz-aza" / "tune.json");
  const auto cache = nlohmann::json::parse(file, nullptr, false);
  ASSERT_TRUE(cache.is_object() && cache.size() == 1u) << cache.dump();
  const auto& entry = cache.begin().value();
  EXPECT_GT(entry.at("blocks").get<uint64_t>(), 0u) << cache.dump();
  EXPECT_NE(entry.at("measured").get<std::string>(), "unix 0 on test") << "the entry was replaced";
}

}  // namespace
}  // namespace aza::e2e
