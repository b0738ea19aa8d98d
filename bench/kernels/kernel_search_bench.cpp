// The search kernel of every runtime module on the simulated GPU, beside the
// host hash. One simulated thread over many nonces gives the cost of one
// nonce on one host core; a full grid shows what the simulation's thread
// pool makes of it. A search nonce costs about two permutations (the third
// and fourth, from the per-job or per-launch state) where a full hash costs
// five, and the figures should show that ratio.
#include <benchmark/benchmark.h>

#include <array>
#include <thread>
#include <vector>

#include "module_device.h"
#include "pow/first_round.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "qtc_engine.h"
#include "qtc_records.h"
#include "qtc_runtime_modules.h"

namespace {

using aza::engines::ModuleDescriptor;

// Runs batches of blocks x threads x iters under a target no hash meets, so
// the figure is the search alone, on a simulated device the module's CUDA
// build serves.
void search(benchmark::State& state, const ModuleDescriptor& m, uint32_t blocks, uint32_t threads, uint32_t iters) {
  aza::test::use_device_for_module(m.name);
  const bool limb = m.family == aza::dev::NonceFamily::LIMB;
  char msg[256] = {};
  qtc_ctx* ctx = m.ops->mine_create(0, 256, msg, sizeof msg);
  if (!ctx) {
    state.SkipWithError(msg);
    return;
  }
  std::array<uint8_t, 32> mining_hash{}, nonce_hi{}, base32{};
  for (int i = 0; i < 32; ++i) mining_hash[i] = static_cast<uint8_t>(i * 7 + 1), nonce_hi[i] = static_cast<uint8_t>(i);
  const std::array<uint8_t, 64> target{};  // nothing is below zero
  qtc_sp sp{};
  if (m.ops->set_job(ctx, mining_hash.data(), nonce_hi.data(), base32.data(), target.data()) != 0) {
    state.SkipWithError(m.ops->last_error(ctx));
    m.ops->mine_destroy(ctx);
    return;
  }
  if (limb) {
    aza::Poseidon2State mid{};
    m.ops->get_mid(ctx, mid.data());
    sp = aza::make_qtc_sp(mid, aza::limb_base_energy(1, base32));
  }
  std::vector<uint64_t> cands(256);
  uint64_t nonces = 0;
  for (auto _ : state) {
    uint32_t count = 0;
    uint64_t covered = 0;
    m.ops->mine_launch(ctx, limb ? &sp : nullptr, 0, blocks, threads, iters, 0);
    m.ops->mine_collect(ctx, 0, cands.data(), &count, &covered);
    nonces += covered;
  }
  state.counters["nonces/s"] = benchmark::Counter(static_cast<double>(nonces), benchmark::Counter::kIsRate);
  state.counters["ns/nonce"] = benchmark::Counter(static_cast<double>(nonces),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  m.ops->mine_destroy(ctx);
}

// The host reference: one full hash (five permutations) and one permutation.
void BM_HostHash(benchmark::State& state) {
  aza::PowInput input{};
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 13);
  for (auto _ : state) {
    const aza::Hash512 h = aza::poseidon2_hash(input);
    benchmark::DoNotOptimize(h);
    input[95] ^= h[0];
  }
  state.counters["ns/hash"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostHash);

void BM_HostPermutation(benchmark::State& state) {
  aza::Poseidon2State s{};
  for (auto _ : state) {
    aza::poseidon2_permute(s);
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_HostPermutation);

int register_searches() {
  const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  for (const ModuleDescriptor* module : qtc_runtime_modules::MODULES) {
    const ModuleDescriptor& m = *module;
    // One simulated thread: the per-nonce cost on one host core.
    benchmark::RegisterBenchmark((std::string("BM_Search1Core/") + m.name).c_str(),
                                 [&m](benchmark::State& s) { search(s, m, 1, 1, 4096); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    // A grid spread over the simulation's pool (one host thread per core).
    benchmark::RegisterBenchmark((std::string("BM_SearchGrid/") + m.name).c_str(),
                                 [&m, cores](benchmark::State& s) { search(s, m, 4 * cores, 64, 64); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return 0;
}
const int registered = register_searches();

}  // namespace
