// The real GPU modules through their engines, on the simulated platform,
// checked against the host hash (src/pow): verification paths, midstate,
// and search batches (every reported index meets the target, and every index
// of the batch that meets it is reported), including a batch launched under
// one job and collected after the next job was set.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine_test_support.h"
#include "../module_device.h"
#include "pow/first_round.h"
#include "pow/nonce_space.h"
#include "pow/poseidon2.h"
#include "pow/target.h"
#include "qtc_engine.h"
#include "qtc_records.h"
#include "qtc_sim_config.h"

namespace aza::test {
namespace {

// A random job for the real modules. Only target[0] is set, so the rest of the 512-bit target is
// zero.
struct Job {
  std::array<uint8_t, 32> mining_hash{};
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 32> base32{};  // 24 random bytes, 8 zero bytes
  Target512 target{};

  Job(std::mt19937_64& rng, uint8_t target_top) {
    for (auto& b : mining_hash) b = static_cast<uint8_t>(rng());
    for (auto& b : nonce_hi) b = static_cast<uint8_t>(rng());
    for (size_t i = 0; i < 24; ++i) base32[i] = static_cast<uint8_t>(rng());
    target[0] = target_top;  // about target_top / 256 of the indices meet it
  }

  // Builds the host proof-of-work input from mining_hash followed by the 64-byte nonce, then
  // hashes it with the host poseidon2.
  Hash512 hash_of(const Nonce512& nonce) const {
    PowInput input{};
    std::memcpy(input.data(), mining_hash.data(), 32);
    std::memcpy(input.data() + 32, nonce.data(), 64);
    return poseidon2_hash(input);
  }
};

// One search batch described the way the host rebuilds its nonces.
struct Batch {
  uint64_t start;
  uint32_t blocks, threads, iters;
  std::optional<LimbBase> limb_base;  // limb family only
  // Widens to 64 bits before multiplying; the shape used here gives 2 × 64 × 3 = 384.
  uint64_t size() const { return static_cast<uint64_t>(blocks) * threads * iters; }
};

class EngineModules : public SimTest, public ::testing::WithParamInterface<ModuleKind> {
 protected:
  // On a device the module's CUDA build serves.
  void SetUp() override {
    SimTest::SetUp();
    // Runs after SimTest::SetUp so the simulated platform exists before a device is chosen.
    use_device_for_module(GetParam().name);
  }

  const QtcEngineOps& ops() const { return *GetParam().ops; }

  EngineCtx make() {
    Created created = create_engine(ops());
    EXPECT_TRUE(created.ctx) << created.message;
    return std::move(created.ctx);
  }

  void set_job(EngineCtx& ctx, const Job& job) {
    ASSERT_EQ(
        ops().set_job(ctx.get(), job.mining_hash.data(), job.nonce_hi.data(), job.base32.data(), job.target.data()), 0)
        << ctx.last_error();
  }

  // Rebuilds the nonce the device used for index from nonce_hi, the 24 random bytes of base32, the
  // limb base (none for the counter family) and the module's strides. A failed rebuild records a
  // failure and returns an all-zero nonce so the scan can go on.
  Nonce512 nonce_of(const Job& job, const Batch& batch, uint64_t index) const {
    const auto nonce = rebuild_nonce(job.nonce_hi, std::span<const uint8_t, 24>(job.base32.data(), 24), batch.limb_base,
                                     limb_strides(), static_cast<int64_t>(index));
    EXPECT_TRUE(nonce.has_value()) << index;
    return nonce.value_or(Nonce512{});
  }

  // Hashes every index of the batch on the host; this is the exact set the engine must report.
  std::set<uint64_t> host_candidates(const Job& job, const Batch& batch) const {
    std::set<uint64_t> found;
    for (uint64_t n = batch.start; n < batch.start + batch.size(); ++n)
      if (meets_target(job.hash_of(nonce_of(job, batch, n)), job.target)) found.insert(n);
    return found;
  }

  // Every batch has the shape 2 × 64 × 3. The limb family derives its limb base from
  // launch_counter and base32 and packs it with the host midstate into qtc_sp; the counter family
  // passes a zeroed record.
  Batch launch(EngineCtx& ctx, const Job& job, uint64_t start, uint32_t buf, uint64_t launch_counter) {
    Batch batch{start, 2, 64, 3, std::nullopt};
    qtc_sp sp{};
    if (GetParam().limb) {
      batch.limb_base = limb_base_energy(launch_counter, job.base32);
      sp = make_qtc_sp(poseidon2_midstate(job.mining_hash, job.nonce_hi), *batch.limb_base);
    }
    EXPECT_EQ(ops().mine_launch(ctx.get(), &sp, start, batch.blocks, batch.threads, batch.iters, buf), 0)
        << ctx.last_error();
    return batch;
  }

  // Checks that the engine covered the whole batch and stayed under the 256 slots, then returns
  // the reported indices.
  std::set<uint64_t> collect(EngineCtx& ctx, uint32_t buf, const Batch& batch) {
    std::vector<uint64_t> cands(256);
    uint32_t count = 0;
    uint64_t nonces = 0;
    EXPECT_EQ(ops().mine_collect(ctx.get(), buf, cands.data(), &count, &nonces), 0) << ctx.last_error();
    EXPECT_EQ(nonces, batch.size());
    EXPECT_LE(count, 256u) << "the test keeps every batch under cap";
    return std::set<uint64_t>(cands.begin(), cands.begin() + std::min<uint32_t>(count, 256));
  }
};

TEST_P(EngineModules, FullHashEqualsTheHostHash) {
  EngineCtx ctx = make();
  std::mt19937_64 rng(11);
  // 129 random 96-byte inputs, each compared with the full host hash.
  constexpr uint32_t N = 129;
  std::vector<uint8_t> in(96 * N), out(64 * N);
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), N), 0) << ctx.last_error();
  for (uint32_t t = 0; t < N; ++t) {
    PowInput input;
    std::memcpy(input.data(), in.data() + 96 * t, 96);
    const Hash512 want = poseidon2_hash(input);
    ASSERT_EQ(0, std::memcmp(out.data() + 64 * t, want.data(), 64)) << "input " << t;
  }
}

TEST_P(EngineModules, MiningPathCheckFollowsTheJob) {
  EngineCtx ctx = make();
  std::mt19937_64 rng(12);
  for (int round = 0; round < 2; ++round) {
    const Job job(rng, 0x10);
    set_job(ctx, job);
    if (ops().get_mid) {
      std::array<uint64_t, 12> mid{};
      ASSERT_EQ(ops().get_mid(ctx.get(), mid.data()), 0) << ctx.last_error();
      // get_mid must match the host midstate of the job just set.
      EXPECT_EQ(mid, poseidon2_midstate(job.mining_hash, job.nonce_hi));
    }
    constexpr uint32_t N = 130;
    std::vector<uint8_t> nlo(32 * N), h1(32 * N);
    for (auto& b : nlo) b = static_cast<uint8_t>(rng());
    ASSERT_EQ(ops().mine_check(ctx.get(), nlo.data(), h1.data(), N), 0) << ctx.last_error();
    for (uint32_t t = 0; t < N; ++t) {
      Nonce512 nonce;
      std::memcpy(nonce.data(), job.nonce_hi.data(), 32);
      std::memcpy(nonce.data() + 32, nlo.data() + 32 * t, 32);
      // Each result must equal the first 32 bytes of the host hash of nonce_hi followed by that
      // value.
      ASSERT_EQ(0, std::memcmp(h1.data() + 32 * t, job.hash_of(nonce).data(), 32)) << "value " << t;
    }
  }
}

TEST_P(EngineModules, SearchReportsExactlyTheMeetingIndicesAcrossAJobChange) {
  EngineCtx ctx = make();
  std::mt19937_64 rng(13);
  // With tops 0x20 and 0x18, about 384·32/256 = 48 and 384·24/256 = 36 indices meet the targets:
  // under the cap and very unlikely to be empty.
  const Job first(rng, 0x20), second(rng, 0x18);
  // The counter family starts just below 2^32 so the batch crosses into the
  // high word; the limb family starts at 0 with a fresh limb base.
  const uint64_t start = GetParam().limb ? 0 : (1ull << 32) - 200;

  set_job(ctx, first);
  const Batch a = launch(ctx, first, start, 0, 1);
  set_job(ctx, second);  // the batch on buffer 0 ran under the first job
  // Launch counter 2 gives the second limb batch a different limb base from the first.
  const Batch b = launch(ctx, second, start, 1, 2);

  // Both collections happen after the second set_job, so batch a is read back after its job was
  // replaced.
  const std::set<uint64_t> got_a = collect(ctx, 0, a);
  const std::set<uint64_t> got_b = collect(ctx, 1, b);
  EXPECT_EQ(got_a, host_candidates(first, a));
  EXPECT_EQ(got_b, host_candidates(second, b));
  EXPECT_FALSE(got_a.empty());
  EXPECT_FALSE(got_b.empty());
}

TEST_P(EngineModules, ScratchGrowsOnceForTheLargestRequest) {
  EngineCtx ctx = make();
  std::mt19937_64 rng(14);
  const Job job(rng, 0x10);
  set_job(ctx, job);
  const size_t fixed = qtc_sim::live_counts().device_bytes;
  std::vector<uint8_t> in(96 * 1000), out(64 * 1000);
  for (auto& b : in) b = static_cast<uint8_t>(rng());
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 10), 0) << ctx.last_error();
  ASSERT_EQ(ops().hash_full(ctx.get(), in.data(), out.data(), 1000), 0) << ctx.last_error();
  // Only the 1000-item scratch is counted on top of the fixed bytes, so the 10-item scratch was
  // released.
  EXPECT_EQ(qtc_sim::live_counts().device_bytes, fixed + 96000 + 64000);
  // Samples items 0, 97, …, 970.
  for (uint32_t t = 0; t < 1000; t += 97) {
    PowInput input;
    std::memcpy(input.data(), in.data() + 96 * t, 96);
    EXPECT_EQ(0, std::memcmp(out.data() + 64 * t, poseidon2_hash(input).data(), 64)) << t;
  }
  const qtc_sim::LiveCounts grown = qtc_sim::live_counts();
  std::vector<uint8_t> h1(32 * 1000);
  // Reads 32 bytes per item from in, 32,000 bytes, which fits the grown scratch.
  ASSERT_EQ(ops().mine_check(ctx.get(), in.data(), h1.data(), 1000), 0) << ctx.last_error();
  EXPECT_EQ(qtc_sim::live_counts(), grown) << "reused, nothing allocated";
}

TEST_P(EngineModules, BusyTimeGrowsWithCollectedBatches) {
  if (!ops().busy_time) GTEST_SKIP() << GetParam().name << " keeps no time";
  EngineCtx ctx = make();
  std::mt19937_64 rng(15);
  // Top byte 0x01 leaves about 1.5 meeting indices in a 384-index batch, so little work is spent
  // on candidates.
  const Job job(rng, 0x01);
  set_job(ctx, job);
  double busy = -1, wall = -1;
  const Batch batch = launch(ctx, job, 0, 0, 1);
  // Before the collect, both values are still zero.
  ops().busy_time(ctx.get(), &busy, &wall);
  EXPECT_EQ(busy, 0.0);
  EXPECT_EQ(wall, 0.0);
  collect(ctx, 0, batch);
  ops().busy_time(ctx.get(), &busy, &wall);
  EXPECT_GT(busy, 0.0);
  EXPECT_GE(wall, busy);
}

INSTANTIATE_TEST_SUITE_P(RealModules, EngineModules, ::testing::ValuesIn(real_modules()),
                         [](const auto& info) { return std::string(info.param.name); });
// Allows the suite to have no instances when real_modules() returns none.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EngineModules);

}  // namespace
}  // namespace aza::test
