// What a runtime GPU module is made of, and how several share one program.
//
// A module (kernels/<variant>.cu) is a policy and the code generated from it.
// Inside its own namespace it includes:
//   - qp_module_symbols.inc: the round tables, the per-job c_tgt and c_mm,
//     and `ModuleSymbols`, whose accessors read them;
//   - qp_folded_symbols.inc when it unrolls with folded constants: the folded
//     tables and `FoldedSymbols`;
//   - qp_multiplier_symbols.inc: one Wk per arithmetic namespace;
// then defines its policy, a struct deriving from those accessor structs
// whose constants describe the module (the engine's part is listed in
// engine/module_policy.h, the code shape in qp_kernels.cuh and
// qp_permutation.cuh), names it `Policy` and includes qp_module_kernels.inc,
// which defines the five kernels over it and `Module`, the policy together
// with the kernels and symbols its host engine launches and writes. The
// module's engine table is aza::engines::RuntimeEngine<Module>
// (engine/runtime_engine.h).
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
//   - hb89's engine, which runs everything on one stream;
//   - the architectures each module is built for (kernels/CMakeLists.txt).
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

#include "engine/module_policy.h"
#include "qp_constants.cuh"
#include "qp_kernels.cuh"

namespace aza::dev {

// The multiplier every arithmetic namespace's Wk symbol holds: 2^64 mod p.
inline constexpr uint32_t WK_VALUE = 0xFFFFFFFFu;

}  // namespace aza::dev
