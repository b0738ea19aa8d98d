#include "app/mining_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "app/named_thread.h"
#include "common/gpu_counter_array.h"
#include "common/run_flags.h"
#include "common/stats.h"
#include "gpu/gpu_worker.h"
#include "pipeline/hashrate_meter.h"
#include "pipeline/job_slot.h"
#include "pipeline/share_queue.h"
#include "pipeline/submit_worker.h"
#include "ui/log_line.h"

namespace aza {
namespace {

using Clock = std::chrono::steady_clock;

struct RunRecords {
  std::shared_ptr<GpuCounterArray> gpu_busy;
  std::shared_ptr<JobSlot> slot;
  std::shared_ptr<Stats> stats;
  std::shared_ptr<StopFlag> stop_flag;
  std::shared_ptr<GpuCounterArray> gpu_hashes;
  std::shared_ptr<ShareQueue> queue;
  std::shared_ptr<HashrateMeter> hashrate;
};

struct RunThreads {
  std::optional<std::thread> getwork;
  std::vector<std::thread> submitters;
  std::vector<std::thread> gpus;
  // What each GPU worker ended with, in list order: written by that worker
  // alone as it ends, read only after its join. Shared so a detached worker
  // never writes into a vector that is gone.
  std::shared_ptr<std::vector<Status>> gpu_outcomes;
  std::vector<int> gpu_devices;

  // After a failed start: nothing is joined; the threads wind down on the
  // stop flag and end with the process at the latest.
  void detach_all() {
    if (getwork && getwork->joinable()) getwork->detach();
    for (auto& t : submitters) t.detach();
    for (auto& t : gpus) t.detach();
  }
};

std::optional<double> announced_rate(double hint) {
  if (!(hint >= 1.0)) return std::nullopt;  // NaN fails this too
  return hint;
}

RunRecords create_records(size_t gpu_count, const MiningSettings& settings) {
  RunRecords r;
  r.gpu_busy = std::make_shared<GpuCounterArray>(gpu_count);
  r.slot = std::make_shared<JobSlot>();
  r.stats = std::make_shared<Stats>();
  r.stop_flag = make_stop_flag();
  r.gpu_hashes = std::make_shared<GpuCounterArray>(gpu_count);
  r.queue = std::make_shared<ShareQueue>(r.stats, std::max<size_t>(1, settings.submit_queue));
  r.hashrate = std::make_shared<HashrateMeter>(announced_rate(settings.hashrate_hint), r.gpu_hashes, Clock::now());
  return r;
}

Status start_threads(RunThreads& threads, const RunRecords& r, std::vector<MiningGpu>& gpus, const PoolClients& clients,
                     const std::shared_ptr<DevFeeSchedule>& devfee, const MiningSettings& settings) {
  GetworkArgs getwork{.clients = clients.getwork,
                      .slot = r.slot,
                      .stats = r.stats,
                      .stop_flag = r.stop_flag,
                      .queue = r.queue,
                      .hashrate = r.hashrate,
                      .devfee = devfee,
                      .wait_ms = settings.wait_ms};
  auto started = start_named_thread("getwork",
                                    [args = std::move(getwork)]() mutable { getwork_thread_main(std::move(args)); });
  if (!started) return std::move(started).error();
  threads.getwork = std::move(started).value();

  const size_t submitters = std::max<size_t>(1, settings.submit_threads);
  for (size_t i = 0; i < submitters; ++i) {
    SubmitWorkerArgs args{
        .clients = clients.submit, .slot = r.slot, .stats = r.stats, .stop_flag = r.stop_flag, .queue = r.queue};
    auto thread = start_named_thread(fmt::format("submit{}", i), [args = std::move(args)] { submit_worker(args); });
    if (!thread) return std::move(thread).error();
    threads.submitters.push_back(std::move(thread).value());
  }

  threads.gpu_outcomes = std::make_shared<std::vector<Status>>(gpus.size());
  for (size_t i = 0; i < gpus.size(); ++i) {
    const int device = gpus[i].device;
    threads.gpu_devices.push_back(device);
    GpuWorkerArgs args{.position = i,
                       .throttle_ms = settings.throttle_ms,
                       .slot = r.slot,
                       .stats = r.stats,
                       .stop_flag = r.stop_flag,
                       .gpu_hashes = r.gpu_hashes,
                       .queue = r.queue,
                       .gpu_busy = r.gpu_busy,
                       .engine = std::move(gpus[i].engine),
                       .geometry = gpus[i].geometry,
                       .sleep = {}};  // empty: real pauses
    auto thread = start_named_thread(fmt::format("gpu{}", device),
                                     [args = std::move(args), outcomes = threads.gpu_outcomes, i]() mutable {
                                       (*outcomes)[i] = gpu_worker(std::move(args));
                                     });
    if (!thread) return std::move(thread).error();
    threads.gpus.push_back(std::move(thread).value());
  }
  return {};
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

uint64_t whole_seconds(Clock::time_point from, Clock::time_point to) {
  const auto span = std::chrono::duration_cast<std::chrono::seconds>(to - from).count();
  return span > 0 ? static_cast<uint64_t>(span) : 0;
}

void stats_loop(const RunRecords& r, StatsReporter& reporter, uint64_t period_s, Clock::time_point start) {
  Clock::time_point last = start;
  while (!shutdown_requested.load() && !stop_raised(*r.stop_flag)) {
    std::this_thread::sleep_for(MAIN_LOOP_TICK);  // resumed by the library after a signal
    const Clock::time_point now = Clock::now();
    if (whole_seconds(last, now) < period_s) continue;
    log_line(reporter.next_line(seconds_between(last, now), whole_seconds(start, now)));
    last = Clock::now();
  }
}

void shut_down(RunThreads& threads, const RunRecords& r, Clock::time_point start) {
  log_line("shutdown requested — finishing current batches…");
  raise_stop(*r.stop_flag);
  // Workers first: their last batches still land in an open queue.
  for (auto& t : threads.gpus) t.join();
  r.queue->close();
  for (auto& t : threads.submitters) t.join();
  // The submitters stop without emptying the queue: what they left is
  // counted, so every candidate found leaves the queue counted one way.
  if (const size_t left = r.queue->abandon_remaining(); left > 0) log_line(left_at_shutdown_line(left));
  // A long poll may be in progress; it never delays the exit.
  if (threads.getwork) threads.getwork->detach();
  const Clock::time_point now = Clock::now();
  log_line(summary_line(r.gpu_hashes->sum(), seconds_between(start, now), read_user_counts(*r.stats)));
}

// A run that a failing GPU brought down is a failure, whatever the summary
// says: a supervisor must see a non-zero status and restart the rig. The
// first failing GPU in list order names the cause.
Status run_outcome(const RunThreads& threads) {
  for (size_t i = 0; i < threads.gpu_outcomes->size(); ++i) {
    const Status& outcome = (*threads.gpu_outcomes)[i];
    if (!outcome)
      return outcome.error().context(fmt::format("mining stopped because GPU{} failed", threads.gpu_devices[i]));
  }
  return {};
}

}  // namespace

void getwork_thread_main(GetworkArgs args) { getwork_loop(std::move(args)); }

Status run_mining(std::vector<MiningGpu> gpus, const PoolClients& clients,
                  const std::shared_ptr<DevFeeSchedule>& devfee, const MiningSettings& settings, PowerReader power) {
  RunRecords records = create_records(gpus.size(), settings);
  log_line(fmt::format("submission: ≤ {} in flight, queue ≤ {} candidates (weakest dropped beyond, never a block)",
                       std::max<size_t>(1, settings.submit_threads), std::max<size_t>(1, settings.submit_queue)));

  std::vector<int> devices;
  devices.reserve(gpus.size());
  for (const auto& gpu : gpus) devices.push_back(gpu.device);

  RunThreads threads;
  if (auto started = start_threads(threads, records, gpus, clients, devfee, settings); !started) {
    raise_stop(*records.stop_flag);
    threads.detach_all();
    return std::move(started).error();
  }

  StatsReporter reporter(StatsSources{.devices = std::move(devices),
                                      .gpu_hashes = records.gpu_hashes,
                                      .gpu_busy = records.gpu_busy,
                                      .stats = records.stats,
                                      .slot = records.slot,
                                      .queue = records.queue,
                                      .power = std::move(power)});
  const Clock::time_point start = Clock::now();
  stats_loop(records, reporter, std::max<uint64_t>(1, settings.stats_every_s), start);
  shut_down(threads, records, start);
  return run_outcome(threads);
}

}  // namespace aza
