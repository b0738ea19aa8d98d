// What one engine operation costs on the host, apart from the kernels: the
// fake module's kernels do next to nothing, so the figures are the engine
// layer plus the simulated runtime (stream hand-offs, events, copies).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <vector>

#include "fake_engines.h"
#include "qtc_records.h"

namespace {

struct Engine {
  const QtcEngineOps& ops;
  qtc_ctx* ctx;
  explicit Engine(const QtcEngineOps& o) : ops(o), ctx(o.mine_create(0, 256, nullptr, 0)) {}
  ~Engine() { ops.mine_destroy(ctx); }
  int set_job() {
    std::array<uint8_t, 32> mh{1}, nhi{2}, base{3};
    std::array<uint8_t, 64> tgt{};
    tgt[0] = 0xff;  // fake divisor 255
    return ops.set_job(ctx, mh.data(), nhi.data(), base.data(), tgt.data());
  }
};

const QtcEngineOps& ops_of(int64_t layout) {
  return layout == 0 ? qtc_engine_ops_fake_counter : qtc_engine_ops_fake_single;
}

// One job upload: two syncs, three copies, two one-thread kernels, a
// device-to-symbol copy and the final wait.
void BM_SetJob(benchmark::State& state) {
  Engine engine(ops_of(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine.set_job());
}
BENCHMARK(BM_SetJob)->Arg(0)->Arg(1)->ArgName("single_stream")->UseRealTime();

// Launch then collect of a one-warp batch on alternating buffers, the way
// the GPU worker drives the engine: the cost a batch adds beyond its kernel.
void BM_LaunchCollect(benchmark::State& state) {
  Engine engine(ops_of(state.range(0)));
  engine.set_job();
  std::vector<uint64_t> cands(256);
  uint32_t count = 0;
  uint64_t nonces = 0;
  const qtc_sp sp{};
  uint32_t buf = 0;
  for (auto _ : state) {
    engine.ops.mine_launch(engine.ctx, &sp, 0, 1, 32, 1, buf);
    engine.ops.mine_collect(engine.ctx, buf, cands.data(), &count, &nonces);
    buf ^= 1;
  }
  benchmark::DoNotOptimize(count);
}
BENCHMARK(BM_LaunchCollect)->Arg(0)->Arg(1)->ArgName("single_stream")->UseRealTime();

// A verification call of n items once the scratch has grown: upload, one
// launch, download, wait; no allocation.
void BM_HashFullReusedScratch(benchmark::State& state) {
  Engine engine(qtc_engine_ops_fake_counter);
  const auto n = static_cast<uint32_t>(state.range(0));
  std::vector<uint8_t> in(96ull * n, 7), out(64ull * n);
  engine.ops.hash_full(engine.ctx, in.data(), out.data(), n);
  for (auto _ : state) benchmark::DoNotOptimize(engine.ops.hash_full(engine.ctx, in.data(), out.data(), n));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_HashFullReusedScratch)->Arg(128)->Arg(4096)->UseRealTime();

}  // namespace
