// The wrapper over the real modules on simulated devices: capability rules,
// geometry refusals, candidate caps, error texts, and hits that the host hash
// confirms through the nonce each index rebuilds to.
#include "gpu/gpu_engine.h"
#include "gpu/launch_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "gpu/device_info.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "qtc_prime.h"
#include "qtc_sim_config.h"
#include "sim_platform_test.h"

namespace aza {
namespace {

using qtc_sim::DeviceSpec;

// Starts from a fresh SimConfig, so every field not set here is at its default rather than what an
// earlier test configured.
void use_devices(std::vector<DeviceSpec> devices, std::vector<qtc_sim::FaultSpec> faults = {}) {
  qtc_sim::SimConfig config;
  config.devices = std::move(devices);
  config.faults = std::move(faults);
  qtc_sim::configure(config);
}

// DeviceSpec reads as major, minor, SM count: {12, 0, 170} below gives sm_count 170, and {8, 6,
// 10} is described as 10 SM, cc 8.6.
constexpr DeviceSpec SM86{8, 6, 2};
constexpr DeviceSpec SM89{8, 9, 2};
constexpr DeviceSpec SM120{12, 0, 2};
constexpr DeviceSpec SM75{7, 5, 2};

class Wrapper : public test::SimPlatformTest {};

TEST_F(Wrapper, CandidateKindsFollowTheCapability) {
  // Device indices follow list order: 0 is 8.6, 1 is 7.5, 2 is 12.0 and 3 is 8.9; index 7 has no
  // device, so its capability query fails.
  use_devices({SM86, SM75, SM120, SM89});
  using K = KernelKind;
  EXPECT_EQ(*candidate_kinds(0), (std::vector<K>{K::energy, K::compact, K::fast86}));
  EXPECT_EQ(*candidate_kinds(1), (std::vector<K>{K::energy, K::compact}));
  EXPECT_EQ(*candidate_kinds(2), (std::vector<K>{K::energy, K::compact, K::fast120, K::prime}));
  EXPECT_EQ(*candidate_kinds(3), (std::vector<K>{K::energy, K::compact, K::hb89, K::fast89}));
  EXPECT_FALSE(candidate_kinds(7).ok());
  EXPECT_EQ(candidate_kinds(7).error().chain().rfind("CUDA capability query failed: ", 0), 0u);
}

TEST_F(Wrapper, DisabledFast86IsLeftOutOnThatDeviceOnly) {
  // Device numbers above the others' keep this process-wide list from
  // touching the rest of the suite.
  use_devices({SM86, SM86, SM86, SM86, SM86, SM86, SM86, SM86, SM86, SM86});
  disable_fast86(9);
  using K = KernelKind;
  EXPECT_EQ(*candidate_kinds(9), (std::vector<K>{K::energy, K::compact}));
  EXPECT_EQ(*candidate_kinds(8), (std::vector<K>{K::energy, K::compact, K::fast86}));
}

TEST_F(Wrapper, DefaultGeometryAndBlockBounds) {
  use_devices({DeviceSpec{12, 0, 170}, DeviceSpec{8, 6, 10}, SM89});
  // The last argument scales the grid: 170 SMs give 5440 energy blocks (32 per SM) and 21760
  // compact blocks (128 per SM), 10 give 1280 prime blocks, 3 give 192 hb89 blocks, and fast89
  // with 0 still gets 168.
  EXPECT_EQ(default_geometry(KernelKind::energy, 0, 170), (Geometry{5440, 1024, 2}));
  EXPECT_EQ(default_geometry(KernelKind::fast89, 2, 0), (Geometry{168, 128, 2}));
  EXPECT_EQ(default_geometry(KernelKind::prime, 1, 10), (Geometry{1280, 256, 2}));
  EXPECT_EQ(default_geometry(KernelKind::hb89, 2, 3), (Geometry{192, 1024, 1}));
  EXPECT_EQ(default_geometry(KernelKind::compact, 0, 170), (Geometry{21760, 256, 2}));

  // energy's per-block limit follows the device: 1024 on 12.0, 256 on 8.6, and 256 again when the
  // query fails for a device that does not exist.
  EXPECT_EQ(max_threads_per_block(KernelKind::energy, 0), 1024u);
  EXPECT_EQ(max_threads_per_block(KernelKind::energy, 1), 256u);
  EXPECT_EQ(max_threads_per_block(KernelKind::energy, 42), 256u);  // failed query
  EXPECT_EQ(max_threads_per_block(KernelKind::fast89, 2), 128u);
  EXPECT_EQ(max_threads_per_block(KernelKind::hb89, 2), 1024u);

  EXPECT_EQ(*sm_count(0), 170);
  // Errors are compared by prefix (rfind at 0), pinning the failing call and device but not the
  // runtime text that follows them.
  EXPECT_FALSE(sm_count(9).ok());
  EXPECT_EQ(sm_count(9).error().chain().rfind("cudaDeviceGetAttribute(SM, 9): ", 0), 0u);
  EXPECT_NE(device_description(1)->find("(10 SM, cc 8.6)"), std::string::npos);
  EXPECT_EQ(device_description(9).error().chain().rfind("cudaGetDeviceProperties(9): ", 0), 0u);
}

struct CreateCase {
  DeviceSpec device;
  KernelKind kind;
  uint32_t cap;
  const char* failure;  // null: created, with `expected_cap`
  // Cap expected after creation: 0 becomes 256, prime raises 8 to 16, and other requested caps (7,
  // 64, 300) stay as given.
  uint32_t expected_cap;
};

class Create : public Wrapper, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(Create, ChecksCapabilityAndSettlesCap) {
  const CreateCase& c = GetParam();
  use_devices({c.device});
  auto engine = GpuEngine::create(0, c.cap, c.kind);
  if (c.failure != nullptr) {
    ASSERT_FALSE(engine.ok());
    EXPECT_EQ(engine.error().chain(), c.failure);
  } else {
    ASSERT_TRUE(engine.ok()) << engine.error().chain();
    EXPECT_EQ(engine->cap(), c.expected_cap);
    EXPECT_EQ(engine->kind(), c.kind);
  }
}

// hb89 and fast89 share one refusal text; fast86 is accepted on 8.9, as its own refusal text
// allows, while fast120 and prime need 12.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, Create,
    ::testing::Values(
        CreateCase{SM120, KernelKind::prime, 8, nullptr, 16}, CreateCase{SM120, KernelKind::prime, 300, nullptr, 300},
        CreateCase{SM86, KernelKind::energy, 0, nullptr, 256}, CreateCase{SM86, KernelKind::compact, 7, nullptr, 7},
        CreateCase{SM89, KernelKind::fast86, 0, nullptr, 256}, CreateCase{SM89, KernelKind::hb89, 64, nullptr, 64},
        CreateCase{SM86, KernelKind::hb89, 0, "this kernel is available only on SM89 / RTX 40 GPUs", 0},
        CreateCase{SM120, KernelKind::fast89, 0, "this kernel is available only on SM89 / RTX 40 GPUs", 0},
        CreateCase{SM89, KernelKind::fast120, 0, "fast120 requires an SM120 GPU", 0},
        CreateCase{SM120, KernelKind::fast86, 0, "fast86 requires an SM86 GPU (SM89 allowed for compatibility tests)",
                   0},
        CreateCase{SM86, KernelKind::prime, 0, "prime requires an SM120 GPU", 0}),
    [](const auto& info) {
      const CreateCase& c = info.param;
      // Names join kind, device and requested cap; gtest needs them unique, and each case here
      // differs in at least one of the three.
      return std::string(kind_name(c.kind)) + "_" + test::sm_name(c.device) + "_cap" + std::to_string(c.cap);
    });

TEST_F(Wrapper, FailedPrimeCreationReleasesTheEnergyContext) {
  qtc_sim::SimConfig config;
  config.devices = {SM120};
  // Without the driver interface prime creation fails, and equal live counts before and after show
  // that whatever it set up on the way was released.
  config.driver = false;
  qtc_sim::configure(config);
  const auto before = qtc_sim::live_counts();
  auto engine = GpuEngine::create(0, 0, KernelKind::prime);
  ASSERT_FALSE(engine.ok());
  EXPECT_EQ(engine.error().chain(), "GPU 0 (prime): driver interface unavailable");
  EXPECT_EQ(qtc_sim::live_counts(), before);
}

// One job with random header, nonce_hi and fixed part of nonce_lo.
struct TestJob {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};
  Target512 target{};

  explicit TestJob(uint32_t seed, uint8_t first_target_byte) {
    std::mt19937 rng(seed);
    for (auto& b : mining_hash) b = static_cast<uint8_t>(rng());
    for (auto& b : nonce_hi) b = static_cast<uint8_t>(rng());
    // Only 24 bytes are random because nonce_of hands just those 24 to rebuild_nonce; the last 8
    // stay zero.
    for (size_t i = 0; i < 24; ++i) base32[i] = static_cast<uint8_t>(rng());
    target.fill(0xff);
    // All bytes but the first are 0xff, so the first byte sets the difficulty: 0x20 keeps about 1
    // hash in 8, 0xff nearly all.
    target[0] = first_target_byte;
  }

  Status upload(GpuEngine& engine) const { return engine.set_job(mining_hash, nonce_hi, base32, target); }

  Hash512 hash_of(const Nonce512& nonce) const {
    PowInput input{};
    std::copy(mining_hash.begin(), mining_hash.end(), input.begin());
    // The hashed input is the mining hash followed by the nonce from byte 32 onward.
    std::copy(nonce.begin(), nonce.end(), input.begin() + 32);
    return poseidon2_hash(input);
  }

  Nonce512 nonce_of(const BatchResult& batch, uint64_t index) const {
    // Counter-family batches carry no limb base, so the optional goes in as collected; the nonce
    // is rebuilt from nonce_hi, the 24 base bytes, the strides and the index.
    auto nonce = rebuild_nonce(nonce_hi, std::span<const uint8_t, 24>(base32.data(), 24), batch.limb_base,
                               batch.strides, static_cast<int64_t>(index));
    EXPECT_TRUE(nonce.has_value());
    // A failed rebuild is flagged by the expectation above but yields a zero nonce, so the host
    // scan continues and each failure is reported.
    return nonce.value_or(Nonce512{});
  }
};

// Every index of [first, first + count) whose host hash passes `hit`.
template <class Hit>
std::set<uint64_t> host_hits(const TestJob& job, const BatchResult& batch, uint64_t first, uint64_t count, Hit hit) {
  std::set<uint64_t> hits;
  // One host hash per index, so the range must match the batch exactly: a shifted first would
  // compare different nonces.
  for (uint64_t n = first; n < first + count; ++n) {
    if (hit(job.hash_of(job.nonce_of(batch, n)))) hits.insert(n);
  }
  return hits;
}

struct MineCase {
  DeviceSpec device;
  KernelKind kind;
};

class Mine : public Wrapper, public ::testing::WithParamInterface<MineCase> {};

// Two double-buffered launches; the union of what they report is exactly
// what the host finds over the same indices, rebuilt from each batch's own
// limb base.
TEST_P(Mine, ReportsExactlyTheHostHits) {
  use_devices({GetParam().device});
  const KernelKind kind = GetParam().kind;
  auto engine = GpuEngine::create(0, 0, kind);
  ASSERT_TRUE(engine.ok()) << engine.error().chain();
  const TestJob job(77, 0x20);
  ASSERT_TRUE(job.upload(*engine).ok());

  // The second launch starts at index batch and goes to buffer 1, so both batches are in flight
  // before either is collected.
  const Geometry g{2, 64, 2};
  const uint64_t batch = g.batch_size();
  ASSERT_TRUE(engine->launch(0, g.blocks, g.threads, g.iters, 0).ok());
  ASSERT_TRUE(engine->launch(batch, g.blocks, g.threads, g.iters, 1).ok());
  for (uint32_t buffer = 0; buffer < 2; ++buffer) {
    auto result = engine->collect(buffer);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(result->nonces_done, batch);
    EXPECT_EQ(result->limb_base.has_value(), is_limb_family(kind));
    EXPECT_EQ(result->is_prime, kind == KernelKind::prime);
    // Counter family: the second batch continues the index range; limb
    // family: every launch restarts at 0 under its own limb base.
    const uint64_t first = is_limb_family(kind) ? 0 : buffer * batch;
    const uint32_t word = target_word(job.target);
    auto expected = host_hits(job, *result, first, batch, [&](const Hash512& h) {
      // prime is judged on target_word alone, a hash passing when its word is at most the
      // target's; every other kind must meet the full target.
      if (kind == KernelKind::prime) return target_word(h) <= word;
      return meets_target(h, job.target);
    });
    ASSERT_FALSE(expected.empty());  // the target keeps about 1 in 8
    // prime may list fewer indices than it counts, so raw_count must equal the host total while
    // each listed index need only be a host hit.
    if (kind == KernelKind::prime) {
      EXPECT_EQ(result->raw_count, expected.size());
      EXPECT_EQ(result->indices.size(), std::min<size_t>(expected.size(), PRIME_MAX_HITS));
      for (uint64_t index : result->indices) EXPECT_TRUE(expected.count(index)) << index;
    } else {
      EXPECT_EQ(std::set<uint64_t>(result->indices.begin(), result->indices.end()), expected);
      EXPECT_EQ(result->raw_count, expected.size());
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, Mine,
                         ::testing::Values(MineCase{SM86, KernelKind::energy}, MineCase{SM86, KernelKind::compact},
                                           MineCase{SM86, KernelKind::fast86}, MineCase{SM89, KernelKind::hb89},
                                           MineCase{SM89, KernelKind::fast89}, MineCase{SM120, KernelKind::fast120},
                                           MineCase{SM120, KernelKind::prime}),
                         [](const auto& info) { return std::string(kind_name(info.param.kind)); });

TEST_F(Wrapper, GeometryRefusals) {
  use_devices({SM89});
  auto fast89 = GpuEngine::create(0, 0, KernelKind::fast89);
  ASSERT_TRUE(fast89.ok());
  // fast89 allows at most 128 threads per block, so 512 is refused like 0; zero blocks or zero
  // iterations below are refused too.
  for (uint32_t threads : {0u, 512u}) {
    auto s = fast89->launch(0, 1, threads, 1, 0);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().chain(), "invalid launch geometry for fast89");
  }
  EXPECT_EQ(fast89->launch(0, 0, 32, 1, 0).error().chain(), "invalid launch geometry for fast89");
  EXPECT_EQ(fast89->launch(0, 1, 32, 0, 0).error().chain(), "invalid launch geometry for fast89");
  // More blocks than a grid holds: refused by the engine itself, in its own
  // words, not by the CUDA launch.
  EXPECT_EQ(fast89->launch(0, MAX_GRID_BLOCKS + 1, 32, 1, 0).error().chain(), "invalid launch geometry for fast89");
  EXPECT_EQ(fast89->launch(0, 4294967295u, 32, 1, 0).error().chain(), "invalid launch geometry for fast89");
  // The counter family never takes a limb base.
  EXPECT_EQ(fast89->launch_limbs(LimbBase{}, 0, 1, 32, 1, 0).error().chain(), "invalid launch geometry for fast89");
}

TEST_F(Wrapper, LimbBatchMayEndExactlyAtTheLimitAndARefusalStillUsesACounterValue) {
  use_devices({SM86});
  auto energy = GpuEngine::create(0, 0, KernelKind::energy);
  ASSERT_TRUE(energy.ok());
  const TestJob job(5, 0x01);
  ASSERT_TRUE(job.upload(*energy).ok());

  // 2^26 + 1 nonces: refused after the counter was taken.
  auto refused = energy->launch(0, 1, 1, LIMB_BATCH_MAX + 1, 0);
  EXPECT_EQ(refused.error().chain(), "invalid launch geometry for energy");
  // The refused launch still advanced the counter from 0 to 1: the value is taken before the
  // geometry is checked.
  EXPECT_EQ(energy->launch_counter(), 1u);

  const LimbBase base = limb_base_energy(7, job.base32);
  // Starting at LIMB_BATCH_MAX − 128, one block of 128 threads for one iteration ends exactly at
  // 2^26 and is accepted; starting one later ends at 2^26 + 1 and is refused.
  EXPECT_TRUE(energy->launch_limbs(base, LIMB_BATCH_MAX - 128, 1, 128, 1, 0).ok());
  EXPECT_EQ(energy->launch_limbs(base, LIMB_BATCH_MAX - 127, 1, 128, 1, 1).error().chain(),
            "invalid launch geometry for energy");
  // Buffer 0 holds the accepted launch, carrying the base it was given and its 128 nonces.
  auto batch = energy->collect(0);
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->limb_base, base);
  EXPECT_EQ(batch->nonces_done, 128u);
}

TEST_F(Wrapper, RawCountRunsPastTheCap) {
  use_devices({SM86, SM120});
  auto energy = GpuEngine::create(0, 256, KernelKind::energy);
  ASSERT_TRUE(energy.ok());
  const TestJob easy(9, 0xff);  // nearly every hash meets
  ASSERT_TRUE(easy.upload(*energy).ok());
  // 3 blocks of 100 threads for one iteration cover indices 0 to 299, the range checked on the
  // host; nearly all hit, so raw_count passes the cap of 256 while indices stop at it, with no
  // index repeated.
  ASSERT_TRUE(energy->launch(0, 3, 100, 1, 0).ok());
  auto batch = energy->collect(0);
  ASSERT_TRUE(batch.ok());
  const auto expected = host_hits(easy, *batch, 0, 300, [&](const Hash512& h) { return meets_target(h, easy.target); });
  EXPECT_EQ(batch->raw_count, expected.size());
  EXPECT_GT(batch->raw_count, 256u);
  EXPECT_EQ(batch->indices.size(), 256u);
  const std::set<uint64_t> distinct(batch->indices.begin(), batch->indices.end());
  EXPECT_EQ(distinct.size(), 256u);
  for (uint64_t index : distinct) EXPECT_TRUE(expected.count(index));

  // prime runs on device 1, the 12.0 device, since it refuses 8.6.
  auto prime = GpuEngine::create(1, 0, KernelKind::prime);
  ASSERT_TRUE(prime.ok());
  ASSERT_TRUE(easy.upload(*prime).ok());
  ASSERT_TRUE(prime->launch(0, 1, 20, 1, 0).ok());
  auto hits = prime->collect(0);
  ASSERT_TRUE(hits.ok());
  EXPECT_EQ(hits->raw_count, 20u);  // the target word 0xffffffff takes every index
  EXPECT_EQ(hits->indices.size(), 15u);
}

TEST_F(Wrapper, EngineFailureNamesDeviceKindAndStep) {
  // The fault is injected on cudaEventSynchronize; launch still succeeds and only collect fails.
  use_devices({SM86, SM89}, {{"cudaEventSynchronize", 1, 700}});
  auto fast89 = GpuEngine::create(1, 0, KernelKind::fast89);
  ASSERT_TRUE(fast89.ok());
  const TestJob job(3, 0x01);
  ASSERT_TRUE(job.upload(*fast89).ok());
  ASSERT_TRUE(fast89->launch(0, 1, 32, 1, 0).ok());
  auto batch = fast89->collect(0);
  ASSERT_FALSE(batch.ok());
  // Collect errors read GPU <device> [<kind>]: <step>: <module's last error>, with the kind in
  // brackets, unlike the parenthesised kind of a creation error.
  EXPECT_EQ(batch.error().chain(), "GPU 1 [fast89]: qtc_mine_collect: " + fast89->last_error());
  EXPECT_NE(fast89->last_error().find("cudaEventSynchronize"), std::string::npos);
}

TEST_F(Wrapper, ReleaseLeavesNothingBehind) {
  use_devices({SM120});
  const auto before = qtc_sim::live_counts();
  {
    auto prime = GpuEngine::create(0, 0, KernelKind::prime);
    ASSERT_TRUE(prime.ok());
    GpuEngine moved = std::move(*prime);  // moved, never copied: one release
    // Resources stay live while the moved-to engine exists; once both objects leave the scope the
    // counts must equal the snapshot.
    EXPECT_NE(qtc_sim::live_counts(), before);
  }
  EXPECT_EQ(qtc_sim::live_counts(), before);
}

}  // namespace
}  // namespace aza
