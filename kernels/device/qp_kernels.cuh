// Bodies of the five kernels every runtime module carries, over the module
// policy P (qp_permutation.cuh lists the permutation's part of it). The
// module files wrap these in their own __global__ kernels; besides the
// permutation they ask of P:
//   P::CANON              how a lane is made canonical (gl_field.cuh)
//   P::EARLY_EXIT         decide on hash word 0 before computing the rest
//                         of the last linear layer
//   P::mm(i), P::tgt(k)   the per-job symbols c_mm and c_tgt
//
// The sponge: a 96-byte pow_input is 24 little-endian 32-bit elements,
// absorbed 8 at a time into lanes 0-7 (three blocks), then the padding block
// [1, 1, 0, ...]; the hash is lanes 0-3 after the fourth permutation and
// lanes 0-3 after a fifth, each lane canonical and little-endian.
//
// The search never decides alone: the host hashes every reported index again.
// But it must never miss one either, so its test is exactly "hash < target"
// over all 64 bytes (the fifth permutation runs when the first 32 tie).
#pragma once

#include "qp_permutation.cuh"
#include "qtc_records.h"

namespace aza::dev {

// Thread index in 32-bit arithmetic, as every kernel computes it.
__device__ __forceinline__ u32 thread_index() { return blockIdx.x * blockDim.x + threadIdx.x; }

template <class P>
struct Kernels {
  using Perm = Permutation<P>;

  __device__ static __forceinline__ u64 canon(u64 v) { return canonical<P::CANON>(v); }

  // The verification kernels loop over their permutations to keep one copy
  // of the code, and the search runs a fifth permutation only on a tie. A
  // fully unrolled permutation can sit neither inside a loop nor on such a
  // branch (see mine_counter and meets_target), so the unrolled modules call
  // it out of line there. The state goes in and out by value, in
  // registers: passed by reference it would need an address, and the
  // search would write its whole state to local memory for every nonce
  // just in case the rare branch is taken.
  __device__ static QTC_NOINLINE State permute_out_of_line(State s) {
    Perm::permute(s);
    return s;
  }

  __device__ static __forceinline__ void cold_permute(State& s) {
    if constexpr (P::UNROLLED) {
      s = permute_out_of_line(s);
    } else {
      Perm::permute(s);
    }
  }

  __device__ static __forceinline__ void absorb(State& s, const uint8_t* block) {
    QTC_UNROLL
    for (int i = 0; i < 8; ++i) s.l[i] = add_canon(s.l[i], load_le32(block + 4 * i));
  }

  // The padding block [1, 1, 0, 0, 0, 0, 0, 0]: the terminator element and
  // the sponge's own 1.
  __device__ static __forceinline__ void absorb_padding(State& s) {
    s.l[0] = add_canon(s.l[0], 1);
    s.l[1] = add_canon(s.l[1], 1);
  }

  __device__ static __forceinline__ void store_rate(const State& s, uint8_t* out) {
    QTC_UNROLL
    for (int k = 0; k < 4; ++k) store_le64(out + 8 * k, canon(s.l[k]));
  }

  // Lanes FROM..3 against target words WORD0 + FROM.., as big-endian bytes:
  // -1 the hash is below, +1 above, 0 equal. A lane is made canonical only
  // when the comparison reaches it.
  template <int FROM, int WORD0>
  __device__ static __forceinline__ int compare(const State& s) {
    QTC_UNROLL
    for (int k = FROM; k < 4; ++k) {
      const u64 h = bswap64(canon(s.l[k]));
      const u64 t = bswap64(P::tgt(WORD0 + k));
      if (h != t) return h < t ? -1 : 1;
    }
    return 0;
  }

  // State after the third permutation -> does the hash meet c_tgt?
  __device__ static __forceinline__ bool meets_target(State& s) {
    absorb_padding(s);
    int order;
    if constexpr (P::EARLY_EXIT) {
      Perm::permute_to_last_layer(s);
      const u64 h0 = bswap64(canon(fold(Perm::linear_lane0(s))));
      const u64 t0 = bswap64(P::tgt(0));
      if (h0 > t0) return false;
      if (h0 < t0) return true;
      Perm::linear_layer(s);
      order = compare<1, 0>(s);
    } else {
      Perm::permute(s);
      order = compare<0, 0>(s);
    }
    if (order != 0) return order < 0;
    // The first 32 bytes tie (about once in 2^256 nonces, and in the tests):
    // the squeeze's second half decides. Out of line in the unrolled modules:
    // a second inlined permutation on a branch after the first makes nvcc
    // try to share hundreds of constant loads across the branch, and its
    // compile time explodes.
    cold_permute(s);
    return compare<0, 4>(s) < 0;
  }

  __device__ static __forceinline__ void report(u32* count, u64* cands, u32 cap, u64 n) {
    const u32 k = atomicAdd(count, 1u);
    if (k < cap) cands[k] = n;  // past cap the counter still counts
  }

  // ---- k_hash_full ---------------------------------------------------------
  __device__ static __forceinline__ void hash_full(const uint8_t* in, uint8_t* out, int n) {
    const u32 t = thread_index();
    if (static_cast<int32_t>(t) >= n) return;
    const uint8_t* src = in + 96ull * t;
    uint8_t* dst = out + 64ull * t;
    State s{};
    // One loop over the five permutations keeps a single copy of the
    // permutation in the code: three input blocks, the padding, the squeeze.
    QTC_NO_UNROLL
    for (int step = 0; step < 5; ++step) {
      if (step < 3) {
        absorb(s, src + 32 * step);
      } else if (step == 3) {
        absorb_padding(s);
      } else {
        store_rate(s, dst);
      }
      cold_permute(s);
    }
    store_rate(s, dst + 32);
  }

  // ---- k_midstate ----------------------------------------------------------
  __device__ static __forceinline__ void midstate(const uint8_t* hdr, u64* mid) {
    if ((threadIdx.x | blockIdx.x) != 0) return;
    State s{};
    QTC_NO_UNROLL
    for (int b = 0; b < 2; ++b) {
      absorb(s, hdr + 32 * b);
      cold_permute(s);
    }
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) mid[i] = canon(s.l[i]);
  }

  // ---- k_midstate_mm -------------------------------------------------------
  // The counter family's per-job start: midstate plus the six fixed words of
  // nonce_lo, through the initial linear layer (and round 0's constants for
  // the folded modules). By linearity a nonce then only adds the layer's
  // image of its two counter words.
  __device__ static __forceinline__ void midstate_mm(const u64* mid, const uint8_t* base, u64* mm) {
    if ((threadIdx.x | blockIdx.x) != 0) return;
    State s;
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = mid[i];
    QTC_UNROLL
    for (int k = 0; k < 6; ++k) s.l[k] = add_canon(s.l[k], load_le32(base + 4 * k));
    Perm::linear_layer(s);
    if constexpr (P::FOLDED) {
      QTC_UNROLL
      for (int i = 0; i < 12; ++i) s.l[i] = add_canon(s.l[i], P::rc_init(0, i));
    }
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) mm[i] = canon(s.l[i]);
  }

  // ---- k_mine<true>: explicit list of nonce_lo values ---------------------
  __device__ static __forceinline__ void mine_list(const u64* mid, const uint8_t* base, u32 n, uint8_t* out) {
    const u32 t = thread_index();
    if (t >= n) return;
    State s;
    QTC_UNROLL
    for (int i = 0; i < 12; ++i) s.l[i] = mid[i];
    absorb(s, base + 32ull * t);
    Perm::permute(s);
    absorb_padding(s);
    Perm::permute(s);
    store_rate(s, out + 32ull * t);
  }

  // ---- k_mine<false>, counter family ---------------------------------------
  // Index n's last two elements are its big-endian halves read little-endian;
  // the initial layer maps the vector (.., w6, w7, 0, 0, 0, 0) to y, 2y, y on
  // the three blocks with y = M4 (0, 0, w6, w7) -- small numbers below 2^36.
  __device__ static __forceinline__ bool counter_meets(u64 n) {
    const u64 w6 = bswap32(hi32(n)), w7 = bswap32(lo32(n));
    const u64 y0 = w6 + w7, y1 = 3 * w6 + w7, y2 = 2 * w6 + 3 * w7, y3 = w6 + 2 * w7;
    State s;
    s.l[0] = add_canon(P::mm(0), y0);
    s.l[1] = add_canon(P::mm(1), y1);
    s.l[2] = add_canon(P::mm(2), y2);
    s.l[3] = add_canon(P::mm(3), y3);
    s.l[4] = add_canon(P::mm(4), 2 * y0);
    s.l[5] = add_canon(P::mm(5), 2 * y1);
    s.l[6] = add_canon(P::mm(6), 2 * y2);
    s.l[7] = add_canon(P::mm(7), 2 * y3);
    s.l[8] = add_canon(P::mm(8), y0);
    s.l[9] = add_canon(P::mm(9), y1);
    s.l[10] = add_canon(P::mm(10), y2);
    s.l[11] = add_canon(P::mm(11), y3);
    Perm::after_initial_layer(s);
    return meets_target(s);
  }

  // One nonce as a function of its own, for the early-exit modules only. With
  // the early exit inlined into the loop over iters (two branches, each
  // ending in unrolled linear layers), nvcc runs for many minutes; out of
  // line it compiles in seconds, and the call costs a few instructions in
  // tens of thousands. Elsewhere the nonce is inlined.
  static constexpr bool NONCE_OUT_OF_LINE = P::UNROLLED && P::EARLY_EXIT;
  __device__ static QTC_NOINLINE bool counter_meets_out_of_line(u64 n) { return counter_meets(n); }

  __device__ static __forceinline__ void mine_counter(u64 start, u32 iters, u32* count, u64* cands, u32 cap) {
    if (iters == 0) return;
    const u64 first = start + wide(thread_index(), iters);
    QTC_NO_UNROLL
    for (u32 i = 0; i < iters; ++i) {
      const u64 n = first + i;
      bool hit;
      if constexpr (NONCE_OUT_OF_LINE) {
        hit = counter_meets_out_of_line(n);
      } else {
        hit = counter_meets(n);
      }
      if (hit) report(count, cands, cap, n);
    }
  }

  // ---- k_mine<false>, limb family ------------------------------------------
  // After round 0 the state is sp.w plus the linear layer of (x4 in lane 4,
  // x8 in lane 8): with M4's first column (2, 1, 1, 3) and a = x4 + x8 that
  // is (2a, a, a, 3a | 2b, b, b, 3b | 2c, c, c, 3c), b = x4 + a, c = x8 + a.
  __device__ static __forceinline__ bool limb_meets(u64 n, const qtc_sp& sp) {
    const u32 m = lo32(n);
    const u64 x4 = pow7(add_canon(sp.v4, wide(m, LIMB_MOVE_LANE4_STEP)));
    const u64 x8 = pow7(add_canon(sp.v8, wide(m, LIMB_MOVE_LANE8_STEP)));
    const Acc a = acc(x4) + x8;
    State s;
    QTC_UNROLL
    for (int b = 0; b < 12; b += 4) {
      const Acc v = b == 0 ? a : a + (b == 4 ? x4 : x8);
      const Acc v2 = v + v;
      s.l[b] = fold(v2 + sp.w[b]);
      s.l[b + 1] = fold(v + sp.w[b + 1]);
      s.l[b + 2] = fold(v + sp.w[b + 2]);
      s.l[b + 3] = fold(v2 + v + sp.w[b + 3]);
    }
    Perm::after_round0(s);
    return meets_target(s);
  }

  __device__ static __forceinline__ void mine_limb(u64 start, u32 iters, u32* count, u64* cands, u32 cap,
                                                   const qtc_sp& sp) {
    if (iters == 0) return;
    const u64 first = start + wide(thread_index(), iters);
    QTC_NO_UNROLL
    for (u32 i = 0; i < iters; ++i) {
      const u64 n = first + i;
      if (limb_meets(n, sp)) report(count, cands, cap, n);
    }
  }
};

}  // namespace aza::dev
