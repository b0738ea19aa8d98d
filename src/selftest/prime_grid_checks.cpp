// Stage 4 for prime. Its kernel keeps at most 15 hits and judges only the
// first 32 bits of a hash, so exact sets are compared on windows small
// enough to stay under that limit, and the production grid is checked by
// moving known hits to chosen positions rather than by sampling.
#include <algorithm>
#include <limits>

#include "selftest/grid_checks.h"
#include "selftest/grid_targets.h"
#include "selftest/host_checks.h"

namespace aza {
namespace {

constexpr size_t PRIME_KEPT_HITS = 15;
constexpr uint32_t WINDOW_WORD = 0x1fffffff;
constexpr uint32_t WINDOWS = 8;
constexpr uint32_t WINDOW_SIZE = 32;
constexpr uint32_t MIN_COMPARED_WINDOWS = 4;
constexpr uint32_t MIN_MOVED = 6;
// Further production batches drawn, over all vectors, while fewer than
// MIN_MOVED hits have been moved: a batch holds about four hits, and one
// vector's batch may hold none.
constexpr uint32_t EXTRA_PRODUCTION_ROUNDS = 32;
constexpr uint32_t MOVED_SOURCES = 3;
constexpr uint32_t PRODUCTION_OFFSET = 0x60000000;
constexpr uint64_t SPREAD_STEP = 0x9e3779b1;

bool reported(const BatchResult& batch, uint64_t index) {
  return std::find(batch.indices.begin(), batch.indices.end(), index) != batch.indices.end();
}

// Every report of a production batch must lie in the batch and start with a
// word of at most `word` on the host.
Status confirm_production(const SelftestVector& vector, const BatchResult& batch, const LimbBase& base,
                          uint64_t batch_size, uint32_t word, size_t v) {
  if (batch.nonces_done != batch_size) {
    return fail("vector {} : hash counter {} != {}", v, batch.nonces_done, batch_size);
  }
  for (uint64_t i : batch.indices) {
    const auto hashed = i < batch_size ? host_hash_at(vector.header, vector_nonce_hi(vector), prime_strides(), base, i)
                                       : std::nullopt;
    if (!hashed || target_word(hashed->second) > word) {
      return fail("vector {} (production grid): index {} reported but not confirmed by the host", v, i);
    }
  }
  return {};
}

// The base under which the nonce found at index `from` comes back at `to`.
std::optional<LimbBase> shifted_base(const LimbBase& base, uint64_t from, uint64_t to) {
  LimbBase shifted;
  const int64_t delta = static_cast<int64_t>(from) - static_cast<int64_t>(to);
  for (size_t k = 0; k < 8; ++k) {
    const int64_t limb = int64_t{base[k]} + delta * LIMB_STRIDE_PRIME[k];
    if (limb < 0 || limb > int64_t{std::numeric_limits<uint32_t>::max()}) return std::nullopt;
    shifted[k] = static_cast<uint32_t>(limb);
  }
  return shifted;
}

// One production batch of a vector's job and the moves of its first hits;
// returns how many hits were moved and found again. Each round draws the
// batch on another base, so other nonces and other hits.
Result<uint32_t> production_moves(SelftestEngine& engine, const SelftestVector& vector, size_t v,
                                  const GridShape& shape, uint32_t round) {
  const auto nonce_hi = vector_nonce_hi(vector);
  const auto nonce_lo = vector_nonce_lo(vector);
  const LimbBase limbs = vector_limbs(vector);
  const uint64_t batch = shape.batch_size();
  uint32_t moved = 0;

  // Production grid: limbs well inside 32 bits, a word that gives about
  // four hits per batch.
  LimbBase production_base;
  for (size_t k = 0; k < 8; ++k) production_base[k] = (limbs[k] >> 2) + PRODUCTION_OFFSET + round;
  const uint64_t easy = batch == 0 ? 0 : (uint64_t{1} << 34) / batch;
  const uint32_t word = static_cast<uint32_t>(std::min<uint64_t>(easy, std::numeric_limits<uint32_t>::max()));
  if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, prime_target(word)); !s) {
    return std::move(s).error();
  }
  if (auto s = engine.launch_limbs(production_base, 0, shape.blocks, shape.threads, shape.iters, 0); !s) {
    return std::move(s).error();
  }
  auto production = engine.collect(0);
  if (!production) return std::move(production).error();
  if (auto s = confirm_production(vector, *production, production_base, batch, word, v); !s) {
    return std::move(s).error();
  }

  // Move each of the first hits to both ends and to a spread position: a
  // kernel that misses a thread, an iteration or a block edge loses it.
  const size_t sources = std::min<size_t>(production->indices.size(), MOVED_SOURCES);
  for (size_t j = 0; j < sources; ++j) {
    const uint64_t a = production->indices[j];
    for (const uint64_t q : {uint64_t{0}, batch - 1, (a * SPREAD_STEP) % batch}) {
      const auto shifted = shifted_base(production_base, a, q);
      if (!shifted) return fail("vector {} : shifted lot base not representable", v);
      if (auto s = engine.launch_limbs(*shifted, 0, shape.blocks, shape.threads, shape.iters, 0); !s) {
        return std::move(s).error();
      }
      auto again = engine.collect(0);
      if (!again) return std::move(again).error();
      if (auto s = confirm_production(vector, *again, *shifted, batch, word, v); !s) return std::move(s).error();
      if (again->raw_count <= PRIME_KEPT_HITS) {
        if (!reported(*again, q)) {
          return fail("vector {} (production grid): candidate moved to index {} NOT reported", v, q);
        }
        ++moved;
      }
    }
  }
  return moved;
}

}  // namespace

Result<uint32_t> prime_grid_checks(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                                   std::span<const size_t> selected, const GridShape& shape) {
  uint32_t passed = 0;
  uint32_t moved = 0;

  for (size_t v : selected) {
    const SelftestVector& vector = vectors[v];
    const auto nonce_hi = vector_nonce_hi(vector);
    const auto nonce_lo = vector_nonce_lo(vector);
    const LimbBase limbs = vector_limbs(vector);
    const uint32_t h = target_word(vector.hash);

    // The vector's own word as the target: the vector must come out, with
    // every other hit of the 256 indices when they fit in the kept list.
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, prime_target(h)); !s) {
      return std::move(s).error();
    }
    if (auto s = engine.launch_limbs(limbs, 0, 4, 32, 2, 0); !s) return std::move(s).error();
    auto own = engine.collect(0);
    if (!own) return std::move(own).error();
    if (own->nonces_done != 256) return fail("vector {} : hash counter {} != 256", v, own->nonces_done);
    const auto reference = reference_hits(vector.header, nonce_hi, prime_strides(), limbs, 0, 256, h);
    const auto index0 = host_hash_at(vector.header, nonce_hi, prime_strides(), limbs, 0);
    if (!index0 || index0->first != vector.nonce || index0->second != vector.hash) {
      return fail("vector {} : rebuilt nonce != vector", v);
    }
    if (reference.size() <= PRIME_KEPT_HITS) {
      const auto kernel = host_hash_many(vector.header, nonce_hi, prime_strides(), limbs, own->indices);
      if (kernel != reference) {
        return fail("vector {} (vector target, 256 indices): kernel {} != host {}", v, decimal_list(kernel),
                    decimal_list(reference));
      }
    } else if (!reported(*own, 0) && own->raw_count <= PRIME_KEPT_HITS) {
      return fail("vector {} : index 0 NOT reported", v);
    }

    // Exact sets on windows of 32 indices.
    if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, prime_target(WINDOW_WORD)); !s) {
      return std::move(s).error();
    }
    uint32_t compared = 0;
    for (uint32_t w = 0; w < WINDOWS; ++w) {
      const uint64_t first = uint64_t{WINDOW_SIZE} * w;
      if (auto s = engine.launch_limbs(limbs, first, 1, WINDOW_SIZE, 1, 0); !s) return std::move(s).error();
      auto window = engine.collect(0);
      if (!window) return std::move(window).error();
      const auto expected = reference_hits(vector.header, nonce_hi, prime_strides(), limbs, first, first + WINDOW_SIZE,
                                           WINDOW_WORD);
      if (expected.size() > PRIME_KEPT_HITS) continue;
      const auto kernel = host_hash_many(vector.header, nonce_hi, prime_strides(), limbs, window->indices);
      if (kernel != expected) {
        return fail("vector {} (exact set, window {}): kernel {} != host {}", v, w, decimal_list(kernel),
                    decimal_list(expected));
      }
      ++compared;
    }
    if (compared < MIN_COMPARED_WINDOWS)
      return fail("vector {} : only {} exact windows could be compared", v, compared);

    // One step below the vector's word, the vector must stay out.
    if (h != 0) {
      if (auto s = engine.set_job(vector.header, nonce_hi, nonce_lo, prime_target(h - 1)); !s) {
        return std::move(s).error();
      }
      if (auto s = engine.launch_limbs(limbs, 0, 4, 32, 2, 0); !s) return std::move(s).error();
      auto below = engine.collect(0);
      if (!below) return std::move(below).error();
      if (reported(*below, 0)) return fail("vector {}: reported one step below its hash", v);
      passed += 3;
    } else {
      passed += 2;
    }

    auto production = production_moves(engine, vector, v, shape, 0);
    if (!production) return std::move(production).error();
    moved += *production;
    passed += 1;
  }

  for (uint32_t round = 1; round <= EXTRA_PRODUCTION_ROUNDS && moved < MIN_MOVED; ++round) {
    for (size_t v : selected) {
      if (moved >= MIN_MOVED) break;
      auto production = production_moves(engine, vectors[v], v, shape, round);
      if (!production) return std::move(production).error();
      moved += *production;
    }
  }
  if (moved < MIN_MOVED) return fail("production grid: only {} moved candidates checked", moved);
  return passed + moved;
}

}  // namespace aza
