// Stage 4 of the self-test: the real mining kernel, driven through the very
// calls a GPU worker makes, on small grids and on the production grid, with
// targets made from the selected vectors' own hashes. Every report is hashed
// again on the host.
//
// One procedure per nonce family; each returns the number of checks that
// passed, or the first failure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/error.h"
#include "selftest/selftest_engine.h"
#include "selftest/vectors.h"

namespace aza {

// The production geometry a variant is checked with.
struct GridShape {
  uint32_t blocks = 0;
  uint32_t threads = 0;
  uint32_t iters = 0;
  uint64_t batch_size() const { return uint64_t{blocks} * threads * iters; }
};

// hb89, fast89, fast120, fast86.
Result<uint32_t> counter_grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                                     std::span<const size_t> selected, const GridShape& shape);

// energy, compact.
Result<uint32_t> grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                             std::span<const size_t> selected, const GridShape& shape);

// prime.
Result<uint32_t> prime_grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                                   std::span<const size_t> selected, const GridShape& shape);

}  // namespace aza
