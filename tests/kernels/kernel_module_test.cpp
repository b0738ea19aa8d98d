// Each runtime module's kernels on a simulated GPU against the host hash:
// full hashes, the mining path, the midstate kernels, and the search's
// reported set under targets that make every byte of the comparison (and
// the fifth permutation) decide.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "../module_device.h"
#include "pow/first_round.h"
#include "pow/goldilocks.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/round_constants.h"
#include "pow/target.h"
#include "qtc_cuda.h"
#include "qtc_runtime_modules.h"
#include "selftest/embedded_vectors.h"
#include "selftest/vectors.h"

namespace aza::kernel_test {
namespace {

using engines::ModuleDescriptor;

using Target = std::array<uint8_t, 64>;

const std::vector<SelftestVector>& builtin_vectors() {
  static const std::vector<SelftestVector> vectors = [] {
    auto parsed = parse_vectors(EMBEDDED_VECTORS, EMBEDDED_SOURCE_NAME);
    return parsed ? std::move(*parsed) : std::vector<SelftestVector>{};
  }();
  return vectors;
}

Target filled_target(uint8_t byte) {
  Target t;
  t.fill(byte);
  return t;
}

// The job every search test mines: the built-in header and nonce_hi, and a
// fixed nonce_lo part.
struct Job {
  std::array<uint8_t, 32> mining_hash = EMBEDDED_HEADER;
  std::array<uint8_t, 32> nonce_hi = EMBEDDED_NONCE_HI;
  std::array<uint8_t, 32> base32{};
  Job() {
    for (int i = 0; i < 24; ++i) base32[i] = static_cast<uint8_t>(0x3d * i + 0x11);
  }
  std::span<const uint8_t, 24> fixed_lo() const { return std::span<const uint8_t, 24>(base32.data(), 24); }
};

// Device buffers for the direct launches, freed on scope exit.
template <class T>
struct DeviceBuffer {
  T* ptr = nullptr;
  explicit DeviceBuffer(size_t count) {
    EXPECT_EQ(cudaMalloc(reinterpret_cast<void**>(&ptr), count * sizeof(T)), cudaSuccess);
  }
  ~DeviceBuffer() { cudaFree(ptr); }
  DeviceBuffer(const DeviceBuffer&) = delete;
  DeviceBuffer& operator=(const DeviceBuffer&) = delete;
};

// Each module through its descriptor (qtc_runtime_modules.h): its engine
// table and, for the cases the engine cannot set up (odd launch shapes,
// counters that must stay untouched, the constant tables themselves), its
// kernels and symbols reached directly on the simulated platform.
class KernelModuleTest : public ::testing::TestWithParam<const ModuleDescriptor*> {
 protected:
  static constexpr uint32_t CAP = 4096;

  void SetUp() override {
    ASSERT_EQ(builtin_vectors().size(), EMBEDDED_VECTOR_COUNT);
    // On a device the module's CUDA build serves.
    aza::test::use_device_for_module(module().name);
    char msg[256] = {};
    ctx_ = ops().mine_create(0, CAP, msg, sizeof msg);
    ASSERT_NE(ctx_, nullptr) << msg;
  }
  void TearDown() override {
    ops().mine_destroy(ctx_);
    qtc_sim::reset();
  }

  const ModuleDescriptor& module() const { return *GetParam(); }
  const QtcEngineOps& ops() const { return *module().ops; }
  bool limb() const { return module().family == dev::NonceFamily::LIMB; }

  // Launches the module's k_mine<false> (with a zero qtc_sp in the limb
  // family) on stream 0.
  void launch_search(dim3 grid, dim3 block, uint64_t start, uint32_t iters, uint32_t* count, uint64_t* cands,
                     uint32_t cap) const {
    const auto* no_mid = static_cast<const uint64_t*>(nullptr);
    const auto* no_base = static_cast<const uint8_t*>(nullptr);
    auto* no_out = static_cast<uint8_t*>(nullptr);
    if (limb()) {
      qtc::launch(module().limb.search, grid, block, cudaStream_t{}, no_mid, no_base, start, iters, count, cands, cap,
                  no_out, qtc_sp{});
    } else {
      qtc::launch(module().counter.search, grid, block, cudaStream_t{}, no_mid, no_base, start, iters, count, cands,
                  cap, no_out);
    }
  }

  // The platform's attributes of the module's k_mine<LIST>.
  cudaError_t search_attributes(bool list, cudaFuncAttributes* attr) const {
    if (limb()) return cudaFuncGetAttributes(attr, list ? module().limb.check : module().limb.search);
    return cudaFuncGetAttributes(attr, list ? module().counter.check : module().counter.search);
  }

  void set_job(const Target& target) {
    ASSERT_EQ(ops().set_job(ctx_, job_.mining_hash.data(), job_.nonce_hi.data(), job_.base32.data(), target.data()), 0)
        << ops().last_error(ctx_);
    if (limb()) {
      Poseidon2State mid{};
      ASSERT_EQ(ops().get_mid(ctx_, mid.data()), 0) << ops().last_error(ctx_);
      limb_base_ = limb_base_energy(LAUNCH_COUNTER, job_.base32);
      sp_ = make_qtc_sp(mid, *limb_base_);
    }
  }

  Nonce512 nonce_of(uint64_t n) const {
    const auto nonce = rebuild_nonce(job_.nonce_hi, job_.fixed_lo(), limb_base_, limb_strides(),
                                     static_cast<int64_t>(n));
    EXPECT_TRUE(nonce.has_value()) << n;
    return nonce.value_or(Nonce512{});
  }

  Hash512 host_hash(uint64_t n) const {
    PowInput input{};
    std::copy(job_.mining_hash.begin(), job_.mining_hash.end(), input.begin());
    const Nonce512 nonce = nonce_of(n);
    std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
    return poseidon2_hash(input);
  }

  std::set<uint64_t> host_set(const Target& target, uint64_t start, uint64_t count) const {
    std::set<uint64_t> found;
    for (uint64_t n = start; n < start + count; ++n) {
      if (meets_target(host_hash(n), target)) found.insert(n);
    }
    return found;
  }

  struct Batch {
    uint32_t count = 0;
    uint64_t nonces = 0;
    std::vector<uint64_t> stored;
  };

  Batch search(uint64_t start, uint32_t blocks, uint32_t threads, uint32_t iters) {
    Batch batch;
    const qtc_sp* sp = limb() ? &sp_ : nullptr;
    EXPECT_EQ(ops().mine_launch(ctx_, sp, start, blocks, threads, iters, 0), 0) << ops().last_error(ctx_);
    std::vector<uint64_t> cands(CAP);
    EXPECT_EQ(ops().mine_collect(ctx_, 0, cands.data(), &batch.count, &batch.nonces), 0) << ops().last_error(ctx_);
    batch.stored.assign(cands.begin(), cands.begin() + std::min<uint32_t>(batch.count, CAP));
    return batch;
  }

  static std::set<uint64_t> as_set(const std::vector<uint64_t>& v) { return {v.begin(), v.end()}; }

  // Limb-family searches always start at index 0 of their launch.
  static constexpr uint64_t LAUNCH_COUNTER = 0x12345;

  qtc_ctx* ctx_ = nullptr;
  Job job_;
  std::optional<LimbBase> limb_base_;
  qtc_sp sp_{};
};

TEST_P(KernelModuleTest, FullHashEqualsTheHostHashOnEveryBuiltInVector) {
  const auto& vectors = builtin_vectors();
  std::vector<uint8_t> in(vectors.size() * 96), out(vectors.size() * 64, 0xAA);
  for (size_t i = 0; i < vectors.size(); ++i) {
    std::memcpy(&in[96 * i], vectors[i].header.data(), 32);
    std::memcpy(&in[96 * i + 32], vectors[i].nonce.data(), 64);
  }
  ASSERT_EQ(ops().hash_full(ctx_, in.data(), out.data(), static_cast<uint32_t>(vectors.size())), 0)
      << ops().last_error(ctx_);
  for (size_t i = 0; i < vectors.size(); ++i) {
    ASSERT_EQ(0, std::memcmp(&out[64 * i], vectors[i].hash.data(), 64)) << "vector " << i;
  }
}

// 129 inputs take two blocks of 128; the 127 idle threads of the second
// block must not write past the 129th hash.
TEST_P(KernelModuleTest, FullHashOf129InputsWritesExactly129Hashes) {
  constexpr int N = 129;
  const auto& vectors = builtin_vectors();
  std::vector<uint8_t> in(96 * (N + 1));
  for (int i = 0; i <= N; ++i) {
    std::memcpy(&in[96 * i], vectors[i].header.data(), 32);
    std::memcpy(&in[96 * i + 32], vectors[i].nonce.data(), 64);
  }
  DeviceBuffer<uint8_t> d_in(in.size()), d_out(64 * (N + 1));
  std::vector<uint8_t> out(64 * (N + 1), 0xAA);
  ASSERT_EQ(cudaMemcpy(d_in.ptr, in.data(), in.size(), cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_out.ptr, out.data(), out.size(), cudaMemcpyHostToDevice), cudaSuccess);
  qtc::launch(module().hash_full, dim3(2), dim3(128), cudaStream_t{}, static_cast<const uint8_t*>(d_in.ptr), d_out.ptr,
              N);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(out.data(), d_out.ptr, out.size(), cudaMemcpyDeviceToHost), cudaSuccess);
  for (int i = 0; i < N; ++i) ASSERT_EQ(0, std::memcmp(&out[64 * i], vectors[i].hash.data(), 64)) << i;
  EXPECT_TRUE(std::all_of(out.begin() + 64 * N, out.end(), [](uint8_t b) { return b == 0xAA; }));
}

TEST_P(KernelModuleTest, MiningPathGivesTheFirstHalfOfEveryBuiltInHash) {
  set_job(filled_target(0));
  const auto& vectors = builtin_vectors();
  std::vector<uint8_t> lo(vectors.size() * 32), out(vectors.size() * 32);
  for (size_t i = 0; i < vectors.size(); ++i) {
    ASSERT_EQ(0, std::memcmp(vectors[i].header.data(), job_.mining_hash.data(), 32));
    ASSERT_EQ(0, std::memcmp(vectors[i].nonce.data(), job_.nonce_hi.data(), 32));
    std::memcpy(&lo[32 * i], vectors[i].nonce.data() + 32, 32);
  }
  ASSERT_EQ(ops().mine_check(ctx_, lo.data(), out.data(), static_cast<uint32_t>(vectors.size())), 0)
      << ops().last_error(ctx_);
  for (size_t i = 0; i < vectors.size(); ++i) {
    ASSERT_EQ(0, std::memcmp(&out[32 * i], vectors[i].hash.data(), 32)) << "vector " << i;
  }
}

// Only thread 0 of block 0 works; a launch of 2 x 64 threads must still
// leave exactly the host's state (and nothing past it).
TEST_P(KernelModuleTest, MidstateKernelsLaunchedWideStillWriteTheHostStateOnce) {
  std::array<uint8_t, 64> hdr;
  std::memcpy(hdr.data(), job_.mining_hash.data(), 32);
  std::memcpy(hdr.data() + 32, job_.nonce_hi.data(), 32);
  DeviceBuffer<uint8_t> d_hdr(64), d_base(32);
  DeviceBuffer<uint64_t> d_mid(13), d_mm(13);
  std::vector<uint64_t> guard(13, 0x5A5A5A5A5A5A5A5Aull);
  ASSERT_EQ(cudaMemcpy(d_hdr.ptr, hdr.data(), 64, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_base.ptr, job_.base32.data(), 32, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_mid.ptr, guard.data(), 13 * 8, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_mm.ptr, guard.data(), 13 * 8, cudaMemcpyHostToDevice), cudaSuccess);
  qtc::launch(module().midstate, dim3(2), dim3(64), cudaStream_t{}, static_cast<const uint8_t*>(d_hdr.ptr), d_mid.ptr);
  qtc::launch(module().midstate_mm, dim3(2), dim3(64), cudaStream_t{}, static_cast<const uint64_t*>(d_mid.ptr),
              static_cast<const uint8_t*>(d_base.ptr), d_mm.ptr);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  std::vector<uint64_t> mid(13), mm(13);
  ASSERT_EQ(cudaMemcpy(mid.data(), d_mid.ptr, 13 * 8, cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(mm.data(), d_mm.ptr, 13 * 8, cudaMemcpyDeviceToHost), cudaSuccess);

  const Poseidon2State host_mid = poseidon2_midstate(job_.mining_hash, job_.nonce_hi);
  Poseidon2State host_mm = host_mid;
  for (int k = 0; k < 12; ++k) {
    EXPECT_EQ(mid[k], gl::canonical(host_mid[k])) << "mid lane " << k;
    if (k < 6) {
      uint32_t word;
      std::memcpy(&word, job_.base32.data() + 4 * k, 4);
      host_mm[k] = gl::add(host_mm[k], word);
    }
  }
  external_linear_layer(host_mm);
  for (int k = 0; k < 12; ++k) {
    const uint64_t want = module().folded ? gl::add(host_mm[k], QP_RC_EXT_INIT[0][k]) : host_mm[k];
    EXPECT_EQ(mm[k], gl::canonical(want)) << "mm lane " << k;
  }
  EXPECT_EQ(mid[12], guard[12]);
  EXPECT_EQ(mm[12], guard[12]);
}

// Both forms of the search kernel carry the module's launch bound, and the
// engine offers its callers blocks within it.
TEST_P(KernelModuleTest, SearchKernelBoundsAndEngineBlockSizeAreTheModules) {
  for (const bool list : {false, true}) {
    cudaFuncAttributes attr{};
    ASSERT_EQ(search_attributes(list, &attr), cudaSuccess) << "k_mine<" << list << ">";
    EXPECT_EQ(attr.maxThreadsPerBlock, module().max_threads) << "k_mine<" << list << ">";
  }
  EXPECT_EQ(ops().threads_per_block(), module().engine_threads);
  EXPECT_LE(module().engine_threads, module().max_threads);
}

// A few thousand indices under a target about 1 in 8 hashes meet: the
// reported set is exactly the host's.
TEST_P(KernelModuleTest, SearchReportsExactlyTheIndicesTheHostFinds) {
  Target target = filled_target(0xFF);
  target[0] = 0x20;
  set_job(target);
  const uint32_t threads = std::min(64, module().max_threads);
  const uint64_t start = limb() ? 0 : 1000;
  const Batch batch = search(start, 4, threads, 16);
  const std::set<uint64_t> want = host_set(target, start, 4ull * threads * 16);
  EXPECT_EQ(batch.nonces, 4ull * threads * 16);
  EXPECT_EQ(batch.count, want.size());
  EXPECT_EQ(as_set(batch.stored), want);
  EXPECT_GT(want.size(), 100u);
}

// Targets built from the lowest hash H of a small grid so that the deciding
// byte is byte k: H's first k bytes then one more at byte k (H meets it) or
// H's first k + 1 bytes and zeros (H does not). k >= 32 ties the first half
// and makes the fifth permutation decide.
TEST_P(KernelModuleTest, SearchDecidesOnEveryByteAndOnTheSecondHalf) {
  constexpr uint32_t BLOCKS = 2, THREADS = 32, ITERS = 4;
  constexpr uint64_t COUNT = BLOCKS * THREADS * ITERS;
  const uint64_t start = limb() ? 0 : (1ull << 40) + 7;
  set_job(filled_target(0));  // the limb base and record first; the target comes per case
  uint64_t best = start;
  Hash512 lowest = host_hash(start);
  for (uint64_t n = start + 1; n < start + COUNT; ++n) {
    const Hash512 h = host_hash(n);
    if (std::lexicographical_compare(h.begin(), h.end(), lowest.begin(), lowest.end())) lowest = h, best = n;
  }
  for (int k : {0, 3, 7, 8, 15, 23, 31, 32, 39, 48, 63}) {
    Target above{}, floor{};
    std::copy(lowest.begin(), lowest.begin() + k + 1, floor.begin());
    above = floor;
    for (int i = k; i >= 0 && ++above[i] == 0; --i) {
    }
    if (k == 63) {
      floor = lowest;  // equal over all 64 bytes: not below
      above = lowest;
      ASSERT_TRUE(increment_be(above));
    }
    for (const bool meets : {true, false}) {
      const Target& target = meets ? above : floor;
      set_job(target);
      const Batch batch = search(start, BLOCKS, THREADS, ITERS);
      const std::set<uint64_t> want = host_set(target, start, COUNT);
      EXPECT_EQ(as_set(batch.stored), want) << "deciding byte " << k;
      EXPECT_EQ(batch.count, want.size()) << "deciding byte " << k;
      EXPECT_EQ(want.count(best), meets ? 1u : 0u) << "deciding byte " << k;
    }
  }
}

TEST_P(KernelModuleTest, CandidatesBeyondCapAreCountedButNotStored) {
  constexpr uint32_t SMALL_CAP = 16;
  char msg[256] = {};
  qtc_ctx* small = ops().mine_create(0, SMALL_CAP, msg, sizeof msg);
  ASSERT_NE(small, nullptr) << msg;
  std::swap(small, ctx_);
  set_job(filled_target(0xFF));
  Batch batch;
  const qtc_sp* sp = limb() ? &sp_ : nullptr;
  ASSERT_EQ(ops().mine_launch(ctx_, sp, 0, 2, 32, 5, 0), 0) << ops().last_error(ctx_);
  std::vector<uint64_t> cands(SMALL_CAP, ~0ull);
  ASSERT_EQ(ops().mine_collect(ctx_, 0, cands.data(), &batch.count, &batch.nonces), 0);
  std::swap(small, ctx_);
  ops().mine_destroy(small);
  EXPECT_EQ(batch.count, 320u);
  const std::set<uint64_t> stored = as_set(cands);
  EXPECT_EQ(stored.size(), SMALL_CAP);
  EXPECT_LT(*stored.rbegin(), 320u);
}

TEST_P(KernelModuleTest, SearchWithZeroItersLeavesCounterAndCandidatesAlone) {
  set_job(filled_target(0xFF));
  DeviceBuffer<uint32_t> d_count(1);
  DeviceBuffer<uint64_t> d_cands(4);
  const uint32_t sentinel = 7;
  const std::vector<uint64_t> marks(4, 0xC0FFEEull);
  ASSERT_EQ(cudaMemcpy(d_count.ptr, &sentinel, 4, cudaMemcpyHostToDevice), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(d_cands.ptr, marks.data(), 32, cudaMemcpyHostToDevice), cudaSuccess);
  launch_search(dim3(2), dim3(32), 0, 0, d_count.ptr, d_cands.ptr, 4);
  ASSERT_EQ(cudaGetLastError(), cudaSuccess);
  uint32_t count = 0;
  std::vector<uint64_t> cands(4);
  ASSERT_EQ(cudaMemcpy(&count, d_count.ptr, 4, cudaMemcpyDeviceToHost), cudaSuccess);
  ASSERT_EQ(cudaMemcpy(cands.data(), d_cands.ptr, 32, cudaMemcpyDeviceToHost), cudaSuccess);
  EXPECT_EQ(count, sentinel);
  EXPECT_EQ(cands, marks);
}

// The counter family's index is 64 bits wide: a range across 2^32 (where
// w6 becomes 0x01000000 and w7 0) and one near the top of the range.
TEST_P(KernelModuleTest, CounterIndicesUseAll64Bits) {
  if (limb()) GTEST_SKIP() << "limb-family launches start at index 0";
  Target target = filled_target(0xFF);
  target[0] = 0x40;
  set_job(target);
  for (uint64_t start : {(1ull << 32) - 128, ~0ull - 300}) {
    const Batch batch = search(start, 2, 32, 4);
    EXPECT_EQ(as_set(batch.stored), host_set(target, start, 256)) << std::hex << start;
  }
}

// Each module carries its own copy of the tables; they must be the host's,
// and the folded ones must fold: M_E(row r) is round r + 1's constants.
TEST_P(KernelModuleTest, ConstantTablesAreTheHostsAndFoldedTablesFold) {
  ASSERT_EQ(module().rc_ext_init.size(), 48u);
  ASSERT_EQ(module().rc_int.size(), 22u);
  ASSERT_EQ(module().rc_ext_term.size(), 48u);
  ASSERT_EQ(module().diag.size(), 12u);
  ASSERT_EQ(module().fold_init.empty(), !module().folded) << "folded tables exactly where the constants fold";
  for (int r = 0; r < 4; ++r)
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(module().rc_ext_init[12 * r + i], QP_RC_EXT_INIT[r][i]);
      EXPECT_EQ(module().rc_ext_term[12 * r + i], QP_RC_EXT_TERM[r][i]);
    }
  for (int i = 0; i < 22; ++i) EXPECT_EQ(module().rc_int[i], QP_RC_INT[i]);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(module().diag[i], QP_DIAG[i]);
  if (!module().folded) return;
  ASSERT_EQ(module().rc_int_next.size(), 22u);
  ASSERT_EQ(module().fold_init.size(), 48u);
  ASSERT_EQ(module().fold_term.size(), 48u);
  for (int i = 0; i < 22; ++i) EXPECT_EQ(module().rc_int_next[i], i < 21 ? QP_RC_INT[i + 1] : 0);
  for (int r = 0; r < 4; ++r) {
    Poseidon2State init{}, term{};
    for (int i = 0; i < 12; ++i) {
      init[i] = module().fold_init[12 * r + i];
      term[i] = module().fold_term[12 * r + i];
    }
    external_linear_layer(init);
    external_linear_layer(term);
    for (int i = 0; i < 12; ++i) {
      EXPECT_EQ(gl::canonical(init[i]), r < 3 ? QP_RC_EXT_INIT[r + 1][i] : 0) << r << ' ' << i;
      EXPECT_EQ(gl::canonical(term[i]), r < 3 ? QP_RC_EXT_TERM[r + 1][i] : 0) << r << ' ' << i;
    }
  }
}

// energy's search kernel is built for 1024 threads while its engine offers
// 256: the wrapper lifts that only on compute capability 12.0.
TEST(EnergyModule, KernelTakes1024ThreadsWhileItsEngineOffers256) {
  const ModuleDescriptor& energy = qtc_runtime_modules::energy;
  aza::test::use_device_for_module(energy.name);
  for (auto* kernel : {energy.limb.search, energy.limb.check}) {
    cudaFuncAttributes attr{};
    ASSERT_EQ(cudaFuncGetAttributes(&attr, kernel), cudaSuccess);
    EXPECT_EQ(attr.maxThreadsPerBlock, 1024);
  }
  EXPECT_EQ(energy.ops->threads_per_block(), 256);
  qtc_sim::reset();
}

INSTANTIATE_TEST_SUITE_P(Modules, KernelModuleTest, ::testing::ValuesIn(qtc_runtime_modules::MODULES),
                         [](const auto& info) { return std::string(info.param->name); });

}  // namespace
}  // namespace aza::kernel_test
