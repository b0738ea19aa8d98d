// Costs of the pool client's loops: the per-pass bookkeeping of the getwork
// thread, and one share or template round trip against the test pool over
// loopback HTTP (client, server and classification together).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

#include "common/run_flags.h"
#include "common/stats.h"
#include "pipeline/devfee_schedule.h"
#include "pipeline/hashrate_meter.h"
#include "pool/job_parse.h"
#include "pool/job_signature.h"
#include "pipeline/submit_worker.h"
#include "pow/poseidon2.h"
#include "testpool/pool_server.h"
#include "testpool/test_pool.h"

namespace aza {
namespace {

using namespace std::chrono_literals;

void BM_DevFeeTickAndTimeLeft(benchmark::State& state) {
  auto now = std::chrono::steady_clock::now();
  DevFeeSchedule schedule(1000, now);
  for (auto _ : state) {
    now += 37ms;
    benchmark::DoNotOptimize(schedule.tick(now));
    benchmark::DoNotOptimize(schedule.time_to_switch(now));
  }
}
BENCHMARK(BM_DevFeeTickAndTimeLeft);

void BM_HashrateReportedRate(benchmark::State& state) {
  auto hashes = std::make_shared<GpuCounterArray>(static_cast<size_t>(state.range(0)));
  auto now = std::chrono::steady_clock::now();
  HashrateMeter meter(std::nullopt, hashes, now);
  for (auto _ : state) {
    hashes->add(0, 1'000'000);
    now += 100ms;
    benchmark::DoNotOptimize(meter.reported_rate(now));
  }
}
BENCHMARK(BM_HashrateReportedRate)->Arg(1)->Arg(8);

struct LoopbackPool {
  LoopbackPool(testpool::TestPoolConfig config) {
    config.template_interval = 0ms;
    pool = testpool::TestPool::create(config).value();
    server = std::make_unique<testpool::PoolServer>(*pool);
    (void)server->start("127.0.0.1", 0);
    client = std::make_shared<PoolClient>(server->url(), "qzBench", "bench", 10'000ms, false);
  }
  ~LoopbackPool() { server->stop(); }
  std::unique_ptr<testpool::TestPool> pool;
  std::unique_ptr<testpool::PoolServer> server;
  std::shared_ptr<PoolClient> client;
};

// One accepted share: params, HTTP round trip, the pool's host re-hash and
// bookkeeping, classification and counting.
void BM_SubmitAcceptedShare(benchmark::State& state) {
  testpool::TestPoolConfig config;
  config.share_difficulty = 1;
  config.block_difficulty = ~uint64_t{0};
  LoopbackPool lb(config);
  RpcOutcome template_answer = lb.client->rpc_call("quantus_getBlockTemplate",
                                                   {{"address", "qzBench"}, {"wait_ms", 0}, {"worker", "bench"}});
  auto job = std::make_shared<const Job>(*parse_job(template_answer.value(), false));

  auto stats = std::make_shared<Stats>();
  SubmitWorkerArgs args{.clients = ClientPair{lb.client, lb.client},
                        .slot = std::make_shared<JobSlot>(),
                        .stats = stats,
                        .stop_flag = make_stop_flag(),
                        .queue = std::make_shared<ShareQueue>(stats, 16)};
  args.hooks.log = [](std::string_view) {};
  ShareCandidate c;
  c.job = job;
  c.found_at = std::chrono::steady_clock::now();
  std::copy(job->nonce_prefix.begin(), job->nonce_prefix.end(), c.nonce.begin());
  uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    std::memcpy(c.nonce.data() + 56, &n, sizeof n);  // a fresh nonce: no duplicate
    submit_candidate(args, c);
  }
  if (read(stats->user.accepted) != n) state.SkipWithError("a share was not accepted");
}
BENCHMARK(BM_SubmitAcceptedShare)->UseRealTime()->Unit(benchmark::kMicrosecond);

// One template request answered at once, parsed and signature-checked: the
// getwork thread's cost per pass apart from the long poll itself.
void BM_TemplateParsedAndVerified(benchmark::State& state) {
  testpool::TestPoolConfig config;
  config.signing_seed_hex = std::string(64, '5');
  LoopbackPool lb(config);
  const std::string key = *lb.pool->public_key_hex();
  const nlohmann::json params = {{"address", "qzBench"}, {"wait_ms", 0}, {"worker", "bench"}};
  for (auto _ : state) {
    RpcOutcome outcome = lb.client->rpc_call("quantus_getBlockTemplate", params);
    auto job = parse_job(outcome.value(), false);
    if (!job || !verify_job_signature(outcome.value(), *job, "qzBench", false, key)) {
      state.SkipWithError("template refused");
      break;
    }
  }
}
BENCHMARK(BM_TemplateParsedAndVerified)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace aza
