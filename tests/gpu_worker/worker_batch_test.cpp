// The host re-check of one batch, on batches built by hand: which reported
// indices become candidates, which are counted as GPU/host mismatches, and
// which are skipped without a trace.
#include "gpu/gpu_worker_batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "case_name.h"
#include "common/hex.h"
#include "gpu/gpu_worker_busy.h"
#include "gpu/gpu_worker_random.h"
#include "ui/color.h"
#include "worker_test_support.h"

namespace aza::test {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The device number appears in every log prefix ("[GPU3]") and in each queued candidate's gpu
// field, so the tests can check that both come from here.
constexpr int DEVICE = 3;
// The slot of the three-slot hash counter that this worker's batches are credited to; the tests
// expect slots 0 and 2 to stay at zero.
constexpr size_t POSITION = 1;

class ProcessBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    // The logs are compared below as exact strings, so colour output is switched off before any
    // batch runs.
    store_color(false);
    // The rng has already been drawn from by the job initializer, since members are initialised in
    // declaration order; these bytes come after the job's.
    for (auto& b : nonce_hi) b = static_cast<uint8_t>(rng());
    for (auto& b : fixed_lo) b = static_cast<uint8_t>(rng());
    // Publishing the job lets the job_valid predicate accept its id;
    // SharesOfARetiredJobAreAbandonedByTheQueue shows what happens when the slot no longer holds
    // it.
    slot->publish(job);
  }

  Nonce512 counter_nonce(uint64_t index) const {
    // With no limb base, this builds a counter-family nonce. It is dereferenced unchecked because
    // every counter index yields a nonce, unlike the limb indices in
    // LimbIndexWithoutANonceIsSkippedSilently.
    return *rebuild_nonce(nonce_hi, fixed_lo, std::nullopt, limb_strides(), static_cast<int64_t>(index));
  }

  // The first `want` counter indices whose host hash does (or does not) meet
  // the job's share target.
  std::vector<uint64_t> counter_indices(bool meeting, size_t want) const {
    std::vector<uint64_t> out;
    // The loop has no upper bound; it ends because with share top 0x30 about 48 in 256 nonces meet
    // the target and the rest do not.
    for (uint64_t n = 0; out.size() < want; ++n) {
      if (meets_target(host_hash(*job, counter_nonce(n)), job->share_target) == meeting) out.push_back(n);
    }
    return out;
  }

  // Output printed by process_batch is captured and returned through `log` when it is given, or
  // discarded when it is null.
  BatchTally run(const BatchResult& batch, std::string* log = nullptr) {
    ::testing::internal::CaptureStdout();
    const BatchTally tally = process_batch(batch, job, nonce_hi, fixed_lo, sinks);
    const std::string out = ::testing::internal::GetCapturedStdout();
    if (log) *log = out;
    return tally;
  }

  // A fixed seed keeps the job, the nonce bytes and therefore every chosen index the same on each
  // run.
  std::mt19937_64 rng{2108};
  std::shared_ptr<Job> job = random_job(rng, "tpl#1", 0x30, 0x04);
  std::array<uint8_t, 32> nonce_hi{};
  std::array<uint8_t, 24> fixed_lo{};
  std::shared_ptr<JobSlot> slot = std::make_shared<JobSlot>();
  std::shared_ptr<Stats> stats = std::make_shared<Stats>();
  GpuCounterArray hashes{3};
  ShareQueue queue{stats, 1000};
  // The predicate reads the slot each time it is called, so later changes to the slot, such as
  // retiring the job, change its answer.
  JobIdPredicate job_valid = [this](std::string_view id) { return job_valid_predicate(*slot, id); };
  // The sinks refer to the members above, so they must be declared last.
  BatchSinks sinks{DEVICE, POSITION, hashes, *stats, queue, job_valid};
};

TEST_F(ProcessBatch, QueuesExactlyTheHostCheckedSharesWithTheirNonceAndHash) {
  const std::vector<uint64_t> good = counter_indices(true, 6);
  BatchResult batch;
  batch.indices = good;
  batch.nonces_done = 4096;
  // raw_count equals the number of reported indices, so no cap warning is expected and the log
  // stays empty.
  batch.raw_count = static_cast<uint32_t>(good.size());

  std::string log;
  const BatchTally tally = run(batch, &log);
  EXPECT_EQ(tally.pushed, good.size());
  EXPECT_EQ(tally.mismatches, 0u);
  EXPECT_EQ(log, "");
  // All 4096 nonces of the batch are credited to POSITION, regardless of how many candidates the
  // batch holds.
  EXPECT_EQ(hashes.load(POSITION), 4096u);
  EXPECT_EQ(hashes.load(0) + hashes.load(2), 0u);

  // Draining closes the queue, so each test can drain it only once.
  const std::vector<ShareCandidate> queued = drain_queue(queue, *slot);
  ASSERT_EQ(queued.size(), good.size());
  size_t blocks = 0;
  for (const ShareCandidate& c : queued) {
    EXPECT_EQ(c.job, job);
    EXPECT_EQ(c.gpu, DEVICE);
    EXPECT_THAT(good, ::testing::Contains(counter_index(c.nonce)));
    EXPECT_EQ(c.nonce, counter_nonce(counter_index(c.nonce)));
    EXPECT_EQ(c.hash, host_hash(*job, c.nonce));
    EXPECT_TRUE(meets_target(c.hash, job->share_target));
    EXPECT_EQ(c.is_block, meets_target(c.hash, job->block_target));
    blocks += c.is_block;
  }
  // This needs at least one of the six shares to miss the block target; with the fixed seed the
  // outcome is the same on every run.
  EXPECT_LT(blocks, queued.size()) << "the block target is harder than the share target";
}

TEST_F(ProcessBatch, EveryShareIsABlockWhenBothTargetsAreEqual) {
  job->block_target = job->share_target;
  BatchResult batch;
  batch.indices = counter_indices(true, 4);
  batch.raw_count = 4;
  EXPECT_EQ(run(batch).pushed, 4u);
  for (const ShareCandidate& c : drain_queue(queue, *slot)) EXPECT_TRUE(c.is_block);
}

TEST_F(ProcessBatch, AWrongIndexIsCountedLoggedAndNeverQueued) {
  const uint64_t bad = counter_indices(false, 1).front();
  const uint64_t good = counter_indices(true, 1).front();
  BatchResult batch;
  // The bad index comes first, to show that a mismatch does not stop the check of the indices
  // after it.
  batch.indices = {bad, good};
  batch.raw_count = 2;

  std::string log;
  const BatchTally tally = run(batch, &log);
  EXPECT_EQ(tally.pushed, 1u);
  EXPECT_EQ(tally.mismatches, 1u);
  EXPECT_EQ(read(stats->gpu_host_mismatch), 1u);
  // The log shows only the first 12 bytes of the host hash, hex-encoded, and the index in
  // 0x-prefixed hex.
  const std::string head = hex_encode(std::span<const uint8_t>(host_hash(*job, counter_nonce(bad)).data(), 12));
  EXPECT_EQ(log, fmt::format("[GPU3] GPU/HOST MISMATCH: candidate {:#x} host hash {}… ≥ target — NOT submitted\n", bad,
                             head));
  const std::vector<ShareCandidate> queued = drain_queue(queue, *slot);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(counter_index(queued[0].nonce), good);
}

TEST_F(ProcessBatch, MoreCandidatesThanCapWarnsAndStillChecksTheReportedOnes) {
  BatchResult batch;
  batch.indices = counter_indices(true, 3);
  // 300 found but only 3 reported: the warning quotes both counts, and the 3 reported indices are
  // still checked and pushed.
  batch.raw_count = 300;
  std::string log;
  EXPECT_EQ(run(batch, &log).pushed, 3u);
  EXPECT_EQ(log, "[GPU3] 300 candidates in batch, 3 reported (cap) — share target too easy\n");
}

TEST_F(ProcessBatch, LimbIndexWithoutANonceIsSkippedSilently) {
  BatchResult batch;
  // Setting a limb base switches nonce building to the limb family, in which some indices have no
  // nonce.
  batch.limb_base = limb_base_energy(0, std::array<uint8_t, 32>{});
  // Index 2^40 drives the limbs far outside 32 bits; -1 as an index is
  // negative. Neither has a nonce.
  batch.indices = {uint64_t{1} << 40, ~uint64_t{0}};
  batch.raw_count = 2;
  batch.nonces_done = 64;
  std::string log;
  const BatchTally tally = run(batch, &log);
  EXPECT_EQ(tally.unbuildable, 2u);
  EXPECT_EQ(tally.pushed + tally.mismatches, 0u);
  EXPECT_EQ(read(stats->gpu_host_mismatch), 0u);
  EXPECT_EQ(log, "");
  // A batch with no buildable candidate still adds its nonces_done to the hash counter.
  EXPECT_EQ(hashes.load(POSITION), 64u) << "the batch's hashes still count";
  EXPECT_EQ(queue.length(), 0u);
}

// The prime kernel reports by the hash's first 32 bits only: an index whose
// first word passes but whose full hash does not is expected, not a fault.
// A non-prime batch with the same index is a mismatch.
TEST_F(ProcessBatch, PrimeFalsePositivesAreDroppedWithoutACount) {
  const uint64_t index = counter_indices(false, 1).front();
  const Hash512 hash = host_hash(*job, counter_nonce(index));
  job->share_target = Target512{};
  // The target equals the hash's first four bytes and is zero after them. The hash ties on the
  // first word and is not below on the rest, which the assertion confirms.
  std::copy(hash.begin(), hash.begin() + 4, job->share_target.begin());  // same word, rest 0: not met
  ASSERT_FALSE(meets_target(hash, job->share_target));

  BatchResult prime;
  prime.indices = {index};
  prime.raw_count = 1;
  prime.is_prime = true;
  std::string log;
  EXPECT_EQ(run(prime, &log).prime_false_positives, 1u);
  EXPECT_EQ(log, "");
  EXPECT_EQ(read(stats->gpu_host_mismatch), 0u);

  // One below in the first word: the prime kernel should never have reported it.
  job->share_target[3] = static_cast<uint8_t>(hash[3] - 1);
  // The skip comes after the assignment above, so when byte 3 is 0 the wrapped value is set but
  // never used.
  if (hash[3] == 0) GTEST_SKIP() << "word ends in 0";
  EXPECT_EQ(run(prime).mismatches, 1u);

  BatchResult plain = prime;
  plain.is_prime = false;
  // This restores the tying target. Without the prime flag, even a first-word tie that fails the
  // full comparison counts as a mismatch.
  std::copy(hash.begin(), hash.begin() + 4, job->share_target.begin());
  EXPECT_EQ(run(plain).mismatches, 1u);
  // The counter accumulates across runs: one mismatch from each of the two runs above.
  EXPECT_EQ(read(stats->gpu_host_mismatch), 2u);
}

TEST_F(ProcessBatch, SharesOfARetiredJobAreAbandonedByTheQueue) {
  slot->clear();
  // After these nine publishes the original job is no longer valid. The test expects its shares to
  // be pushed, then dropped by the queue and counted as abandoned.
  for (int i = 0; i < 9; ++i) slot->publish(random_job(rng, fmt::format("other{}", i), 1, 1));
  BatchResult batch;
  batch.indices = counter_indices(true, 2);
  batch.raw_count = 2;
  EXPECT_EQ(run(batch).pushed, 2u);
  EXPECT_EQ(queue.length(), 0u);
  EXPECT_EQ(read(stats->abandoned), 2u);
}

struct BusyCase {
  const char* name;
  double busy, wall;
  // A nullopt result is expected exactly where the wall time is zero, negative or NaN.
  std::optional<uint64_t> want;
};

class BusyPerMille : public ::testing::TestWithParam<BusyCase> {};

TEST_P(BusyPerMille, TruncatesAndClamps) {
  EXPECT_EQ(busy_per_mille(GetParam().busy, GetParam().wall), GetParam().want);
}

// The cases show the intended rules: per-mille values are truncated (99.99/100 gives 999), capped
// at 1000, and a negative or NaN busy time gives 0.
INSTANTIATE_TEST_SUITE_P(
    Shares, BusyPerMille,
    ::testing::Values(BusyCase{"nothing_measured", 0, 0, std::nullopt}, BusyCase{"no_wall_time", 10, 0, std::nullopt},
                      BusyCase{"negative_wall_time", 10, -5, std::nullopt}, BusyCase{"idle", 0, 100, 0},
                      BusyCase{"half", 50, 100, 500}, BusyCase{"truncated", 99.99, 100, 999},
                      BusyCase{"full", 100, 100, 1000}, BusyCase{"clamped_to_full", 250, 100, 1000},
                      BusyCase{"negative_busy_time", -3, 100, 0},
                      BusyCase{"nan_busy_time", std::numeric_limits<double>::quiet_NaN(), 100, 0},
                      BusyCase{"nan_wall_time", 1, std::numeric_limits<double>::quiet_NaN(), std::nullopt}),
    test::ByName());

TEST(WorkerRandom, NonceHiAndBase32FollowTheNonceLayout) {
  auto drawn = draw_worker_random();
  ASSERT_TRUE(drawn) << drawn.error().chain();
  auto again = draw_worker_random();
  ASSERT_TRUE(again);
  EXPECT_NE(drawn->hi, again->hi) << "two workers draw different bytes";

  const std::array<uint8_t, 4> prefix{0xde, 0xad, 0xbe, 0xef};
  // The prefix fills the first four bytes, and the worker's hi bytes follow from byte 4.
  const std::array<uint8_t, 32> hi = drawn->nonce_hi(prefix);
  EXPECT_TRUE(std::equal(prefix.begin(), prefix.end(), hi.begin()));
  EXPECT_TRUE(std::equal(drawn->hi.begin(), drawn->hi.end(), hi.begin() + 4));
  const std::array<uint8_t, 32> base = drawn->base32();
  EXPECT_TRUE(std::equal(drawn->lo.begin(), drawn->lo.end(), base.begin()));
  // Bytes 24 to 31 of base32 stay zero after the lo bytes.
  EXPECT_TRUE(std::all_of(base.begin() + 24, base.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace aza::test
