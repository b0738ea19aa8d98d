// Which batch shapes a launch of a variant can take at all. The engine
// refuses any other shape at each launch; start-up and the tune cache ask the
// same question beforehand, so a shape that can never run is refused (or
// re-measured) before a worker is ever given it.
#pragma once

#include <cstdint>

#include "common/error.h"
#include "gpu/device_info.h"
#include "gpu/kernel_kind.h"

namespace aza {

// The largest grid, in blocks, a CUDA launch takes in its x dimension.
inline constexpr uint32_t MAX_GRID_BLOCKS = 0x7fff'ffff;

// Blocks, threads and iters each usable by the variant on the device, and a
// batch whose size a 64-bit counter holds. Says nothing of the limb family's
// nonce-space bound, which also depends on where the batch starts.
bool launch_shape_ok(KernelKind kind, int device, uint32_t blocks, uint32_t threads, uint32_t iters);

// The whole rule for a batch starting at limb index `limb_start` (the
// counter family ignores it): the shape, and for the limb family a batch
// ending at or below LIMB_BATCH_MAX.
bool geometry_launchable(KernelKind kind, int device, const Geometry& geometry, uint64_t limb_start = 0);

// The same rule as a status carrying the engine's own refusal,
// "invalid launch geometry for {variant}".
Status check_launch_geometry(KernelKind kind, int device, const Geometry& geometry);
Error launch_geometry_refusal(KernelKind kind);

}  // namespace aza
