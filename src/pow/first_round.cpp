#include "pow/first_round.h"

#include "pow/goldilocks.h"
#include "pow/round_constants.h"

namespace aza {
namespace {

// x^7 as x^2, x^4, x^6, x^7.
uint64_t pow7_canonical(uint64_t x) {
  const uint64_t x2 = gl::mul(x, x);
  const uint64_t x4 = gl::mul(x2, x2);
  const uint64_t x6 = gl::mul(x2, x4);
  return gl::canonical(gl::mul(x, x6));
}

// Steps shared by both records: v = round 0's seventh-power input for index 0,
// w = linear layer of the seventh powers with the two moving lanes left at 0.
struct Round0Split {
  Poseidon2State v;
  Poseidon2State w;
};

Round0Split split_round0(const Poseidon2State& midstate, const LimbBase& base, int moving_a, int moving_b) {
  Poseidon2State u;
  for (int k = 0; k < 12; ++k) {
    const uint64_t lane = gl::canonical(midstate[k]);
    u[k] = k < 8 ? gl::canonical(gl::add(lane, base[k])) : lane;
  }
  Round0Split out;
  out.v = u;
  external_linear_layer(out.v);
  for (int k = 0; k < 12; ++k) out.v[k] = gl::canonical(gl::add(out.v[k], QP_RC_EXT_INIT[0][k]));
  for (int k = 0; k < 12; ++k) {
    out.w[k] = (k == moving_a || k == moving_b) ? 0 : pow7_canonical(out.v[k]);
  }
  external_linear_layer(out.w);
  for (auto& lane : out.w) lane = gl::canonical(lane);
  return out;
}

// Adds the linear layer of a vector that is zero except lanes a and b.
Poseidon2State add_moving_lanes(const uint64_t (&fixed)[12], int a, uint64_t xa, int b, uint64_t xb) {
  Poseidon2State moving{};
  moving[a] = xa;
  moving[b] = xb;
  external_linear_layer(moving);
  Poseidon2State state;
  for (int k = 0; k < 12; ++k) state[k] = gl::canonical(gl::add(fixed[k], moving[k]));
  return state;
}

// n * step in the field, for a small step; n may be any 64-bit index.
uint64_t times(uint64_t n, uint64_t step) { return gl::mul(gl::canonical(n), step); }

}  // namespace

qtc_sp make_qtc_sp(const Poseidon2State& midstate, const LimbBase& base) {
  const Round0Split split = split_round0(midstate, base, 4, 8);
  qtc_sp record;
  for (int k = 0; k < 12; ++k) record.w[k] = split.w[k];
  record.v4 = split.v[4];
  record.v8 = split.v[8];
  return record;
}

PrimeParams make_prime_params(const Poseidon2State& midstate, const LimbBase& base, uint64_t start,
                              uint32_t target_word, uint32_t iters) {
  const Round0Split split = split_round0(midstate, base, 0, 4);
  PrimeParams record;
  for (int k = 0; k < 12; ++k) {
    record.w[k] = gl::canonical(gl::add(split.w[k], QP_RC_EXT_INIT[1][k]));
  }
  record.v0 = split.v[0];
  record.v4 = split.v[4];
  record.start = static_cast<uint32_t>(start);
  record.target_word = target_word;
  record.iters = iters;
  record.reserved = 0;
  return record;
}

Poseidon2State state_after_round0(const qtc_sp& record, uint64_t index) {
  // The kernels step by the low 32 bits of the index.
  const uint64_t m = index & 0xffffffffull;
  const uint64_t x4 = gl::pow7(gl::add(record.v4, times(m, LIMB_MOVE_LANE4_STEP)));
  const uint64_t x8 = gl::pow7(gl::add(record.v8, times(m, LIMB_MOVE_LANE8_STEP)));
  return add_moving_lanes(record.w, 4, x4, 8, x8);
}

Poseidon2State state_after_round0(const PrimeParams& record, uint64_t index) {
  const uint64_t step = times(index, PRIME_MOVE_LANE0_STEP);
  const uint64_t x0 = gl::pow7(gl::add(record.v0, step));
  const uint64_t x4 = gl::pow7(gl::sub(record.v4, times(index, PRIME_MOVE_LANE4_STEP)));
  return add_moving_lanes(record.w, 0, x0, 4, x4);
}

Poseidon2State state_after_round0_direct(const Poseidon2State& midstate, const std::array<uint32_t, 8>& limbs) {
  Poseidon2State state = midstate;
  for (int k = 0; k < 8; ++k) state[k] = gl::add(state[k], limbs[k]);
  external_linear_layer(state);
  external_round(state, QP_RC_EXT_INIT[0]);
  for (auto& lane : state) lane = gl::canonical(lane);
  return state;
}

}  // namespace aza
