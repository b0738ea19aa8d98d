#include "gpu/engine_ops.h"

namespace aza {

const QtcEngineOps& engine_ops(KernelKind kind) {
  switch (kind) {
    case KernelKind::compact: return qtc_engine_ops_compact;
    case KernelKind::hb89: return qtc_engine_ops_hb89;
    case KernelKind::fast89: return qtc_engine_ops_fast89;
    case KernelKind::fast120: return qtc_engine_ops_fast120;
    case KernelKind::fast86: return qtc_engine_ops_fast86;
    case KernelKind::energy:
    case KernelKind::prime: break;
  }
  return qtc_engine_ops_energy;
}

}  // namespace aza
