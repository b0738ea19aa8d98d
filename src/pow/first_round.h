// The per-launch first-round records of the limb family.
//
// Each stride vector moves only two lanes after the external linear layer, so
// for every index of a launch the first external round of the third
// permutation is one fixed part (computed here, once per launch) plus the
// linear layer of a vector with two seventh powers (computed per index on the
// GPU). The records carry canonical field elements only.
#pragma once

#include <cstdint>

#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "qtc_records.h"

namespace aza {

// Energy and compact (LIMB_STRIDE; moving lanes 4 and 8).
qtc_sp make_qtc_sp(const Poseidon2State& midstate, const LimbBase& base);

// Prime (LIMB_STRIDE_PRIME; moving lanes 0 and 4), with round 1's constants
// folded into w[] and the launch's start, target word and iters appended.
PrimeParams make_prime_params(const Poseidon2State& midstate, const LimbBase& base, uint64_t start,
                              uint32_t target_word, uint32_t iters);

// What the kernels do with a record for index n: the state after round 0 of
// the third permutation (for prime, with round 1's constants already added).
// Kept on the host so that the self-test and the tests can hold the records
// against the plain permutation.
Poseidon2State state_after_round0(const qtc_sp& record, uint64_t index);
Poseidon2State state_after_round0(const PrimeParams& record, uint64_t index);

// The same state the plain way: the limbs of one index added into lanes 0-7
// of the midstate, the initial linear layer and external round 0.
Poseidon2State state_after_round0_direct(const Poseidon2State& midstate, const std::array<uint32_t, 8>& limbs);

}  // namespace aza
