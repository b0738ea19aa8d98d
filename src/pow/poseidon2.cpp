/*
 * Computes the width-12 Poseidon2 permutation over Goldilocks and a byte-string sponge built on
 * it. The permutation runs one external linear layer, four initial external rounds, 22 internal
 * rounds and four terminal external rounds. Sponge calls feed eight elements at a time into lanes
 * 0-7 before each permutation. poseidon2_hash_bytes pads and squeezes, and poseidon2_midstate
 * stops after the first 64 bytes.
 */
#include "pow/poseidon2.h"

#include "pow/goldilocks.h"
#include "pow/round_constants.h"

namespace aza {
namespace {

using u128 = unsigned __int128;

// M4 on four lanes held wide, by the addition chain
// (2 3 1 1 / 1 2 3 1 / 1 1 2 3 / 3 1 1 2). Inputs below 2^64, outputs below 2^67.
inline void m4(const uint64_t* x, u128* y) {
  // Example: x = (1,0,0,0) gives t01 = 1, t23 = 0, t = 1 and y = (2,1,1,3), which is column 0 of
  // the matrix.
  const u128 t01 = u128(x[0]) + x[1];
  const u128 t23 = u128(x[2]) + x[3];
  const u128 t = t01 + t23;
  y[0] = t + x[1] + t01;
  y[1] = t + x[1] + 2 * u128(x[2]);
  y[2] = t + x[3] + t23;
  y[3] = t + x[3] + 2 * u128(x[0]);
}

inline uint32_t load_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void store_le64(uint64_t v, uint8_t* p) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Lanes 0-3 of the state, made canonical, into 32 bytes of output.
inline void squeeze_four(const Poseidon2State& state, uint8_t* out) {
  for (int i = 0; i < 4; ++i) store_le64(gl::canonical(state[i]), out + 8 * i);
}

}  // namespace

void external_linear_layer(Poseidon2State& state) {
  // Held wide and folded once per lane: every output lane is a sum of at
  // most 32 input words, far below 2^128.
  u128 y[12];
  // Each m4 output is below 2^67, so lane plus column stays below 2^69 before the single
  // reduction.
  m4(&state[0], &y[0]);
  m4(&state[4], &y[4]);
  m4(&state[8], &y[8]);
  for (int j = 0; j < 4; ++j) {
    const u128 column = y[j] + y[4 + j] + y[8 + j];
    state[j] = gl::reduce128(y[j] + column);
    state[4 + j] = gl::reduce128(y[4 + j] + column);
    state[8 + j] = gl::reduce128(y[8 + j] + column);
  }
}

void external_round(Poseidon2State& state, const uint64_t (&constants)[12]) {
  for (int i = 0; i < 12; ++i) state[i] = gl::pow7(gl::add(state[i], constants[i]));
  external_linear_layer(state);
}

void poseidon2_permute(Poseidon2State& state) {
  external_linear_layer(state);
  for (const auto& row : QP_RC_EXT_INIT) external_round(state, row);
  for (const uint64_t rc : QP_RC_INT) {
    state[0] = gl::pow7(gl::add(state[0], rc));
    // Internal layer: the sum of all twelve lanes, taken after the S-box on lane 0, is added to
    // each lane times its diagonal entry. Twelve 64-bit lanes cannot overflow 128 bits.
    u128 wide = 0;
    for (const uint64_t lane : state) wide += lane;
    const uint64_t sum = gl::reduce128(wide);
    for (int i = 0; i < 12; ++i) state[i] = gl::add(gl::mul(QP_DIAG[i], state[i]), sum);
  }
  for (const auto& row : QP_RC_EXT_TERM) external_round(state, row);
}

void sponge_absorb(Sponge& sponge) {
  for (int i = 0; i < 8; ++i) sponge.state[i] = gl::add(sponge.state[i], sponge.buffer[i]);
  poseidon2_permute(sponge.state);
  sponge.buffer = {};
  sponge.pending = 0;
}

void sponge_push(Sponge& sponge, uint64_t element) {
  // pending is always below 8 here, because reaching 8 absorbs and resets it to 0.
  sponge.buffer[sponge.pending++] = element;
  if (sponge.pending == sponge.buffer.size()) sponge_absorb(sponge);
}

Hash512 poseidon2_hash_bytes(std::span<const uint8_t> bytes) {
  Sponge sponge;
  // Example: 96 bytes give 24 elements and three absorptions. The tail then holds only 0x01, the
  // element 1 follows, and six zeros complete a fourth absorption.
  const size_t whole = bytes.size() / 4 * 4;
  for (size_t i = 0; i < whole; i += 4) sponge_push(sponge, load_le32(&bytes[i]));
  // Terminator: the 0-3 leftover bytes, then 0x01, then zeros.
  uint8_t tail[4] = {0, 0, 0, 0};
  const size_t rest = bytes.size() - whole;
  for (size_t i = 0; i < rest; ++i) tail[i] = bytes[whole + i];
  tail[rest] = 0x01;
  sponge_push(sponge, load_le32(tail));
  // Padding: one element 1, then zeros until the buffer is absorbed.
  sponge_push(sponge, 1);
  while (sponge.pending != 0) sponge_push(sponge, 0);

  Hash512 out;
  squeeze_four(sponge.state, &out[0]);
  // The second half needs one more permutation, giving five in all for a 96-byte input.
  poseidon2_permute(sponge.state);
  squeeze_four(sponge.state, &out[32]);
  return out;
}

Hash512 poseidon2_hash(const PowInput& input) { return poseidon2_hash_bytes(input); }

Poseidon2State poseidon2_midstate(std::span<const uint8_t, 32> mining_hash, std::span<const uint8_t, 32> nonce_hi) {
  Sponge sponge;
  // Sixteen elements trigger exactly two absorptions, so nothing is left pending in the returned
  // state.
  for (size_t i = 0; i < 32; i += 4) sponge_push(sponge, load_le32(&mining_hash[i]));
  for (size_t i = 0; i < 32; i += 4) sponge_push(sponge, load_le32(&nonce_hi[i]));
  return sponge.state;
}

}  // namespace aza
