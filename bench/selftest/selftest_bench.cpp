// A full self-test of the built-in set, per variant, on simulated GPUs of the
// default size (2 multiprocessors, hence the default production grids), with
// the time split between the engine calls (the simulated kernels and their
// copies) and everything else (host hashing of stage 1 and of stage 4's
// reports and samples, sorting, reporting).
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "gpu/device_info.h"
#include "qtc_sim_config.h"
#include "selftest/embedded_vectors.h"
#include "selftest/run_selftest.h"

namespace aza {
namespace {

using Clock = std::chrono::steady_clock;

// Forwards every call to the real engine and adds up the time spent inside.
class TimedEngine final : public SelftestEngine {
 public:
  // Takes ownership of the wrapped engine but only borrows the seconds counter, which must outlive
  // this engine because every timed call adds to it.
  TimedEngine(std::unique_ptr<SelftestEngine> inner, double* engine_seconds)
      : inner_(std::move(inner)), seconds_(engine_seconds) {}

 private:
  // Defined before the overrides that use it: its return type is deduced.
  template <class F>
  auto timed(F&& call) {
    const auto start = Clock::now();
    // The elapsed time is added whether the call succeeds or fails, so a failing engine still
    // counts its time as engine time.
    auto result = call();
    *seconds_ += std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  }

 public:
  // kind() is the one call not timed; every other override below adds its wall time, including any
  // wait for the simulated GPU, to the shared counter.
  KernelKind kind() const override { return inner_->kind(); }
  Status set_job(std::span<const uint8_t, 32> h, std::span<const uint8_t, 32> hi, std::span<const uint8_t, 32> b,
                 std::span<const uint8_t, 64> t) override {
    return timed([&] { return inner_->set_job(h, hi, b, t); });
  }
  Status launch(uint64_t s, uint32_t b, uint32_t t, uint32_t i, uint32_t buf) override {
    return timed([&] { return inner_->launch(s, b, t, i, buf); });
  }
  Status launch_limbs(const LimbBase& l, uint64_t s, uint32_t b, uint32_t t, uint32_t i, uint32_t buf) override {
    return timed([&] { return inner_->launch_limbs(l, s, b, t, i, buf); });
  }
  Result<BatchResult> collect(uint32_t buf) override {
    return timed([&] { return inner_->collect(buf); });
  }
  Status hash_full(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t n) override {
    return timed([&] { return inner_->hash_full(in, out, n); });
  }
  Status mine_check(std::span<const uint8_t> in, std::span<uint8_t> out, uint32_t n) override {
    return timed([&] { return inner_->mine_check(in, out, n); });
  }

 private:
  std::unique_ptr<SelftestEngine> inner_;
  double* seconds_;
};

// The report lines are not what is measured; keep them off the bench output.
class QuietStdout {
 public:
  QuietStdout() {
    // Flush first so text buffered before the redirect still reaches the real stdout instead of
    // /dev/null.
    std::fflush(stdout);
    // Keeps a duplicate of descriptor 1 so the destructor can put the original stdout back.
    saved_ = ::dup(1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::close(null);
  }
  ~QuietStdout() {
    // Flush while fd 1 still points at /dev/null, so report lines buffered during the run are
    // dropped rather than printed after the restore.
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
  }

 private:
  int saved_;
};

void full_selftest(benchmark::State& state, KernelKind kind, qtc_sim::DeviceSpec device) {
  qtc_sim::SimConfig config;
  config.devices = {device};
  qtc_sim::configure(config);
  const auto vectors = *parse_vectors(EMBEDDED_VECTORS, EMBEDDED_SOURCE_NAME);
  const auto sms = *sm_count(0);
  // The geometry is fixed once from the simulated device's multiprocessor count, so every
  // iteration runs the same grid and the "batch" counter below matches it.
  const Geometry geometry = default_geometry(kind, 0, sms);

  double engine_seconds = 0;
  double total_seconds = 0;
  for (auto _ : state) {
    // Built inside the loop so stdout comes back at the end of each iteration, before the counters
    // are reported.
    QuietStdout quiet;
    const auto start = Clock::now();
    const Status status =
        run_selftest(0, vectors, geometry.blocks, geometry.threads, geometry.iters, kind,
                     [&](int d, uint32_t cap, KernelKind k) -> Result<std::unique_ptr<SelftestEngine>> {
                       auto real = make_gpu_selftest_engine(d, cap, k);
                       if (!real) return std::move(real).error();
                       return std::unique_ptr<SelftestEngine>(
                           std::make_unique<TimedEngine>(std::move(real).value(), &engine_seconds));
                     });
    // The total includes the engine time, which is why host time below is the difference of the
    // two.
    total_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    if (!status) state.SkipWithError(status.error().chain().c_str());
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["seconds"] = total_seconds / runs;
  state.counters["engine_s"] = engine_seconds / runs;
  state.counters["host_s"] = (total_seconds - engine_seconds) / runs;
  // Host share is the fraction of wall time spent outside the engine, e.g. total 10 s and engine 7
  // s give host_s 3 and host_share 0.3; a zero total gives 0 instead of dividing by zero.
  state.counters["host_share"] = total_seconds > 0 ? (total_seconds - engine_seconds) / total_seconds : 0;
  state.counters["batch"] = static_cast<double>(geometry.batch_size());
  // Restores the simulation's default so the next benchmark's configure starts clean.
  qtc_sim::reset();
}

constexpr qtc_sim::DeviceSpec SM86{8, 6, 2};
constexpr qtc_sim::DeviceSpec SM89{8, 9, 2};
constexpr qtc_sim::DeviceSpec SM120{12, 0, 2};

// One iteration per variant: a full self-test is long, so each counter is the value of a single
// run.
BENCHMARK_CAPTURE(full_selftest, energy_sm86, KernelKind::energy, SM86)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, compact_sm86, KernelKind::compact, SM86)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, fast86_sm86, KernelKind::fast86, SM86)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, hb89_sm89, KernelKind::hb89, SM89)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, fast89_sm89, KernelKind::fast89, SM89)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, energy_sm120, KernelKind::energy, SM120)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, fast120_sm120, KernelKind::fast120, SM120)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK_CAPTURE(full_selftest, prime_sm120, KernelKind::prime, SM120)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace aza
