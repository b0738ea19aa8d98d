/*
 * Runs a four-stage GPU self-test over the known vectors; each stage logs one line, and the first
 * failing stage ends the run with its Error. Stage 1 hashes every vector on the host. Stage 2
 * sends the vectors through the engine's full-hash path. Stage 3 runs the mining path on groups of
 * vectors that share a header and the first 32 nonce bytes, comparing the first 32 hash bytes.
 * Stage 4 runs the kernel-family grid checks on the lowest-hash vectors. run_selftest validates
 * its inputs and the batch size before creating the engine, then holds the engine through all
 * stages, while set_job changes the engine's job between launches.
 */
#include "selftest/run_selftest.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>

#include <fmt/format.h>

#include "common/hex.h"
#include "pow/poseidon2.h"
#include "selftest/grid_checks.h"
#include "selftest/host_checks.h"
#include "ui/log_line.h"

namespace aza {
namespace {

// The engine buffer is sized for at least this many nonces even when the production batch is
// smaller, since the 4×32×2 small grids launch 256. For example, a 1×32×1 shape gives 32, but the
// engine is still built for 256.
constexpr uint32_t MIN_SELFTEST_CAP = 256;

std::string_view failed_suffix(size_t wrong) { return wrong == 0 ? "" : "  <<< FAILED"; }

// Every vector is checked rather than stopping at the first mismatch, so the log shows the full
// tally. The same input buffer is reused, and each vector overwrites both parts of it.
Status stage1_host(const std::vector<SelftestVector>& vectors) {
  size_t wrong = 0;
  PowInput input;
  for (const SelftestVector& vector : vectors) {
    std::copy(vector.header.begin(), vector.header.end(), input.begin());
    std::copy(vector.nonce.begin(), vector.nonce.end(), input.begin() + 32);
    if (poseidon2_hash(input) != vector.hash) ++wrong;
  }
  const size_t n = vectors.size();
  log_line(fmt::format("  [1] host qp-poseidon-core 3.1.0       : {}/{} OK{}", n - wrong, n, failed_suffix(wrong)));
  if (wrong > 0) return fail("selftest 1: {} vector(s) wrong host-side", wrong);
  return {};
}

// Inputs are packed POW_INPUT_SIZE bytes apart in vector order, and output k is compared with
// vector k. The outputs start zeroed.
Status stage2_full_hash(SelftestEngine& engine, const std::vector<SelftestVector>& vectors) {
  const size_t n = vectors.size();
  std::vector<uint8_t> inputs(n * POW_INPUT_SIZE);
  std::vector<uint8_t> outputs(n * HASH_SIZE, 0);
  for (size_t k = 0; k < n; ++k) {
    uint8_t* slot = &inputs[k * POW_INPUT_SIZE];
    std::memcpy(slot, vectors[k].header.data(), 32);
    std::memcpy(slot + 32, vectors[k].nonce.data(), 64);
  }
  if (auto s = engine.hash_full(inputs, outputs, static_cast<uint32_t>(n)); !s) return s;

  size_t wrong = 0;
  // Holds only the index of the first mismatch; it is printed in full when any vector fails.
  size_t first = 0;
  for (size_t k = 0; k < n; ++k) {
    if (std::memcmp(&outputs[k * HASH_SIZE], vectors[k].hash.data(), HASH_SIZE) != 0) {
      if (wrong == 0) first = k;
      ++wrong;
    }
  }
  log_line(fmt::format("  [2] GPU full hash (5 permutations)   : {}/{} OK{}", n - wrong, n, failed_suffix(wrong)));
  if (wrong > 0) {
    log_line(fmt::format("      first mismatch vector {}\n      got {}\n      exp {}", first,
                         hex_encode(std::span<const uint8_t>(&outputs[first * HASH_SIZE], HASH_SIZE)),
                         hex_encode(vectors[first].hash)));
    return fail("selftest 2 : {} hash(s) GPU faux", wrong);
  }
  return {};
}

// Calls set_job once per group with the lead vector's header and nonce_hi and all-zero base32 and
// target. mine_check then takes each vector's last 32 nonce bytes and fills 32 bytes per vector,
// which are compared with the first half of the expected hash.
Status stage3_mining_path(SelftestEngine& engine, const std::vector<SelftestVector>& vectors) {
  static constexpr std::array<uint8_t, 32> NO_BASE32{};
  static constexpr std::array<uint8_t, 64> NO_TARGET{};
  size_t wrong = 0;
  std::vector<uint8_t> nonce_lo;
  std::vector<uint8_t> first_halves;
  for (const auto& [first, last] : stage3_groups(vectors)) {
    const SelftestVector& lead = vectors[first];
    if (auto s = engine.set_job(lead.header, vector_nonce_hi(lead), NO_BASE32, NO_TARGET); !s) return s;

    const size_t count = last - first;
    // assign resizes and re-zeroes the reused buffers for each group.
    nonce_lo.assign(count * 32, 0);
    first_halves.assign(count * 32, 0);
    for (size_t k = 0; k < count; ++k) std::memcpy(&nonce_lo[k * 32], vectors[first + k].nonce.data() + 32, 32);
    if (auto s = engine.mine_check(nonce_lo, first_halves, static_cast<uint32_t>(count)); !s) return s;
    for (size_t k = 0; k < count; ++k) {
      if (std::memcmp(&first_halves[k * 32], vectors[first + k].hash.data(), 32) != 0) ++wrong;
    }
  }
  const size_t n = vectors.size();
  log_line(fmt::format("  [3] GPU mining path (midstate+P3+P4): {}/{} OK{}", n - wrong, n, failed_suffix(wrong)));
  if (wrong > 0) return fail("selftest 3 : {} h1 faux", wrong);
  return {};
}

// Dispatches on the engine's kind: prime, then any limb family, and counter_grid_checks for
// everything else. Only the log line differs by kind; it reports the count the check returns.
Status stage4_mining_kernel(SelftestEngine& engine, const std::vector<SelftestVector>& vectors,
                            const GridShape& shape) {
  const std::vector<size_t> selected = stage4_selection(vectors);
  const KernelKind kind = engine.kind();
  Result<uint32_t> checks = kind == KernelKind::prime ? prime_grid_checks(engine, vectors, selected, shape)
                            : is_limb_family(kind)    ? grid_checks(engine, vectors, selected, shape)
                                                      : counter_grid_checks(engine, vectors, selected, shape);
  if (!checks) return std::move(checks).error();
  if (kind == KernelKind::prime) {
    log_line(
        fmt::format("  [4] real mining GPU kernel            : {} checks OK (grids 4×32×2, 1×32×1 and "
                    "{}×{}×{}, all host-rehashed)",
                    *checks, shape.blocks, shape.threads, shape.iters));
  } else {
    log_line(
        fmt::format("  [4] real mining GPU kernel            : {} checks OK (grids 4×32×2 and {}×{}×{}, "
                    "all host-rehashed < target)",
                    *checks, shape.blocks, shape.threads, shape.iters));
  }
  return {};
}

}  // namespace

Status run_selftest(int device, const std::vector<SelftestVector>& vectors, uint32_t blocks, uint32_t threads,
                    uint32_t iters, KernelKind kind) {
  return run_selftest(device, vectors, blocks, threads, iters, kind, make_gpu_selftest_engine);
}

Status run_selftest(int device, const std::vector<SelftestVector>& vectors, uint32_t blocks, uint32_t threads,
                    uint32_t iters, KernelKind kind, const SelftestEngineFactory& make_engine) {
  // Both refusals come before the GPU is touched.
  if (vectors.empty()) return Error("no vector");
  const GridShape shape{blocks, threads, iters};
  // Exact product: three 32-bit factors can pass 2^64, and a wrapped size
  // would slip an enormous geometry under the bound.
  const unsigned __int128 exact = static_cast<unsigned __int128>(uint64_t{blocks} * threads) * iters;
  if (exact > MAX_SELFTEST_BATCH) {
    return fail("selftest : lot de {} nonces trop grand (> 16 M) pour le buffer de candidats", exact);
  }
  // Reached only when the exact product is within MAX_SELFTEST_BATCH.
  const uint64_t batch = shape.batch_size();

  // The engine is built for max(batch, MIN_SELFTEST_CAP) nonces. For example, 2×64×1 = 128 gives
  // 256, and 64×256×4 = 65536 stays 65536.
  auto created = make_engine(device, static_cast<uint32_t>(std::max<uint64_t>(batch, MIN_SELFTEST_CAP)), kind);
  if (!created) return std::move(created).error();
  // Released on every way out by the owner going out of scope.
  std::unique_ptr<SelftestEngine> engine = std::move(created).value();

  // The timing covers all four stages but not engine creation.
  const auto started = std::chrono::steady_clock::now();
  // The host stage runs first, so a vector that disagrees with the reference hash fails before any
  // GPU stage runs.
  if (auto s = stage1_host(vectors); !s) return s;
  if (auto s = stage2_full_hash(*engine, vectors); !s) return s;
  if (auto s = stage3_mining_path(*engine, vectors); !s) return s;
  if (auto s = stage4_mining_kernel(*engine, vectors, shape); !s) return s;
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  log_line(fmt::format("  selftest OK in {:.2f} s", elapsed.count()));
  return {};
}

// Sorts indices by ascending hash and keeps the first STAGE4_VECTORS. The sort is stable, so equal
// hashes keep their input order. For example, hashes ordered 30, 10, 20 give [1, 2, 0].
std::vector<size_t> stage4_selection(const std::vector<SelftestVector>& vectors) {
  std::vector<size_t> order(vectors.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = k;
  // Byte-wise comparison of the big-endian form is the numeric order.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return vectors[a].hash < vectors[b].hash; });
  order.resize(std::min(order.size(), STAGE4_VECTORS));
  return order;
}

// Splits the vectors into contiguous half-open runs that share a header and the first 32 nonce
// bytes; matching vectors that are not adjacent start a new group. For example, headers A, A, B
// give (0,2) and (2,3), and an empty list gives no groups.
std::vector<std::pair<size_t, size_t>> stage3_groups(const std::vector<SelftestVector>& vectors) {
  std::vector<std::pair<size_t, size_t>> groups;
  size_t first = 0;
  for (size_t k = 1; k <= vectors.size(); ++k) {
    const bool boundary = k == vectors.size() || vectors[k].header != vectors[first].header ||
                          std::memcmp(vectors[k].nonce.data(), vectors[first].nonce.data(), 32) != 0;
    if (boundary) {
      groups.emplace_back(first, k);
      first = k;
    }
  }
  return groups;
}

}  // namespace aza
