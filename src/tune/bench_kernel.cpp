#include "tune/bench_kernel.h"

#include <array>
#include <cstdint>

#include "gpu/gpu_engine.h"

namespace aza {
namespace {

using Clock = std::chrono::steady_clock;

// The measuring job: a fixed header, zero nonce bytes, and a target below
// every hash, so no batch ever reports a candidate.
struct MeasuringJob {
  std::array<uint8_t, 32> mining_hash;
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};
  std::array<uint8_t, 64> share_target{};

  MeasuringJob() { mining_hash.fill(0x11); }
};

}  // namespace

Result<double> bench_kernel(int device, KernelKind kind, const Geometry& geometry, Seconds warmup, Seconds window) {
  auto created = GpuEngine::create(device, BENCH_CANDIDATE_CAP, kind);
  if (!created) return std::move(created).error();
  GpuEngine engine = std::move(*created);

  const MeasuringJob job;
  if (auto s = engine.set_job(job.mining_hash, job.nonce_hi, job.base32, job.share_target); !s) {
    return std::move(s).error();
  }
  const auto [blocks, threads, iters] = geometry;
  if (auto s = engine.launch(0, blocks, threads, iters, 0); !s) return std::move(s).error();

  const uint64_t batch_size = geometry.batch_size();
  uint64_t start = batch_size;
  uint32_t in_flight = 0;
  const auto t0 = Clock::now();
  std::optional<Clock::time_point> window_start;
  uint64_t counted = 0;
  Clock::time_point now;

  for (;;) {
    const uint32_t next = in_flight ^ 1u;
    if (auto s = engine.launch(start, blocks, threads, iters, next); !s) return std::move(s).error();
    auto batch = engine.collect(in_flight);
    if (!batch) return std::move(batch).error();
    in_flight = next;
    start += batch_size;

    now = Clock::now();
    if (!window_start) {
      // The batch that ends the warm-up straddles it; it is not counted.
      if (now - t0 >= warmup) window_start = now;
      continue;
    }
    counted += batch->nonces_done;
    if (now - *window_start >= window) break;
  }

  const double elapsed = Seconds(now - *window_start).count();
  // The batch still queued belongs to no window; only its buffer matters.
  (void)engine.collect(in_flight);
  return static_cast<double>(counted) / elapsed / 1e6;
}

}  // namespace aza
