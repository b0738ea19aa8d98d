// Cost of the host hash, which runs once per reported nonce and per self-test
// vector, and of one permutation (a hash is five of them).
#include <benchmark/benchmark.h>

#include "pow/first_round.h"
#include "pow/poseidon2.h"

namespace aza {
namespace {

void BM_Poseidon2Hash(benchmark::State& state) {
  PowInput input{};
  for (size_t i = 0; i < input.size(); ++i) input[i] = static_cast<uint8_t>(i * 29 + 3);
  uint64_t counter = 0;
  for (auto _ : state) {
    // A fresh nonce each call, as a GPU report would bring, so that the
    // branch predictor cannot learn one fixed input.
    ++counter;
    for (int i = 0; i < 8; ++i) input[88 + i] = static_cast<uint8_t>(counter >> (8 * i));
    const Hash512 hash = poseidon2_hash(input);
    benchmark::DoNotOptimize(hash);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Poseidon2Hash);

void BM_Poseidon2Permute(benchmark::State& state) {
  Poseidon2State lanes{};
  for (size_t i = 0; i < lanes.size(); ++i) lanes[i] = 0x9e3779b97f4a7c15ull * (i + 1);
  for (auto _ : state) {  // each permutation starts from the last one's output
    poseidon2_permute(lanes);
    benchmark::DoNotOptimize(lanes);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Poseidon2Permute);

// Once per limb-family launch.
void BM_FirstRoundRecord(benchmark::State& state) {
  Poseidon2State mid{};
  for (size_t i = 0; i < mid.size(); ++i) mid[i] = 0x9e3779b97f4a7c15ull * (i + 1);
  uint64_t counter = 0;
  for (auto _ : state) {
    const qtc_sp sp = make_qtc_sp(mid, limb_base_energy(counter++, std::array<uint8_t, 32>{}));
    benchmark::DoNotOptimize(sp);
  }
}
BENCHMARK(BM_FirstRoundRecord);

}  // namespace
}  // namespace aza
