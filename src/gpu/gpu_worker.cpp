#include "gpu/gpu_worker.h"

#include <cstdio>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "gpu/gpu_worker_batch.h"
#include "gpu/gpu_worker_busy.h"
#include "gpu/gpu_worker_random.h"
#include "gpu/template_list.h"
#include "ui/log_line.h"
#include "ui/paint.h"
#include "ui/palette.h"

namespace aza {
namespace {

// What the loop does after a step.
enum class Flow { next_pass, drain, end };

// A worker that cannot go on says why and asks the whole run to stop: a
// silent idle GPU would be worse.
void stop_run_on_error(const Error& error, StopFlag& stop_flag) {
  std::fputs(fmt::format("[GPU] worker thread stopped on error: {}\n", error).c_str(), stderr);
  std::fflush(stderr);
  request_stop_and_shutdown(stop_flag);
}

// The worker's private state. One instance per thread; nothing here is
// shared, so nothing here is locked.
class GpuWorker {
 public:
  GpuWorker(GpuWorkerArgs args, const WorkerRandom& random)
      : args_(std::move(args)),
        random_(random),
        job_valid_([slot = args_.slot](std::string_view job_id) { return job_valid_predicate(*slot, job_id); }),
        sinks_{args_.engine.device(), args_.position, *args_.gpu_hashes, *args_.stats, *args_.queue, job_valid_} {}

  Status run();

 private:
  Result<Flow> job_change(SlotSnapshot snapshot);
  Result<Flow> steady_pass();
  Flow wait_for_job();
  Status launch_next();
  Status collect_and_check(uint32_t buffer, const JobRef& against);
  void refresh_busy_share();
  void drain();
  void finish();
  Status stop_on_error(Error error);
  void pause(std::chrono::nanoseconds d) const;

  std::span<const uint8_t, 24> fixed_lo() const { return random_.lo; }
  bool stop_raised() const { return aza::stop_raised(*args_.stop_flag); }
  int device() const { return args_.engine.device(); }

  GpuWorkerArgs args_;
  const WorkerRandom random_;
  const JobIdPredicate job_valid_;
  const BatchSinks sinks_;

  std::array<uint8_t, 32> nonce_hi_{};
  std::array<uint8_t, 32> base32_{};
  uint64_t nonce_counter_ = 0;
  TemplateList templates_;
  JobRef job_;
  uint64_t last_generation_ = 0;
  std::optional<uint32_t> in_flight_;  // the buffer holding the batch on the GPU
  uint32_t free_buffer_ = 0;
  uint64_t batch_count_ = 0;
  bool waiting_logged_ = false;
};

Status GpuWorker::run() {
  if (stop_raised()) {
    finish();
    return {};
  }
  for (;;) {
    if (shutdown_requested.load()) {
      drain();
      return {};
    }
    SlotSnapshot snapshot = args_.slot->current();
    Result<Flow> flow = Flow::next_pass;
    if (snapshot.generation != last_generation_) {
      flow = job_change(std::move(snapshot));
    } else if (!job_) {
      flow = wait_for_job();
    } else {
      flow = steady_pass();
    }
    if (!flow) return stop_on_error(std::move(flow).error());
    switch (*flow) {
      case Flow::next_pass: break;
      case Flow::drain: drain(); return {};
      case Flow::end: finish(); return {};
    }
  }
}

// Launches the next batch on the free buffer, which then holds the batch in
// flight; the nonce counter moves past it.
Status GpuWorker::launch_next() {
  const Geometry& g = args_.geometry;
  if (auto s = args_.engine.launch(nonce_counter_, g.blocks, g.threads, g.iters, free_buffer_); !s) return s;
  nonce_counter_ += g.batch_size();
  in_flight_ = free_buffer_;
  free_buffer_ ^= 1;
  return {};
}

// Collects the batch on `buffer` and checks it against `against`, the job it
// was launched for.
Status GpuWorker::collect_and_check(uint32_t buffer, const JobRef& against) {
  Result<BatchResult> batch = args_.engine.collect(buffer);
  if (!batch) return std::move(batch).error();
  process_batch(*batch, against, nonce_hi_, fixed_lo(), sinks_);
  return {};
}

Result<Flow> GpuWorker::job_change(SlotSnapshot snapshot) {
  last_generation_ = snapshot.generation;
  // The batch on the GPU was launched for the old job, with the old nonce_hi:
  // its shares belong to that job, and the queue decides whether it still
  // counts.
  if (in_flight_) {
    const uint32_t buffer = *std::exchange(in_flight_, std::nullopt);
    if (auto s = collect_and_check(buffer, job_); !s) return std::move(s).error();
  }
  job_.reset();
  if (!snapshot.job) return stop_raised() ? Flow::end : Flow::next_pass;

  JobRef job = std::move(snapshot.job);
  nonce_hi_ = random_.nonce_hi(job->nonce_prefix);
  base32_ = random_.base32();
  if (auto s = args_.engine.set_job(job->mining_hash, nonce_hi_, base32_, job->share_target); !s) {
    return std::move(s).error();
  }

  const TemplateResume resume = templates_.switch_to(job->mining_hash, job->nonce_prefix, nonce_counter_);
  nonce_counter_ = resume.counter;
  if (resume.same_template) {
    log_line(paint(fmt::format("[GPU{}] job {} : same template, target updated — nonce counter kept ({:#x})", device(),
                               job->job_id, nonce_counter_),
                   COLOR_GREY));
  }

  if (auto s = launch_next(); !s) return std::move(s).error();
  job_ = std::move(job);
  waiting_logged_ = false;
  return stop_raised() ? Flow::drain : Flow::next_pass;
}

Result<Flow> GpuWorker::steady_pass() {
  if (!in_flight_) return Error("un lot est toujours en vol quand un job est actif");
  const uint32_t older = *in_flight_;
  // Queue the next batch before looking at the older one, so the GPU has
  // work while the host re-hashes; the launch moves in_flight_ to it.
  if (auto s = launch_next(); !s) return std::move(s).error();
  if (auto s = collect_and_check(older, job_); !s) return std::move(s).error();

  ++batch_count_;
  if (batch_count_ % BUSY_REFRESH_BATCHES == 0) refresh_busy_share();
  if (args_.throttle_ms > 0) pause(std::chrono::milliseconds(args_.throttle_ms));
  return stop_raised() ? Flow::drain : Flow::next_pass;
}

Flow GpuWorker::wait_for_job() {
  if (!waiting_logged_) log_line(paint(fmt::format("[GPU{}] waiting for a job", device()), COLOR_DIM));
  pause(WAITING_POLL);
  waiting_logged_ = true;
  return stop_raised() ? Flow::end : Flow::next_pass;
}

void GpuWorker::pause(std::chrono::nanoseconds d) const {
  if (args_.sleep) {
    args_.sleep(d);
  } else {
    std::this_thread::sleep_for(d);
  }
}

void GpuWorker::refresh_busy_share() {
  double busy_ms = 0.0;
  double wall_ms = 0.0;
  if (!args_.engine.busy_time(busy_ms, wall_ms)) return;
  if (const auto share = busy_per_mille(busy_ms, wall_ms)) args_.gpu_busy->store(args_.position, *share);
}

// The last batch still gets checked so its shares are queued; a failure at
// this point changes nothing about the shutdown already under way.
void GpuWorker::drain() {
  if (in_flight_) {
    const uint32_t buffer = *std::exchange(in_flight_, std::nullopt);
    Result<BatchResult> batch = args_.engine.collect(buffer);
    if (batch && job_) process_batch(*batch, job_, nonce_hi_, fixed_lo(), sinks_);
  }
  finish();
}

void GpuWorker::finish() {
  templates_.clear();
  job_.reset();
  args_.engine.destroy();
}

Status GpuWorker::stop_on_error(Error error) {
  finish();
  stop_run_on_error(error, *args_.stop_flag);
  return error;
}

}  // namespace

Status gpu_worker(GpuWorkerArgs args) {
  Result<WorkerRandom> random = draw_worker_random();
  if (!random) {
    // Without its random bytes the worker cannot build a single nonce.
    const Error error = std::move(random).error().context(
        fmt::format("GPU {}: cannot draw the nonce's random bytes", args.engine.device()));
    args.engine.destroy();
    stop_run_on_error(error, *args.stop_flag);
    return error;
  }
  GpuWorker worker(std::move(args), *random);
  return worker.run();
}

}  // namespace aza
