// What the GPU worker costs the host per batch, and what it mines on
// simulated GPUs compared with the bare engine loop of the same variant.
//
//  - BM_ProcessBatch: the host re-check of one batch alone (rebuild, host
//    hash, push) for a given number of reported indices.
//  - BM_WorkerOwnTime: on a simulated GPU, a batch is launched and left to
//    finish; the timed part is what the worker does with it afterwards
//    (collect, re-hash, push). The counter batch_ms is the batch's own
//    running time, so own time / batch time is the host's share.
//  - BM_WorkerThroughput: the real worker thread; hashes per second.
//  - BM_BareEngine: launch/collect on two buffers with no host check; the
//    ceiling the worker's throughput is measured against.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

#include "common/gpu_counter_array.h"
#include "common/run_flags.h"
#include "common/stats.h"
#include "gpu/device_info.h"
#include "gpu/gpu_engine.h"
#include "gpu/gpu_worker.h"
#include "gpu/gpu_worker_batch.h"
#include "pipeline/job_slot.h"
#include "pipeline/share_queue.h"
#include "qtc_cuda.h"
#include "qtc_sim_config.h"
#include "ui/color.h"

namespace aza {
namespace {

using Clock = std::chrono::steady_clock;

struct Variant {
  KernelKind kind;
  int major, minor;
};
constexpr std::array<Variant, 3> VARIANTS{
    {{KernelKind::energy, 8, 6}, {KernelKind::fast86, 8, 6}, {KernelKind::prime, 12, 0}}};

const Variant& variant_of(const benchmark::State& state) { return VARIANTS[static_cast<size_t>(state.range(0))]; }

void use_device(const Variant& v) {
  qtc_sim::SimConfig config;
  config.devices = {qtc_sim::DeviceSpec{v.major, v.minor, 2}};
  qtc_sim::configure(config);
}

Geometry geometry_of(const Variant& v) {
  const Result<int> sms = sm_count(0);
  return default_geometry(v.kind, 0, sms ? *sms : 1);
}

// About `per_batch` shares per batch of `batch` nonces.
std::shared_ptr<Job> bench_job(uint64_t batch, double per_batch) {
  auto job = std::make_shared<Job>();
  job->job_id = "bench";
  std::mt19937_64 rng(7);
  for (auto& b : job->mining_hash) b = static_cast<uint8_t>(rng());
  const double fraction = per_batch / static_cast<double>(batch);
  const auto word = static_cast<uint32_t>(fraction * 4294967296.0);
  for (int i = 0; i < 4; ++i) job->share_target[i] = static_cast<uint8_t>(word >> (24 - 8 * i));
  return job;
}

struct Records {
  std::shared_ptr<JobSlot> slot = std::make_shared<JobSlot>();
  std::shared_ptr<Stats> stats = std::make_shared<Stats>();
  std::shared_ptr<StopFlag> stop_flag = make_stop_flag();
  std::shared_ptr<GpuCounterArray> gpu_hashes = std::make_shared<GpuCounterArray>(1);
  std::shared_ptr<ShareQueue> queue = std::make_shared<ShareQueue>(stats, 256);
  std::shared_ptr<GpuCounterArray> gpu_busy = std::make_shared<GpuCounterArray>(1);
  JobIdPredicate job_valid = [slot = slot](std::string_view id) { return job_valid_predicate(*slot, id); };
};

void BM_ProcessBatch(benchmark::State& state) {
  store_color(false);
  Records records;
  auto job = bench_job(1, 1);
  job->share_target.fill(0xff);  // every index is a share: each one is hashed and pushed
  records.slot->publish(job);
  BatchSinks sinks{0, 0, *records.gpu_hashes, *records.stats, *records.queue, records.job_valid};
  std::array<uint8_t, 32> nonce_hi{1, 2, 3};
  std::array<uint8_t, 24> fixed_lo{4, 5, 6};
  BatchResult batch;
  batch.indices.resize(static_cast<size_t>(state.range(0)));
  batch.raw_count = static_cast<uint32_t>(batch.indices.size());
  batch.nonces_done = 1 << 17;
  uint64_t next = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint64_t& index : batch.indices) index = next++;  // fresh nonces: no duplicate shortcut
    state.ResumeTiming();
    benchmark::DoNotOptimize(process_batch(batch, job, nonce_hi, fixed_lo, sinks));
  }
  state.counters["indices"] = benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessBatch)->Arg(0)->Arg(4)->Arg(15)->Arg(256)->ArgName("reported");

void BM_WorkerOwnTime(benchmark::State& state) {
  store_color(false);
  const Variant& v = variant_of(state);
  use_device(v);
  {
    const Geometry g = geometry_of(v);
    Result<GpuEngine> engine = GpuEngine::create(0, 0, v.kind);
    if (!engine) {
      state.SkipWithError(engine.error().chain().c_str());
      return;
    }
    Records records;
    auto job = bench_job(g.batch_size(), 4);
    records.slot->publish(job);
    BatchSinks sinks{0, 0, *records.gpu_hashes, *records.stats, *records.queue, records.job_valid};
    std::array<uint8_t, 32> nonce_hi{9, 8, 7};
    std::array<uint8_t, 32> base32{6, 5, 4};
    if (!engine->set_job(job->mining_hash, nonce_hi, base32, job->share_target)) {
      state.SkipWithError("set_job failed");
      return;
    }
    const std::span<const uint8_t, 24> fixed_lo(base32.data(), 24);
    double batch_seconds = 0;
    uint64_t start = 0;
    uint64_t reported = 0;
    for (auto _ : state) {
      const auto launched = Clock::now();
      if (!engine->launch(start, g.blocks, g.threads, g.iters, 0)) {
        state.SkipWithError("launch failed");
        break;
      }
      start += g.batch_size();
      cudaDeviceSynchronize();
      const auto done = Clock::now();
      Result<BatchResult> batch = engine->collect(0);
      if (!batch) {
        state.SkipWithError("collect failed");
        break;
      }
      process_batch(*batch, job, nonce_hi, fixed_lo, sinks);
      const auto checked = Clock::now();
      reported += batch->indices.size();
      batch_seconds += std::chrono::duration<double>(done - launched).count();
      state.SetIterationTime(std::chrono::duration<double>(checked - done).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["batch_ms"] = batch_seconds / n * 1e3;
    state.counters["reported_per_batch"] = static_cast<double>(reported) / n;
    state.counters["batch_nonces"] = static_cast<double>(g.batch_size());
    state.SetLabel(std::string(kind_name(v.kind)));
  }
  qtc_sim::reset();
}
// Manual time counts only the host's part, so a fixed number of batches:
// reaching a minimum time of host work alone would take hours of GPU work.
BENCHMARK(BM_WorkerOwnTime)
    ->DenseRange(0, 2)
    ->ArgName("variant")
    ->UseManualTime()
    ->Iterations(12)
    ->Unit(benchmark::kMicrosecond);

void BM_WorkerThroughput(benchmark::State& state) {
  store_color(false);
  const Variant& v = variant_of(state);
  use_device(v);
  {
    const Geometry g = geometry_of(v);
    Result<GpuEngine> engine = GpuEngine::create(0, 0, v.kind);
    if (!engine) {
      state.SkipWithError(engine.error().chain().c_str());
      return;
    }
    Records records;
    records.slot->publish(bench_job(g.batch_size(), 4));
    GpuWorkerArgs args{.slot = records.slot,
                       .stats = records.stats,
                       .stop_flag = records.stop_flag,
                       .gpu_hashes = records.gpu_hashes,
                       .queue = records.queue,
                       .gpu_busy = records.gpu_busy,
                       .engine = std::move(*engine),
                       .geometry = g,
                       .sleep = {}};
    std::thread worker([args = std::move(args)]() mutable { (void)gpu_worker(std::move(args)); });
    // The first batch includes the job upload; measure from the second on.
    while (records.gpu_hashes->load(0) < g.batch_size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const uint64_t first = records.gpu_hashes->load(0);
    for (auto _ : state) {
      const uint64_t goal = records.gpu_hashes->load(0) + g.batch_size();
      while (records.gpu_hashes->load(0) < goal) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const uint64_t hashes = records.gpu_hashes->load(0) - first;
    raise_stop(*records.stop_flag);
    worker.join();
    state.counters["hashes"] = benchmark::Counter(static_cast<double>(hashes), benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kind_name(v.kind)));
  }
  qtc_sim::reset();
}
BENCHMARK(BM_WorkerThroughput)->DenseRange(0, 2)->ArgName("variant")->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_BareEngine(benchmark::State& state) {
  const Variant& v = variant_of(state);
  use_device(v);
  {
    const Geometry g = geometry_of(v);
    Result<GpuEngine> engine = GpuEngine::create(0, 0, v.kind);
    if (!engine) {
      state.SkipWithError(engine.error().chain().c_str());
      return;
    }
    auto job = bench_job(g.batch_size(), 4);
    std::array<uint8_t, 32> nonce_hi{9, 8, 7};
    std::array<uint8_t, 32> base32{6, 5, 4};
    if (!engine->set_job(job->mining_hash, nonce_hi, base32, job->share_target)) {
      state.SkipWithError("set_job failed");
      return;
    }
    uint64_t start = 0;
    uint32_t buffer = 0;
    (void)engine->launch(start, g.blocks, g.threads, g.iters, buffer);
    for (auto _ : state) {
      start += g.batch_size();
      (void)engine->launch(start, g.blocks, g.threads, g.iters, buffer ^ 1);
      benchmark::DoNotOptimize(engine->collect(buffer));
      buffer ^= 1;
    }
    (void)engine->collect(buffer);
    state.counters["hashes"] = benchmark::Counter(static_cast<double>(state.iterations() * g.batch_size()),
                                                  benchmark::Counter::kIsRate);
    state.SetLabel(std::string(kind_name(v.kind)));
  }
  qtc_sim::reset();
}
BENCHMARK(BM_BareEngine)->DenseRange(0, 2)->ArgName("variant")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace aza
