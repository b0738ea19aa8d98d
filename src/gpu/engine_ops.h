// Which engine table serves which kernel variant.
#pragma once

#include "gpu/kernel_kind.h"
#include "qtc_engine.h"

namespace aza {

// The runtime engine of a variant; prime rides on the energy engine for its
// job upload and midstate read-back.
const QtcEngineOps& engine_ops(KernelKind kind);

}  // namespace aza
