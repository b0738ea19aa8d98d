// Speed of the prime search on the simulation, beside the host hash and, when
// its module is in the build, the energy search over the same kind of batch.
//
// The simulation runs device code on the CPU, so these figures compare the
// work per nonce of the kernels (about two permutations for a search, five
// for a full hash), not GPU speed.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>

#include "pow/first_round.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "qtc_prime.h"
#include "qtc_sim_config.h"
#include "qtc_engine.h"
// Last: the simulated platform's device definitions (__noinline__ among
// them) must not reach the standard headers.
#include "prime/prime_rounds.cuh"

namespace {

struct Job {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};
  aza::Poseidon2State midstate{};

  Job() {
    std::mt19937_64 rng(2024);
    for (auto& b : mining_hash) b = static_cast<uint8_t>(rng());
    for (auto& b : nonce_hi) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 24; ++i) base32[i] = static_cast<uint8_t>(rng());
    midstate = aza::poseidon2_midstate(mining_hash, nonce_hi);
  }
};

// Geometry of one simulated batch: 4 blocks of 256 threads, 16 indices each.
constexpr uint32_t BLOCKS = 4;
constexpr uint32_t THREADS = 256;
constexpr uint32_t ITERS = 16;
constexpr uint64_t BATCH = uint64_t{BLOCKS} * THREADS * ITERS;

// One index of the prime search on one host thread: the kernel's own work.
void BM_PrimeSearchOneIndex(benchmark::State& state) {
  const Job job;
  const PrimeParams params = aza::make_prime_params(job.midstate, aza::limb_base_prime(1, job.base32), 0, 0, 1);
  uint32_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(qtc_prime::hash_word(params, n++));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PrimeSearchOneIndex);

// The full host hash of one nonce, for scale.
void BM_HostHashOneNonce(benchmark::State& state) {
  const Job job;
  aza::PowInput input{};
  for (size_t i = 0; i < 32; ++i) input[i] = job.mining_hash[i];
  uint32_t n = 0;
  for (auto _ : state) {
    input[64] = static_cast<uint8_t>(n);
    input[65] = static_cast<uint8_t>(n++ >> 8);
    benchmark::DoNotOptimize(aza::poseidon2_hash(input));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_HostHashOneNonce);

// Whole batches through the prime engine on a simulated 12.0 device (the
// simulation spreads blocks over every host core).
void BM_PrimeEngineBatch(benchmark::State& state) {
  qtc_sim::SimConfig config;
  config.devices = {qtc_sim::DeviceSpec{12, 0, 4}};
  qtc_sim::configure(config);
  const Job job;
  char message[256];
  qtc_prime_ctx* ctx = qtc_prime_create(0, qtc_prime_image(), qtc_prime_image_size(), message, sizeof message);
  if (ctx == nullptr) {
    state.SkipWithError(message);
    return;
  }
  uint64_t counter = 0;
  uint64_t hits[PRIME_MAX_HITS];
  for (auto _ : state) {
    const PrimeParams params = aza::make_prime_params(job.midstate, aza::limb_base_prime(counter++, job.base32), 0,
                                                      0x0000ffffu, ITERS);
    uint32_t count = 0;
    uint64_t nonces = 0;
    if (qtc_prime_launch(ctx, &params, BLOCKS, THREADS, ITERS, 0) != 0 ||
        qtc_prime_collect(ctx, 0, hits, &count, &nonces) != 0) {
      state.SkipWithError(qtc_prime_last_error(ctx));
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
  qtc_prime_destroy(ctx);
  qtc_sim::reset();
}
BENCHMARK(BM_PrimeEngineBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same batches through the energy engine, the other limb-family search.
void BM_EnergyEngineBatch(benchmark::State& state) {
  qtc_sim::SimConfig config;
  config.devices = {qtc_sim::DeviceSpec{12, 0, 4}};
  qtc_sim::configure(config);
  const Job job;
  const QtcEngineOps& ops = qtc_engine_ops_energy;
  char message[256];
  qtc_ctx* ctx = ops.mine_create(0, 256, message, sizeof message);
  if (ctx == nullptr) {
    state.SkipWithError(message);
    return;
  }
  std::array<uint8_t, 64> target{};
  target[0] = 0;
  target[1] = 0;
  target[2] = 0xff;  // about one candidate in 65536, like the prime batches
  uint64_t mid[12];
  if (ops.set_job(ctx, job.mining_hash.data(), job.nonce_hi.data(), job.base32.data(), target.data()) != 0 ||
      ops.get_mid(ctx, mid) != 0) {
    state.SkipWithError(ops.last_error(ctx));
    ops.mine_destroy(ctx);
    return;
  }
  aza::Poseidon2State midstate;
  for (size_t i = 0; i < 12; ++i) midstate[i] = mid[i];
  uint64_t counter = 0;
  uint64_t cands[256];
  for (auto _ : state) {
    const qtc_sp sp = aza::make_qtc_sp(midstate, aza::limb_base_energy(counter++, job.base32));
    uint32_t count = 0;
    uint64_t nonces = 0;
    if (ops.mine_launch(ctx, &sp, 0, BLOCKS, THREADS, ITERS, 0) != 0 ||
        ops.mine_collect(ctx, 0, cands, &count, &nonces) != 0) {
      state.SkipWithError(ops.last_error(ctx));
      break;
    }
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * BATCH));
  ops.mine_destroy(ctx);
  qtc_sim::reset();
}
BENCHMARK(BM_EnergyEngineBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
