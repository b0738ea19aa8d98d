// Stage 4 for the counter family: the vector's counter is the nonce index,
// so the kernel can be started right on it, or a few nonces before it.
#include "selftest/grid_checks.h"

#include <algorithm>

#include "selftest/grid_targets.h"
#include "selftest/host_checks.h"

namespace aza {
namespace {

uint64_t vector_counter(const SelftestVector& vector) {
  uint64_t n = 0;
  for (size_t i = 56; i < 64; ++i) n = n << 8 | vector.nonce[i];
  return n;
}

}  // namespace

Result<uint32_t> counter_grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                                     std::span<const size_t> selected, const GridShape& shape) {
  uint32_t passed = 0;
  const uint64_t batch = shape.batch_size();
  // Not at the batch's first nonce, so that a kernel that only ever looks at
  // thread 0, or at the first iteration, cannot pass; but never past the
  // batch's last nonce either, or a tiny production grid would miss the
  // vector however right the kernel.
  const uint64_t lead = std::min<uint64_t>(5 * uint64_t{shape.iters} + 3, batch == 0 ? 0 : batch - 1);

  for (size_t v : selected) {
    const SelftestVector& vector = vectors[v];
    const auto nonce_hi = vector_nonce_hi(vector);
    const auto base32 = vector_nonce_lo(vector);
    const uint64_t n = vector_counter(vector);

    const auto above = hash_plus_one(vector.hash);
    if (!above) continue;  // nothing lies above an all-ones hash

    if (auto s = engine.set_job(vector.header, nonce_hi, base32, *above); !s) return std::move(s).error();
    if (auto s = engine.launch(n, 4, 32, 2, 0); !s) return std::move(s).error();
    auto small = engine.collect(0);
    if (!small) return std::move(small).error();
    if (auto s = verify_reported(vector, nonce_hi, base32, n, small->indices, *above, "petite grille, cible=hash+1", v);
        !s) {
      return std::move(s).error();
    }
    if (small->nonces_done != 256) return fail("vector {} : hash counter {} != 256", v, small->nonces_done);

    if (n >= lead) {
      if (auto s = engine.launch(n - lead, shape.blocks, shape.threads, shape.iters, 0); !s) {
        return std::move(s).error();
      }
      auto production = engine.collect(0);
      if (!production) return std::move(production).error();
      if (production->indices.size() < production->raw_count) {
        return fail("vector {} : {} candidates > cap {} (target too easy for this check)", v, production->raw_count,
                    production->indices.size());
      }
      if (auto s = verify_reported(vector, nonce_hi, base32, n, production->indices, *above,
                                   "grille de production, cible=hash+1", v);
          !s) {
        return std::move(s).error();
      }
      if (production->nonces_done != batch) {
        return fail("vector {} : hash counter {} != {}", v, production->nonces_done, batch);
      }
      passed += 2;
    } else {
      passed += 1;
    }

    if (auto s = engine.set_job(vector.header, nonce_hi, base32, vector.hash); !s) return std::move(s).error();
    if (auto s = engine.launch(n, 4, 32, 2, 0); !s) return std::move(s).error();
    auto strict = engine.collect(0);
    if (!strict) return std::move(strict).error();
    for (uint64_t g : strict->indices) {
      if (g == n) return fail("vector {}: reported with target = hash (comparison must be strict)", v);
    }
    passed += 1;

    const auto half = low_half_plus_one(vector.hash);
    if (!half) continue;
    if (auto s = engine.set_job(vector.header, nonce_hi, base32, *half); !s) return std::move(s).error();
    if (auto s = engine.launch(n, 4, 32, 2, 0); !s) return std::move(s).error();
    auto p5 = engine.collect(0);
    if (!p5) return std::move(p5).error();
    if (auto s = verify_reported(vector, nonce_hi, base32, n, p5->indices, *half, "top-256-bits equality (P5 path)", v);
        !s) {
      return std::move(s).error();
    }
    passed += 1;
  }
  return passed;
}

}  // namespace aza
