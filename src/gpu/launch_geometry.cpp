/*
 * Checks a launch's blocks, threads and iters against the grid limit, the variant's block-size
 * limit and 64-bit overflow. For the limb family it also checks the nonce-space bound.
 */
#include "gpu/launch_geometry.h"

#include <limits>

#include "pow/nonce_space.h"

namespace aza {

bool launch_shape_ok(KernelKind kind, int device, uint32_t blocks, uint32_t threads, uint32_t iters) {
  // Rejecting zeros first also keeps the division below from dividing by zero.
  if (blocks == 0 || threads == 0 || iters == 0) return false;
  if (blocks > MAX_GRID_BLOCKS || threads > max_threads_per_block(kind, device)) return false;
  // blocks × threads < 2^41 here; the product with iters must not wrap the
  // nonce counter the batch advances.
  const uint64_t per_iter = uint64_t{blocks} * threads;
  // Dividing instead of multiplying tests that blocks × threads × iters fits in 64 bits without
  // the product itself wrapping.
  return iters <= std::numeric_limits<uint64_t>::max() / per_iter;
}

bool geometry_launchable(KernelKind kind, int device, const Geometry& geometry, uint64_t limb_start) {
  if (!launch_shape_ok(kind, device, geometry.blocks, geometry.threads, geometry.iters)) return false;
  // Counter-family variants stop at the shape test; limb_start matters only for the limb family.
  return !is_limb_family(kind) || limb_batch_fits(limb_start, geometry.batch_size());
}

Error launch_geometry_refusal(KernelKind kind) { return fail("invalid launch geometry for {}", kind_name(kind)); }

Status check_launch_geometry(KernelKind kind, int device, const Geometry& geometry) {
  // Uses the default limb_start of 0, so a limb batch is judged as if it started at the beginning
  // of the limb space.
  if (!geometry_launchable(kind, device, geometry)) return launch_geometry_refusal(kind);
  return {};
}

}  // namespace aza
