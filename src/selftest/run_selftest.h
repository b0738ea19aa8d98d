// The self-test of one GPU and one kernel variant: a list of oracle vectors
// replayed on every path by which the variant computes hashes, each checked
// against the host hash.
//
//   [1] the vectors themselves, on the host;
//   [2] the full-hash kernel over every vector;
//   [3] the search kernel's arithmetic from a midstate, over explicit nonces;
//   [4] the real mining kernel on small and production grids (grid_checks.h).
//
// The report goes through `log_line`; the first failure is returned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "common/error.h"
#include "gpu/kernel_kind.h"
#include "selftest/selftest_engine.h"
#include "selftest/vectors.h"

namespace aza {

// The engine keeps one candidate slot per nonce of a production batch; this
// bounds that buffer.
inline constexpr uint64_t MAX_SELFTEST_BATCH = uint64_t{1} << 24;
// Stage 4 replays at most this many vectors: the smallest expected hashes.
inline constexpr size_t STAGE4_VECTORS = 5;

Status run_selftest(int device, const std::vector<SelftestVector>& vectors, uint32_t blocks, uint32_t threads,
                    uint32_t iters, KernelKind kind);

// The same on an engine of the caller's making (tests prove the checks with
// engines that misbehave on purpose).
Status run_selftest(int device, const std::vector<SelftestVector>& vectors, uint32_t blocks, uint32_t threads,
                    uint32_t iters, KernelKind kind, const SelftestEngineFactory& make_engine);

// The vector numbers stage 4 replays: ordered by expected hash as a 512-bit
// big-endian number, equal hashes in list order, at most STAGE4_VECTORS.
std::vector<size_t> stage4_selection(const std::vector<SelftestVector>& vectors);

// Stage 3's groups as [first, last) ranges: longest runs of consecutive
// vectors sharing header and nonce bytes 0-31, each one job upload.
std::vector<std::pair<size_t, size_t>> stage3_groups(const std::vector<SelftestVector>& vectors);

}  // namespace aza
