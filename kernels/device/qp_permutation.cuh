// The Poseidon2 permutation (width 12) over a module policy.
//
// One template serves every module, over the one field arithmetic of
// gl_field.cuh; the policy P chooses the shape of the code:
//   P::UNROLLED         every round unrolled (else the 4/22/4 round loops
//                       stay loops; lanes are always unrolled)
//   P::FOLDED           round constants folded through the linear layer
//                       (needs the QP_FOLD_* and QP_RC_INT_NEXT tables)
//   P::rc_init(r, i), rc_int(r), rc_term(r, i), diag(i)
//   P::fold_init(r, i), fold_term(r, i), rc_int_next(r)   (FOLDED only)
// The accessors read the module's own constant symbols (qp_module.cuh).
//
// Every stage is exact modulo p; lanes stay non-canonical throughout.
#pragma once

#include "gl_field.cuh"

namespace aza::dev {

struct State {
  u64 l[12];
};

// y = M4 x by additions only, into 128-bit sums (x: lanes or such sums):
//   t01 = x0 + x1, t23 = x2 + x3, t = t01 + t23,
//   y0 = t + x1 + t01, y1 = t + x1 + 2 x2, y2 = t + x3 + t23, y3 = t + x3 + 2 x0.
template <class T>
__device__ __forceinline__ void m4(T x0, T x1, T x2, T x3, Acc& y0, Acc& y1, Acc& y2, Acc& y3) {
  const Acc t01 = acc(x0) + x1;
  const Acc t23 = acc(x2) + x3;
  const Acc t = t01 + t23;
  const Acc tx1 = t + x1;
  const Acc tx3 = t + x3;
  y0 = tx1 + t01;
  y1 = (tx1 + x2) + x2;
  y2 = tx3 + t23;
  y3 = (tx3 + x0) + x0;
}

template <class P>
struct Permutation {
  // The external linear layer: M4 on each block of four lanes, then every
  // lane gets the sum of its column over the three blocks. Sums stay in 128
  // bits (28 lanes' worth at most) and are folded once per lane. (Forming the
  // column sums first as M4 of the blocks' sum looks leaner but costs the
  // unrolled kernels registers: ptxas then spills under their launch bounds.)
  __device__ static __forceinline__ void linear_layer(State& s) {
    Acc y[12];
    m4(s.l[0], s.l[1], s.l[2], s.l[3], y[0], y[1], y[2], y[3]);
    m4(s.l[4], s.l[5], s.l[6], s.l[7], y[4], y[5], y[6], y[7]);
    m4(s.l[8], s.l[9], s.l[10], s.l[11], y[8], y[9], y[10], y[11]);
    QTC_UNROLL
    for (int j = 0; j < 4; ++j) {
      const Acc c = y[j] + y[4 + j] + y[8 + j];
      s.l[j] = fold(y[j] + c);
      s.l[4 + j] = fold(y[4 + j] + c);
      s.l[8 + j] = fold(y[8 + j] + c);
    }
  }

  __device__ static __forceinline__ Acc m4_row0(const State& s, int b) {
    const u64 x1 = s.l[b + 1];
    return acc(s.l[b]) + s.l[b] + x1 + x1 + x1 + s.l[b + 2] + s.l[b + 3];
  }

  __device__ static __forceinline__ Acc linear_lane0(const State& s) {
    const Acc y0 = m4_row0(s, 0);
    return y0 + y0 + m4_row0(s, 4) + m4_row0(s, 8);
  }

  __device__ static __forceinline__ void sbox_all(State& s) {
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = pow7(s.l[i]);
  }

  // Lane 0 is raised to the seventh power by the caller; every lane becomes
  // diag[i] lane + sum, with `extra` (the next round's constant when folded)
  // also added to lane 0 inside the same single reduction. The product plus
  // two words cannot overflow: (2^64 - 1)^2 + 2 (2^64 - 1) = 2^128 - 1.
  __device__ static __forceinline__ void internal_mix(State& s, u64 extra) {
    Acc sum = acc(s.l[0]);
    QTC_UNROLL
    for (int i = 1; i < 12; ++i) sum = sum + s.l[i];
    const u64 total = fold(sum);
    s.l[0] = reduce(mul_wide(P::diag(0), s.l[0]) + total + extra);
    QTC_UNROLL
    for (int i = 1; i < 12; ++i) s.l[i] = reduce(mul_wide(P::diag(i), s.l[i]) + total);
  }

  __device__ static __forceinline__ void internal_mix(State& s) {
    Acc sum = acc(s.l[0]);
    QTC_UNROLL
    for (int i = 1; i < 12; ++i) sum = sum + s.l[i];
    const u64 total = fold(sum);
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = reduce(mul_wide(P::diag(i), s.l[i]) + total);
  }

  // ---- textbook order: constants, seventh powers, linear layer -------------

  __device__ static __forceinline__ void initial_round(State& s, int r) {
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = pow7(add_canon(s.l[i], P::rc_init(r, i)));
    linear_layer(s);
  }

  __device__ static __forceinline__ void terminal_round_to_layer(State& s, int r) {
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = pow7(add_canon(s.l[i], P::rc_term(r, i)));
  }

  __device__ static __forceinline__ void internal_round(State& s, int r) {
    s.l[0] = pow7(add_canon(s.l[0], P::rc_int(r)));
    internal_mix(s);
  }

  // Initial external rounds FIRST..3 from the state after the previous
  // linear layer, then the 22 internal rounds, then the terminal rounds up to
  // (not including) the very last linear layer.
  template <int FIRST>
  __device__ static __forceinline__ void textbook_to_last_layer(State& s) {
    if constexpr (P::UNROLLED) {
      QTC_UNROLL_ROUNDS
      for (int r = FIRST; r < 4; ++r) initial_round(s, r);
      QTC_UNROLL_ROUNDS
      for (int r = 0; r < 22; ++r) internal_round(s, r);
      QTC_UNROLL_ROUNDS
      for (int r = 0; r < 3; ++r) {
        terminal_round_to_layer(s, r);
        linear_layer(s);
      }
    } else {
      QTC_NO_UNROLL
      for (int r = FIRST; r < 4; ++r) initial_round(s, r);
      QTC_NO_UNROLL
      for (int r = 0; r < 22; ++r) internal_round(s, r);
      QTC_NO_UNROLL
      for (int r = 0; r < 3; ++r) {
        terminal_round_to_layer(s, r);
        linear_layer(s);
      }
    }
    terminal_round_to_layer(s, 3);
  }

  // The same with the last linear layer too, every terminal round in the
  // loop (round-loop modules). Peeled after the loop, the last round and its
  // layer were a fourth copy of the round's code, scheduled into whatever
  // follows: kernels a third larger, twice nvcc's time, and spills in the
  // list search.
  template <int FIRST>
  __device__ static __forceinline__ void textbook_through_last_layer(State& s) {
    QTC_NO_UNROLL
    for (int r = FIRST; r < 4; ++r) initial_round(s, r);
    QTC_NO_UNROLL
    for (int r = 0; r < 22; ++r) internal_round(s, r);
    QTC_NO_UNROLL
    for (int r = 0; r < 4; ++r) {
      terminal_round_to_layer(s, r);
      linear_layer(s);
    }
  }

  // ---- folded order (fully unrolled modules) -------------------------------
  // Entered with round 0's constants already added after the initial layer.
  // Each round adds the *next* round's constants before its linear layer
  // through the folded tables; the last row of each table is zero.

  __device__ static __forceinline__ void folded_to_last_layer(State& s) {
    QTC_UNROLL_ROUNDS
    for (int r = 0; r < 4; ++r) {
      sbox_all(s);
      if (r < 3) {
        QTC_UNROLL
        for (int i = 0; i < 12; ++i) s.l[i] = add_canon(s.l[i], P::fold_init(r, i));
      }
      linear_layer(s);
    }
    s.l[0] = add_canon(s.l[0], P::rc_int(0));
    QTC_UNROLL_ROUNDS
    for (int r = 0; r < 22; ++r) {
      s.l[0] = pow7(s.l[0]);
      internal_mix(s, P::rc_int_next(r));
    }
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = add_canon(s.l[i], P::rc_term(0, i));
    QTC_UNROLL_ROUNDS
    for (int r = 0; r < 3; ++r) {
      sbox_all(s);
      QTC_UNROLL
      for (int i = 0; i < 12; ++i) s.l[i] = add_canon(s.l[i], P::fold_term(r, i));
      linear_layer(s);
    }
    sbox_all(s);  // the last round's row of QP_FOLD_TERM is zero
  }

  // ---- entry points ----------------------------------------------------------

  // From the state right after the initial linear layer (folded modules:
  // with round 0's constants added too) to just before the last linear layer.
  __device__ static __forceinline__ void after_initial_layer_to_last_layer(State& s) {
    if constexpr (P::FOLDED) {
      folded_to_last_layer(s);
    } else {
      textbook_to_last_layer<0>(s);
    }
  }

  // The whole permutation but its very last linear layer.
  __device__ static __forceinline__ void permute_to_last_layer(State& s) {
    linear_layer(s);
    if constexpr (P::FOLDED) {
      QTC_UNROLL
      for (int i = 0; i < 12; ++i) s.l[i] = add_canon(s.l[i], P::rc_init(0, i));
    }
    after_initial_layer_to_last_layer(s);
  }

  __device__ static __forceinline__ void permute(State& s) {
    if constexpr (!P::UNROLLED && !P::FOLDED) {
      linear_layer(s);
      textbook_through_last_layer<0>(s);
    } else {
      permute_to_last_layer(s);
      linear_layer(s);
    }
  }

  __device__ static __forceinline__ void after_initial_layer(State& s) {
    if constexpr (!P::UNROLLED && !P::FOLDED) {
      textbook_through_last_layer<0>(s);
    } else {
      after_initial_layer_to_last_layer(s);
      linear_layer(s);
    }
  }

  // From the state after external round 0 (its linear layer included), the
  // entry of the limb family; textbook modules only.
  __device__ static __forceinline__ void after_round0(State& s) {
    static_assert(!P::FOLDED, "the limb family runs on textbook-order modules");
    if constexpr (!P::UNROLLED) {
      textbook_through_last_layer<1>(s);
    } else {
      textbook_to_last_layer<1>(s);
      linear_layer(s);
    }
  }
};

}  // namespace aza::dev
