// The six runtime modules as the kernel tests see them: each module's engine
// table and, for the cases the engine cannot set up (odd launch shapes,
// counters that must stay untouched, the constant tables themselves), its
// kernels and symbols reached directly on the simulated platform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qtc_cuda.h"
#include "qtc_engine.h"
#include "qtc_records.h"

namespace aza::kernel_test {

using HashFullKernel = void (*)(const uint8_t*, uint8_t*, int);
using MidstateKernel = void (*)(const uint8_t*, uint64_t*);
using MidstateMmKernel = void (*)(const uint64_t*, const uint8_t*, uint64_t*);
// Launches the module's k_mine<false> (with a zero qtc_sp for the limb
// family) on stream 0.
using SearchLauncher = void (*)(dim3 grid, dim3 block, uint64_t start, uint32_t iters, uint32_t* count, uint64_t* cands,
                                uint32_t cap);
// The platform's attributes of the module's k_mine<LIST>.
using SearchAttributes = cudaError_t (*)(bool list, cudaFuncAttributes* attr);

struct ModuleCase {
  std::string name;
  const QtcEngineOps* ops;
  bool limb_family;
  bool folded;         // c_mm and the folded tables carry round 0's constants
  int max_threads;     // the search kernel's launch bound
  int engine_threads;  // the engine's qtc_threads_per_block
  HashFullKernel hash_full;
  MidstateKernel midstate;
  MidstateMmKernel midstate_mm;
  SearchLauncher search;
  SearchAttributes search_attributes;
  // The module's own constant tables (host views of its symbols).
  const uint64_t* rc_ext_init;
  const uint64_t* rc_int;
  const uint64_t* rc_ext_term;
  const uint64_t* diag;
  const uint64_t* rc_int_next;  // null unless folded
  const uint64_t* fold_init;    // null unless folded
  const uint64_t* fold_term;    // null unless folded
};

const std::vector<ModuleCase>& module_cases();

}  // namespace aza::kernel_test
