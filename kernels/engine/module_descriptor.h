// A runtime module as the tests and benchmarks of the simulated build reach
// it: its kind name and operations table, the facts of its policy, its
// kernels and its constant tables. The build defines one descriptor per
// module, from the module's own `Module` type (qp_module_kernels.inc), in the
// module's simulated build, and lists them all in the generated
// qtc_runtime_modules.h; a module declared with qtc_add_module(... ENGINE)
// is thereby in every list that iterates over it. On the simulated platform a
// kernel is a plain function and a constant symbol a plain array, so the
// host may launch and read them directly; the program has no use for this.
#pragma once

#include <cstdint>
#include <span>

#include "module_policy.h"
#include "qtc_engine.h"
#include "qtc_records.h"

namespace aza::engines {

// The search kernel k_mine<LIST> in each nonce family's form.
using CounterSearchKernel = void(const uint64_t*, const uint8_t*, uint64_t, uint32_t, uint32_t*, uint64_t*, uint32_t,
                                 uint8_t*);
using LimbSearchKernel = void(const uint64_t*, const uint8_t*, uint64_t, uint32_t, uint32_t*, uint64_t*, uint32_t,
                              uint8_t*, qtc_sp);

template <class Kernel>
struct SearchKernels {
  Kernel* search = nullptr;  // k_mine<false>
  Kernel* check = nullptr;   // k_mine<true>
};

struct ModuleDescriptor {
  const char* name = nullptr;  // the kind, as in qtc_engine_ops_<name>
  const QtcEngineOps* ops = nullptr;
  dev::NonceFamily family = dev::NonceFamily::LIMB;
  dev::StreamMode streams = dev::StreamMode::TWO_STREAMS;
  int max_threads = 0;     // the search kernel's launch bound
  int engine_threads = 0;  // what the engine's threads_per_block reports
  bool folded = false;     // c_mm and the folded tables carry round 0's constants

  // The search kernels of the module's family; the other family's stay null.
  SearchKernels<CounterSearchKernel> counter;
  SearchKernels<LimbSearchKernel> limb;
  void (*hash_full)(const uint8_t*, uint8_t*, int) = nullptr;
  void (*midstate)(const uint8_t*, uint64_t*) = nullptr;
  void (*midstate_mm)(const uint64_t*, const uint8_t*, uint64_t*) = nullptr;

  // The module's own constant tables; the folded ones are empty unless the
  // module folds its constants.
  std::span<const uint64_t> rc_ext_init;
  std::span<const uint64_t> rc_int;
  std::span<const uint64_t> rc_ext_term;
  std::span<const uint64_t> diag;
  std::span<const uint64_t> rc_int_next;
  std::span<const uint64_t> fold_init;
  std::span<const uint64_t> fold_term;
};

// The descriptor of the module whose `Module` type is M.
template <class M>
constexpr ModuleDescriptor describe(const char* name, const QtcEngineOps& ops) {
  ModuleDescriptor d;
  d.name = name;
  d.ops = &ops;
  d.family = M::FAMILY;
  d.streams = M::STREAMS;
  d.max_threads = M::MAX_THREADS;
  d.engine_threads = dev::engine_threads_per_block<M>();
  d.folded = M::FOLDED;
  d.hash_full = M::hash_full;
  d.midstate = M::midstate;
  d.midstate_mm = M::midstate_mm;
  d.rc_ext_init = M::rc_ext_init_table;
  d.rc_int = M::rc_int_table;
  d.rc_ext_term = M::rc_ext_term_table;
  d.diag = M::diag_table;
  if constexpr (M::FAMILY == dev::NonceFamily::LIMB) {
    d.limb = {M::search, M::check};
  } else {
    d.counter = {M::search, M::check};
  }
  if constexpr (requires { M::fold_init_table; }) {
    d.rc_int_next = M::rc_int_next_table;
    d.fold_init = M::fold_init_table;
    d.fold_term = M::fold_term_table;
  }
  return d;
}

}  // namespace aza::engines
