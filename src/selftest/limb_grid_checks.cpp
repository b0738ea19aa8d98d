// Stage 4 for energy and compact: the vector's limbs serve as the limb base,
// so the vector's own nonce is index 0 of every small launch.
#include <algorithm>
#include <set>

#include "selftest/grid_checks.h"
#include "selftest/grid_targets.h"
#include "selftest/host_checks.h"

namespace aza {
namespace {

// Positions sampled on the production grid: both ends, then a golden-ratio
// walk that spreads over the batch whatever its size.
constexpr uint32_t SAMPLED_POSITIONS = 4096;
constexpr uint64_t SAMPLE_STEP = 0x9e3779b1;

Result<BatchResult> run_small(SelftestEngine& engine, const LimbBase& base) {
  if (auto s = engine.launch_limbs(base, 0, 4, 32, 2, 0); !s) return std::move(s).error();
  return engine.collect(0);
}

}  // namespace

Result<uint32_t> grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                             std::span<const size_t> selected, const GridShape& shape) {
  uint32_t passed = 0;
  const uint64_t batch = shape.batch_size();

  for (size_t v : selected) {
    const SelftestVector& vector = vectors[v];
    const auto nonce_hi = vector_nonce_hi(vector);
    const auto nonce_lo = vector_nonce_lo(vector);
    const LimbBase limbs = vector_limbs(vector);

    // Small grid on the vector's own limbs, target just above its hash.
    const auto above = hash_plus_one(vector.hash);
    if (!above) continue;
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, *above); !s) return std::move(s).error();
    auto small = run_small(engine, limbs);
    if (!small) return std::move(small).error();
    if (auto s = check_vector_reports(vector, nonce_hi, limbs, small->indices, *above, "petite grille, cible=hash+1",
                                      v);
        !s) {
      return std::move(s).error();
    }
    if (small->nonces_done != 256) return fail("vector {} : hash counter {} != 256", v, small->nonces_done);

    // Production grid on a production-like base, against an easy target:
    // every report confirmed, and sampled positions agree both ways.
    const Target512 production_target = limb_production_target();
    const LimbBase production_base = limb_base_energy(v + 7, nonce_lo);
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, production_target); !s) {
      return std::move(s).error();
    }
    if (auto s = engine.launch_limbs(production_base, 0, shape.blocks, shape.threads, shape.iters, 0); !s) {
      return std::move(s).error();
    }
    auto production = engine.collect(0);
    if (!production) return std::move(production).error();
    if (production->indices.size() < production->raw_count) {
      return fail("vector {} : {} candidates > cap {}", v, production->raw_count, production->indices.size());
    }
    if (production->nonces_done != batch) {
      return fail("vector {} : hash counter {} != {}", v, production->nonces_done, batch);
    }
    const std::set<uint64_t> reported(production->indices.begin(), production->indices.end());
    for (uint64_t i : production->indices) {
      bool meets = false;
      if (i < batch) {
        auto verdict = production_index_meets(vector.header, nonce_hi, production_base, production_target, v, i);
        if (!verdict) return std::move(verdict).error();
        meets = *verdict;
      }
      if (!meets) return fail("vector {} (production grid): candidate {} reported but host hash ≥ target", v, i);
    }
    for (uint32_t k = 0; k < SAMPLED_POSITIONS; ++k) {
      const uint64_t q = k == 0 ? 0 : k == 1 ? batch - 1 : (k * SAMPLE_STEP) % batch;
      auto host = production_index_meets(vector.header, nonce_hi, production_base, production_target, v, q);
      if (!host) return std::move(host).error();
      const bool kernel = reported.count(q) != 0;
      if (*host != kernel) {
        return fail("vector {} (production grid): index {} host {} / kernel {}", v, q, *host, kernel);
      }
    }

    // Exact set over 256 indices against a target one hash in eight meets.
    const Target512 exact_target = limb_exact_set_target();
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, exact_target); !s) return std::move(s).error();
    auto exact = run_small(engine, limbs);
    if (!exact) return std::move(exact).error();
    const std::vector<uint64_t> kernel_list = host_hash_many(vector.header, nonce_hi, limb_strides(), limbs,
                                                             exact->indices);
    std::vector<uint64_t> host_list;
    for (uint64_t i = 0; i < 256; ++i) {
      const auto hashed = host_hash_at(vector.header, nonce_hi, limb_strides(), limbs, i);
      if (hashed && meets_target(hashed->second, exact_target)) host_list.push_back(i);
    }
    if (kernel_list != host_list) {
      return fail("vector {} (exact set, 256 indices): kernel {} != host {}", v, decimal_list(kernel_list),
                  decimal_list(host_list));
    }

    // Strictness: equal to the target is not below it.
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, vector.hash); !s) return std::move(s).error();
    auto strict = run_small(engine, limbs);
    if (!strict) return std::move(strict).error();
    if (std::find(strict->indices.begin(), strict->indices.end(), 0) != strict->indices.end()) {
      return fail("vector {}: reported with target = hash (comparison must be strict)", v);
    }

    // The fifth permutation: a target equal to the hash in its first half.
    const auto half = low_half_plus_one(vector.hash);
    if (!half) {
      passed += 4;
      continue;
    }
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, *half); !s) return std::move(s).error();
    auto p5 = run_small(engine, limbs);
    if (!p5) return std::move(p5).error();
    if (auto s = check_vector_reports(vector, nonce_hi, limbs, p5->indices, *half, "top-256-bits equality (P5 path)",
                                      v);
        !s) {
      return std::move(s).error();
    }
    passed += 5;
  }
  return passed;
}

}  // namespace aza
