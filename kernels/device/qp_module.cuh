// What a runtime GPU module is made of, and how six of them share a program.
//
// A module (kernels/<variant>.cu) defines, inside its own namespace:
//   - its constant symbols: the round tables (QP_DEFINE_ROUND_CONSTANTS), the
//     folded tables when it unrolls (QP_DEFINE_FOLDED_CONSTANTS), the per-job
//     c_tgt and c_mm (QP_DEFINE_JOB_CONSTANTS) and one Wk per arithmetic
//     namespace (QP_DEFINE_WK);
//   - a policy struct naming its code shape, whose accessors read those
//     symbols (QP_MODULE_ACCESSORS);
//   - the five kernels, thin __global__ wrappers over aza::dev::Kernels<policy>
//     (qp_kernels.cuh), with the launch bounds of its search kernel;
//   - its host engine (engine/runtime_engine.inc), which launches only those
//     kernels and writes only those symbols.
//
// One arithmetic. Every module runs the field arithmetic of gl_field.cuh:
// written on 128-bit integers it is the shortest form on every architecture,
// so the modules no longer pick among reduction forms (the Wk symbols stay,
// as part of each module's constant set, but the arithmetic multiplies by the
// literal 2^32 - 1). What still tells the variants apart is everything else:
//   - the nonce family: energy and compact search the limb family from
//     qtc_sp, hb89, fast89, fast120 and fast86 the counter family from c_mm;
//   - the code shape: round loops in energy, compact, hb89 and fast120; every
//     round unrolled with the constants folded through the linear layers in
//     fast89 and fast86;
//   - the canonical form: MIN (energy, compact, fast120), TEST (the others);
//   - fast89's early exit on hash word 0;
//   - the launch bounds, and with them the registers ptxas may use and the
//     warps that hide the latency of the long dependency chains;
//   - the architectures each module is built for.
//
// Namespaces. energy and compact have namespaces of their own (qtcv_e,
// qtcv_c). fast89, fast120 and fast86 all present their kernels as qtcv::...,
// and hb89 presents them at global scope. Were these plain namespaces, the
// three qtcv modules (and the global one) would define the same symbols
// (qtcv::k_mine<false>, qtcv::c_tgt, ...) in three translation units: a
// link-time clash on the host side and, worse, engines silently sharing each
// other's constants in the simulation. So each of them puts its definitions
// in an inline namespace named after the variant:
//     namespace qtcv { inline namespace fast89 { ... } }
//     inline namespace hb89 { ... }            // at global scope
// Inside its own translation unit a module's names read exactly as given
// (qtcv::c_tgt, ::k_mine), because an inline namespace's members are members
// of the enclosing one; across the program every symbol is distinct
// (qtcv::fast89::c_tgt, hb89::c_tgt, ...). No translation unit includes two
// modules, so the short names are never ambiguous.
#pragma once

#include "qp_constants.cuh"
#include "qp_kernels.cuh"

// The table accessors of a module policy, reading the symbols of the
// namespace the policy is defined in.
#define QP_MODULE_ACCESSORS()                                                                    \
  __device__ static __forceinline__ uint64_t rc_init(int r, int i) { return ::aza::dev::ld_const(QP_RC_EXT_INIT[12 * r + i]); } \
  __device__ static __forceinline__ uint64_t rc_int(int r) { return ::aza::dev::ld_const(QP_RC_INT[r]); }                \
  __device__ static __forceinline__ uint64_t rc_term(int r, int i) { return ::aza::dev::ld_const(QP_RC_EXT_TERM[12 * r + i]); } \
  __device__ static __forceinline__ uint64_t diag(int i) { return ::aza::dev::ld_const(QP_DIAG[i]); }                   \
  __device__ static __forceinline__ uint64_t mm(int i) { return ::aza::dev::ld_const(c_mm[i]); }                        \
  __device__ static __forceinline__ uint64_t tgt(int k) { return ::aza::dev::ld_const(c_tgt[k]); }

#define QP_MODULE_FOLDED_ACCESSORS()                                                             \
  __device__ static __forceinline__ uint64_t fold_init(int r, int i) { return ::aza::dev::ld_const(QP_FOLD_INIT[12 * r + i]); } \
  __device__ static __forceinline__ uint64_t fold_term(int r, int i) { return ::aza::dev::ld_const(QP_FOLD_TERM[12 * r + i]); } \
  __device__ static __forceinline__ uint64_t rc_int_next(int r) { return ::aza::dev::ld_const(QP_RC_INT_NEXT[r]); }

// The five kernels of a module over its policy `Policy`. The search kernel's
// launch bounds are the module's; the other kernels declare none. LIMB
// selects the limb family's extra by-value qtc_sp parameter.
#define QP_DEFINE_KERNELS_COMMON(Policy)                                                         \
  __global__ void k_hash_full(const uint8_t* in, uint8_t* out, int n) {                          \
    ::aza::dev::Kernels<Policy>::hash_full(in, out, n);                                          \
  }                                                                                              \
  __global__ void k_midstate(const uint8_t* hdr, uint64_t* mid) {                                \
    ::aza::dev::Kernels<Policy>::midstate(hdr, mid);                                             \
  }                                                                                              \
  __global__ void k_midstate_mm(const uint64_t* mid, const uint8_t* base, uint64_t* mm) {        \
    ::aza::dev::Kernels<Policy>::midstate_mm(mid, base, mm);                                     \
  }

#define QP_DEFINE_KERNELS_COUNTER(Policy, MAX_THREADS, MIN_BLOCKS)                               \
  QP_DEFINE_KERNELS_COMMON(Policy)                                                               \
  template <bool LIST>                                                                           \
  __global__ void __launch_bounds__(MAX_THREADS, MIN_BLOCKS)                                     \
      k_mine(const uint64_t* mid, const uint8_t* base, uint64_t start, uint32_t iters,           \
             uint32_t* count, uint64_t* cands, uint32_t cap, uint8_t* out) {                     \
    if constexpr (LIST) {                                                                        \
      (void)start, (void)count, (void)cands, (void)cap;                                          \
      ::aza::dev::Kernels<Policy>::mine_list(mid, base, iters, out);                             \
    } else {                                                                                     \
      (void)mid, (void)base, (void)out;                                                          \
      ::aza::dev::Kernels<Policy>::mine_counter(start, iters, count, cands, cap);                \
    }                                                                                            \
  }                                                                                              \
  template __global__ void k_mine<false>(const uint64_t*, const uint8_t*, uint64_t, uint32_t,    \
                                         uint32_t*, uint64_t*, uint32_t, uint8_t*);              \
  template __global__ void k_mine<true>(const uint64_t*, const uint8_t*, uint64_t, uint32_t,     \
                                        uint32_t*, uint64_t*, uint32_t, uint8_t*);               \
  QTC_KERNEL_BOUNDS(MAX_THREADS, MIN_BLOCKS, k_mine<false>);                                     \
  QTC_KERNEL_BOUNDS(MAX_THREADS, MIN_BLOCKS, k_mine<true>)

#define QP_DEFINE_KERNELS_LIMB(Policy, MAX_THREADS, MIN_BLOCKS)                                  \
  QP_DEFINE_KERNELS_COMMON(Policy)                                                               \
  template <bool LIST>                                                                           \
  __global__ void __launch_bounds__(MAX_THREADS, MIN_BLOCKS)                                     \
      k_mine(const uint64_t* mid, const uint8_t* base, uint64_t start, uint32_t iters,           \
             uint32_t* count, uint64_t* cands, uint32_t cap, uint8_t* out, qtc_sp sp) {          \
    if constexpr (LIST) {                                                                        \
      (void)start, (void)count, (void)cands, (void)cap, (void)sp;                                \
      ::aza::dev::Kernels<Policy>::mine_list(mid, base, iters, out);                             \
    } else {                                                                                     \
      (void)mid, (void)base, (void)out;                                                          \
      ::aza::dev::Kernels<Policy>::mine_limb(start, iters, count, cands, cap, sp);               \
    }                                                                                            \
  }                                                                                              \
  template __global__ void k_mine<false>(const uint64_t*, const uint8_t*, uint64_t, uint32_t,    \
                                         uint32_t*, uint64_t*, uint32_t, uint8_t*, qtc_sp);      \
  template __global__ void k_mine<true>(const uint64_t*, const uint8_t*, uint64_t, uint32_t,     \
                                        uint32_t*, uint64_t*, uint32_t, uint8_t*, qtc_sp);       \
  QTC_KERNEL_BOUNDS(MAX_THREADS, MIN_BLOCKS, k_mine<false>);                                     \
  QTC_KERNEL_BOUNDS(MAX_THREADS, MIN_BLOCKS, k_mine<true>)
