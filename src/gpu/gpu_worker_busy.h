// The GPU-busy share shown per GPU in the statistics line.
#pragma once

#include <cstdint>
#include <optional>

namespace aza {

// Per mille of the wall time since the engine's first launch that its
// kernels were busy, truncated, at most 1000; a negative or meaningless busy
// time gives 0. None while no wall time has passed, so the previous value
// stays on display.
std::optional<uint64_t> busy_per_mille(double busy_ms, double wall_ms);

}  // namespace aza
