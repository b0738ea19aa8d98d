/*
 * Turns busy and wall milliseconds into a capped per-mille share: 250 of 1000 ms gives 250, and
 * 1200 of 1000 gives 1000.
 */
#include "gpu/gpu_worker_busy.h"

namespace aza {

std::optional<uint64_t> busy_per_mille(double busy_ms, double wall_ms) {
  if (!(wall_ms > 0.0)) return std::nullopt;  // also rejects NaN
  const double share = busy_ms / wall_ms * 1000.0;
  if (!(share > 0.0)) return 0;
  return share >= 1000.0 ? 1000 : static_cast<uint64_t>(share);
}

}  // namespace aza
