#include "gpu/engine_ops.h"

#include <array>

#include "gpu/kernel_variant.h"

namespace aza {
namespace {

// Each row's table by the name in its `ops` column.
constexpr std::array<const QtcEngineOps*, KERNEL_VARIANTS.size()> ENGINE_OPS{
#define AZA_KERNEL_VARIANT(variant, table, ...) &qtc_engine_ops_##table,
#include "gpu/kernel_variants.inc"
#undef AZA_KERNEL_VARIANT
};

}  // namespace

const QtcEngineOps& engine_ops(KernelKind kind) { return *ENGINE_OPS[static_cast<size_t>(kind)]; }

}  // namespace aza
