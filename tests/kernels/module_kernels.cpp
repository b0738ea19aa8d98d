/*
 * Builds the table of six runtime modules that the kernel tests loop over. The macros repeat each
 * module's kernel and constant-table declarations inside that module's own namespace.
 * AZA_TEST_CASE then takes the addresses of those declarations and wraps the module's k_mine in a
 * launcher and an attributes query. Counter-family modules get launch_counter_search, and
 * limb-family modules get launch_limb_search, which adds a trailing qtc_sp. Folded modules also
 * pass their three extra tables, and the others pass null. The vector is built on the first call
 * to module_cases and returned by reference after that.
 */
#include "module_kernels.h"

// Declarations matching the modules' definitions. On the simulated platform
// a kernel is a plain function and a constant symbol a plain array, so the
// names below bind to the modules' own at link time.
#define AZA_TEST_COMMON_DECLS() \
  void k_hash_full(const uint8_t*, uint8_t*, int); \
  void k_midstate(const uint8_t*, uint64_t*); \
  void k_midstate_mm(const uint64_t*, const uint8_t*, uint64_t*); \
  extern uint64_t QP_RC_EXT_INIT[48]; \
  extern uint64_t QP_RC_INT[22]; \
  extern uint64_t QP_RC_EXT_TERM[48]; \
  extern uint64_t QP_DIAG[12]

// The counter family's k_mine takes eight parameters; the limb family's declaration below is the
// same with a trailing qtc_sp. A mismatch would declare an overload that has no definition, and
// the link would fail.
#define AZA_TEST_COUNTER_DECLS() \
  AZA_TEST_COMMON_DECLS(); \
  template <bool LIST> \
  void k_mine(const uint64_t*, const uint8_t*, uint64_t, uint32_t, uint32_t*, uint64_t*, uint32_t, uint8_t*)

#define AZA_TEST_LIMB_DECLS() \
  AZA_TEST_COMMON_DECLS(); \
  template <bool LIST> \
  void k_mine(const uint64_t*, const uint8_t*, uint64_t, uint32_t, uint32_t*, uint64_t*, uint32_t, uint8_t*, qtc_sp)

// Declares only the three extra tables. It is used together with the counter declarations, and
// only for fast89 and fast86.
#define AZA_TEST_FOLDED_DECLS() \
  extern uint64_t QP_RC_INT_NEXT[22]; \
  extern uint64_t QP_FOLD_INIT[48]; \
  extern uint64_t QP_FOLD_TERM[48]

namespace qtcv_e {
AZA_TEST_LIMB_DECLS();
}
namespace qtcv_c {
AZA_TEST_LIMB_DECLS();
}
// Because hb89 is an inline namespace at global scope, its names also appear in the global
// namespace. The case table still spells it ::hb89 so that it picks exactly this module.
inline namespace hb89 {
AZA_TEST_COUNTER_DECLS();
}
namespace qtcv {
// fast89, fast120 and fast86 are all inline in qtcv, so an unqualified qtcv::k_mine would be
// ambiguous. Each case therefore names its sub-namespace explicitly.
inline namespace fast89 {
AZA_TEST_COUNTER_DECLS();
AZA_TEST_FOLDED_DECLS();
}  // namespace fast89
inline namespace fast120 {
AZA_TEST_COUNTER_DECLS();
}
inline namespace fast86 {
AZA_TEST_COUNTER_DECLS();
AZA_TEST_FOLDED_DECLS();
}  // namespace fast86
}  // namespace qtcv

namespace aza::kernel_test {
namespace {

// Passes null for the two input pointers and the trailing uint8_t* pointer, and uses a
// value-initialised stream. Only start, iters, count, cands and cap vary between calls.
template <auto KERNEL>
void launch_counter_search(dim3 grid, dim3 block, uint64_t start, uint32_t iters, uint32_t* count, uint64_t* cands,
                           uint32_t cap) {
  qtc::launch(KERNEL, grid, block, cudaStream_t{}, static_cast<const uint64_t*>(nullptr),
              static_cast<const uint8_t*>(nullptr), start, iters, count, cands, cap, static_cast<uint8_t*>(nullptr));
}

template <auto KERNEL>
void launch_limb_search(dim3 grid, dim3 block, uint64_t start, uint32_t iters, uint32_t* count, uint64_t* cands,
                        uint32_t cap) {
  qtc::launch(KERNEL, grid, block, cudaStream_t{}, static_cast<const uint64_t*>(nullptr),
              static_cast<const uint8_t*>(nullptr), start, iters, count, cands, cap, static_cast<uint8_t*>(nullptr),
              qtc_sp{});
}

// k_mine's LIST must be fixed at compile time, so both instantiations are bound here and the
// runtime flag only chooses between them.
template <auto SEARCH, auto CHECK>
cudaError_t search_attributes(bool list, cudaFuncAttributes* attr) {
  return list ? cudaFuncGetAttributes(attr, CHECK) : cudaFuncGetAttributes(attr, SEARCH);
}

}  // namespace

// The arguments name a namespace, a table and a launcher template: they are
// spliced into qualified names and template arguments, where parentheses
// would not compile.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define AZA_TEST_CASE(label, ns, ops_table, limb, folded_flag, max_thr, engine_thr, launcher, next, fi, ft) \
  ModuleCase { \
    label, &ops_table, limb, folded_flag, max_thr, engine_thr, &ns::k_hash_full, &ns::k_midstate, &ns::k_midstate_mm, \
        &launcher<&ns::k_mine<false>>, &search_attributes<&ns::k_mine<false>, &ns::k_mine<true>>, ns::QP_RC_EXT_INIT, \
        ns::QP_RC_INT, ns::QP_RC_EXT_TERM, ns::QP_DIAG, next, fi, ft \
  }
// NOLINTEND(bugprone-macro-parentheses)

const std::vector<ModuleCase>& module_cases() {
  // The function-local static is initialised once, even with concurrent first calls. The returned
  // reference stays valid for the rest of the program.
  static const std::vector<ModuleCase> cases = {
      AZA_TEST_CASE("energy", qtcv_e, qtc_engine_ops_energy, true, false, 1024, 256, launch_limb_search, nullptr,
                    nullptr, nullptr),
      AZA_TEST_CASE("compact", qtcv_c, qtc_engine_ops_compact, true, false, 256, 256, launch_limb_search, nullptr,
                    nullptr, nullptr),
      AZA_TEST_CASE("hb89", ::hb89, qtc_engine_ops_hb89, false, false, 1024, 1024, launch_counter_search, nullptr,
                    nullptr, nullptr),
      AZA_TEST_CASE("fast89", qtcv::fast89, qtc_engine_ops_fast89, false, true, 128, 128, launch_counter_search,
                    qtcv::fast89::QP_RC_INT_NEXT, qtcv::fast89::QP_FOLD_INIT, qtcv::fast89::QP_FOLD_TERM),
      AZA_TEST_CASE("fast120", qtcv::fast120, qtc_engine_ops_fast120, false, false, 256, 256, launch_counter_search,
                    nullptr, nullptr, nullptr),
      AZA_TEST_CASE("fast86", qtcv::fast86, qtc_engine_ops_fast86, false, true, 256, 256, launch_counter_search,
                    qtcv::fast86::QP_RC_INT_NEXT, qtcv::fast86::QP_FOLD_INIT, qtcv::fast86::QP_FOLD_TERM),
  };
  return cases;
}

}  // namespace aza::kernel_test
