// The whole miner on simulated GPUs: hashes per second as the program itself
// counts them, and its resident size at start and at the end of a run in
// which the pool changes its template every half second.
//
// AZA_BENCH_SECONDS sets the mining time of each case (default 20).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testpool/pool_server.h"
#include "testpool/test_pool.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the whole file as raw bytes and returns an empty string when it cannot be opened; it is
// polled while the miner is still writing, so a call can see output that is only partly written.
std::string slurp(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// VmRSS of a process in KiB, 0 when unreadable.
double resident_kib(pid_t pid) {
  // Linux only: once the process has been reaped this file no longer opens, the loop reads nothing
  // and the result is 0.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The text after "VmRSS:" is something like "   51234 kB", and stod skips the leading blanks
    // and stops at " kB", giving 51234.
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6));
  }
  return 0;
}

uint64_t bench_seconds() {
  const char* text = std::getenv("AZA_BENCH_SECONDS");
  // Unset gives 20, "5" gives 5, and text that is not a number gives 0, which makes each case mine
  // for zero seconds.
  return text != nullptr ? std::strtoull(text, nullptr, 10) : 20;
}

// Starts the miner with the given environment in place of this process's own, sends its stdout to
// out and its stderr to /dev/null, and returns -1 if the spawn fails.
pid_t spawn_miner(const std::vector<std::string>& args, const std::vector<std::string>& env, const fs::path& out) {
  std::vector<std::string> argv_text{AZA_SIM_BINARY};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The char pointers point into argv_text and env_text, so both vectors must live until
  // posix_spawn has returned.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // O_TRUNC empties the output file on each spawn, so the later "[stats]" and "summary: " searches
  // only see this run.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so AZA_SIM_BINARY must be a usable path; pid is reset on
  // failure because its value is then unspecified.
  if (posix_spawn(&pid, argv_text[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// args: number of simulated GPUs (all 8.9 with 2 SMs), blocks per batch.
void BM_MinerOnSimulatedGpus(benchmark::State& state) {
  const auto gpus = static_cast<int>(state.range(0));
  const auto blocks = state.range(1);
  const uint64_t seconds = bench_seconds();
  // The directory is named after this process's id, so separate benchmark processes do not share
  // output or config files.
  const fs::path work = fs::temp_directory_path() / ("aza_miner_bench_" + std::to_string(::getpid()));
  fs::create_directories(work);

  aza::testpool::TestPoolConfig config;
  // Port 0 has the system pick a free port, and the miner is given it through server.url().
  config.port = 0;
  config.template_interval = 500ms;  // frequent job changes
  config.share_difficulty = 50'000;
  auto pool = std::move(aza::testpool::TestPool::create(config)).value();
  aza::testpool::PoolServer server(*pool);
  if (!server.start("127.0.0.1", 0)) {
    state.SkipWithError("pool did not start");
    return;
  }

  std::string devices;
  for (int i = 0; i < gpus; ++i) devices += (i ? ",8.9:2" : "8.9:2");
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = spawn_miner(
        {"--pool", server.url(), "--address", "qzBench", "--dev-address", "qzDev", "--worker", "bench", "--no-autotune",
         "--kernel", "energy", "--blocks", std::to_string(blocks), "--threads", "128", "--iters", "4", "--stats-every",
         "1"},
        {"QTC_SIM_DEVICES=" + devices, "NO_COLOR=1", "XDG_CONFIG_HOME=" + (work / "config").string()}, work / "out");
    if (pid < 0) {
      state.SkipWithError("miner did not start");
      break;
    }
    // The resident size once mining is under way (first statistics line).
    double rss_start = 0;
    // Waits up to 30 s after the spawn; if no "[stats]" line appears, rss_start stays 0 and the
    // timed run still goes ahead.
    while (std::chrono::steady_clock::now() - started < 30s) {
      if (slurp(work / "out").find("[stats]") != std::string::npos) {
        rss_start = resident_kib(pid);
        break;
      }
      std::this_thread::sleep_for(20ms);
    }
    // The clock starts after the startup wait, so elapsed leaves out device setup but includes the
    // shutdown time up to waitpid.
    const auto mining_from = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Read before SIGINT, while the process is still mining.
    const double rss_end = resident_kib(pid);
    ::kill(pid, SIGINT);
    int raw = 0;
    ::waitpid(pid, &raw, 0);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - mining_from).count();
    state.SetIterationTime(elapsed);

    const std::string out = slurp(work / "out");
    const auto at = out.find("summary: ");
    uint64_t hashes = 0, run_seconds = 0;
    if (at != std::string::npos) {
      // Reads the first number after "summary: " as hashes, skips two words and reads the fourth
      // token as seconds; if extraction fails, the values come out 0.
      std::istringstream summary(out.substr(at + 9));
      std::string word;
      summary >> hashes >> word >> word >> run_seconds;
    }
    const auto accepted = pool->account("qzBench", "bench").accepted();
    // Uses the miner's own whole-second count, not elapsed: 400000000 hashes over 20 s gives 20
    // MH/s, and zero seconds gives 0.
    state.counters["MH/s"] = run_seconds > 0 ? static_cast<double>(hashes) / static_cast<double>(run_seconds) / 1e6 : 0;
    state.counters["MH/s/GPU"] = state.counters["MH/s"] / gpus;
    state.counters["shares/s"] = static_cast<double>(accepted) / elapsed;
    state.counters["templates"] = static_cast<double>(pool->templates_rolled());
    state.counters["RSS_start_KiB"] = rss_start;
    state.counters["RSS_end_KiB"] = rss_end;
    // 1 only on a normal exit with status 0; a death by signal gives 0.
    state.counters["exit_ok"] = WIFEXITED(raw) && WEXITSTATUS(raw) == 0 ? 1 : 0;
  }
  pool->shutdown();
  server.stop();
  fs::remove_all(work);
}

// One iteration per case runs the miner once, and manual time reports the elapsed value set above.
BENCHMARK(BM_MinerOnSimulatedGpus)
    ->ArgNames({"gpus", "blocks"})
    ->Args({1, 8})
    ->Args({2, 8})
    ->Args({2, 32})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
