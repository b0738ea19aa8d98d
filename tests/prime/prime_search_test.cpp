// The search contract of the prime image, through the engine on a simulated
// 12.0 device, held against the host hash.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "prime_job.h"
#include "prime_sim.h"
#include "qtc_cuda.h"
#include "qtc_driver.h"
#include "qtc_prime.h"

namespace aza::test {
namespace {

struct Batch {
  uint32_t count = 0;
  uint64_t nonces = 0;
  std::vector<uint32_t> hits;  // the stored slots, sorted
};

class PrimeSearchTest : public PrimeSimTest {
 protected:
  void SetUp() override {
    qtc_sim::configure(sim_with_devices({CC_120}));
    ctx_ = create();
    ASSERT_NE(ctx_, nullptr);
  }
  void TearDown() override {
    qtc_prime_destroy(ctx_);
    PrimeSimTest::TearDown();
  }

  Batch run(const PrimeParams& params, uint32_t blocks, uint32_t threads, uint32_t buf = 0) {
    Batch batch;
    EXPECT_EQ(qtc_prime_launch(ctx_, &params, blocks, threads, params.iters, buf), 0) << qtc_prime_last_error(ctx_);
    uint64_t slots[PRIME_MAX_HITS] = {};
    EXPECT_EQ(qtc_prime_collect(ctx_, buf, slots, &batch.count, &batch.nonces), 0) << qtc_prime_last_error(ctx_);
    const uint32_t stored = std::min<uint32_t>(batch.count, PRIME_MAX_HITS);
    for (uint32_t i = 0; i < stored; ++i) {
      EXPECT_LE(slots[i], 0xffffffffull);
      batch.hits.push_back(static_cast<uint32_t>(slots[i]));
    }
    std::sort(batch.hits.begin(), batch.hits.end());
    return batch;
  }

  qtc_prime_ctx* ctx_ = nullptr;
};

// The k-th smallest hash word of a window (k from 1): as a target word it
// makes exactly the indices with a word up to it hits.
uint32_t kth_word(const PrimeJob& job, uint32_t start, uint32_t count, size_t k) {
  std::vector<uint32_t> words;
  for (uint32_t n = start; n < start + count; ++n) words.push_back(job.host_word(n));
  std::sort(words.begin(), words.end());
  return words[k - 1];
}

struct Window {
  uint64_t seed;
  uint32_t start;
  uint32_t blocks;
  uint32_t threads;
  uint32_t iters;
};

class PrimeWindowTest : public PrimeSearchTest, public ::testing::WithParamInterface<Window> {};

// Every index of the grid exactly once, and exactly the hits the host finds:
// the target is set to the fifth smallest word of the window, so the index
// holding that very word must be reported (the test is "at most") and, with
// the target one lower, must not be.
TEST_P(PrimeWindowTest, ReportsExactlyTheHostsHitsWithTheBoundaryIncluded) {
  const Window w = GetParam();
  const PrimeJob job = PrimeJob::random(w.seed);
  const uint32_t size = w.blocks * w.threads * w.iters;
  const uint32_t target = kth_word(job, w.start, size, 5);

  const std::vector<uint32_t> expected = job.host_hits(w.start, size, target);
  ASSERT_GE(expected.size(), 5u);
  ASSERT_LE(expected.size(), size_t{PRIME_MAX_HITS});
  const Batch at = run(job.params(w.start, target, w.iters), w.blocks, w.threads);
  EXPECT_EQ(at.nonces, size);
  EXPECT_EQ(at.count, expected.size());
  EXPECT_EQ(at.hits, expected);

  const Batch below = run(job.params(w.start, target - 1, w.iters), w.blocks, w.threads, 1);
  EXPECT_EQ(below.hits, job.host_hits(w.start, size, target - 1));
  EXPECT_EQ(below.count + 1, at.count) << "the index whose word equals the target must be the difference";
}

INSTANTIATE_TEST_SUITE_P(Geometries, PrimeWindowTest,
                         ::testing::Values(Window{11, 0, 1, 1, 40}, Window{12, 0, 1, 40, 1}, Window{13, 1000, 2, 8, 3},
                                           Window{14, 5, 3, 7, 2}, Window{15, (1u << 26) - 64, 2, 4, 8}),
                         [](const auto& info) {
                           const Window& w = info.param;
                           return "grid_" + std::to_string(w.blocks) + "x" + std::to_string(w.threads) + "x" +
                                  std::to_string(w.iters) + "_from_" + std::to_string(w.start);
                         });

TEST_F(PrimeSearchTest, ATargetWordOfZeroAndOneOfAllOnesBoundTheTest) {
  const PrimeJob job = PrimeJob::random(21);
  const Batch none = run(job.params(0, 0, 4), 2, 4);
  EXPECT_EQ(none.count, job.host_hits(0, 32, 0).size());
  const Batch all = run(job.params(0, 0xffffffffu, 4), 2, 2);
  EXPECT_EQ(all.count, 16u);
  EXPECT_EQ(all.hits.size(), size_t{PRIME_MAX_HITS});
}

TEST_F(PrimeSearchTest, BeyondFifteenHitsTheSlotsAreDistinctTrueHitsAndTheCountIsExact) {
  const PrimeJob job = PrimeJob::random(31);
  const uint32_t size = 4 * 16 * 4;
  const uint32_t target = kth_word(job, 0, size, 24);
  const std::vector<uint32_t> expected = job.host_hits(0, size, target);
  const Batch batch = run(job.params(0, target, 4), 4, 16);
  EXPECT_EQ(batch.count, expected.size());
  ASSERT_EQ(batch.hits.size(), size_t{PRIME_MAX_HITS});
  EXPECT_EQ(std::set<uint32_t>(batch.hits.begin(), batch.hits.end()).size(), size_t{PRIME_MAX_HITS});
  for (uint32_t n : batch.hits) {
    EXPECT_TRUE(std::binary_search(expected.begin(), expected.end(), n)) << "index " << n;
  }
}

// A production-sized grid (full 1024-thread blocks): every reported index is
// confirmed by the host hash, and the count is the host's.
TEST_F(PrimeSearchTest, EveryHitOfAProductionGridIsConfirmedByTheHostHash) {
  const PrimeJob job = PrimeJob::random(41);
  const uint32_t blocks = 4;
  const uint32_t threads = 1024;
  const uint32_t iters = 4;
  const uint32_t start = 7;
  const uint32_t target = 0x00c00000u;  // about 1 in 341
  const Batch batch = run(job.params(start, target, iters), blocks, threads);
  const uint32_t size = blocks * threads * iters;
  EXPECT_EQ(batch.nonces, size);
  EXPECT_EQ(batch.count, job.host_hits(start, size, target).size());
  EXPECT_GT(batch.count, 0u);
  for (uint32_t n : batch.hits) {
    EXPECT_GE(n, start);
    EXPECT_LT(n, start + size);
    EXPECT_LE(job.host_word(n), target) << "index " << n;
  }
}

TEST_F(PrimeSearchTest, TwoBuffersInFlightKeepTheirOwnBatches) {
  const PrimeJob a = PrimeJob::random(51);
  const PrimeJob b = PrimeJob::random(52);
  const uint32_t target_a = kth_word(a, 0, 64, 3);
  const uint32_t target_b = kth_word(b, 64, 96, 6);
  const PrimeParams pa = a.params(0, target_a, 4);
  const PrimeParams pb = b.params(64, target_b, 3);
  ASSERT_EQ(qtc_prime_launch(ctx_, &pa, 2, 8, 4, 0), 0);
  ASSERT_EQ(qtc_prime_launch(ctx_, &pb, 4, 8, 3, 1), 0);
  uint64_t slots[PRIME_MAX_HITS];
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx_, 1, slots, &count, &nonces), 0);
  std::vector<uint32_t> got(slots, slots + std::min<uint32_t>(count, PRIME_MAX_HITS));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(nonces, 96u);
  EXPECT_EQ(got, b.host_hits(64, 96, target_b));
  ASSERT_EQ(qtc_prime_collect(ctx_, 0, slots, &count, &nonces), 0);
  got.assign(slots, slots + std::min<uint32_t>(count, PRIME_MAX_HITS));
  std::sort(got.begin(), got.end());
  EXPECT_EQ(nonces, 64u);
  EXPECT_EQ(got, a.host_hits(0, 64, target_a));
}

// The image's second entry, reached through the driver like the first: it
// writes the word the search tests for each index, which must be the host's.
TEST_F(PrimeSearchTest, TheHashEntryWritesTheHostsWordForEveryIndex) {
  const QtcDriverTable* driver = qtc_driver_table();
  ASSERT_NE(driver, nullptr);
  ASSERT_EQ(cudaSetDevice(0), cudaSuccess);
  QtcCuModule module = nullptr;
  QtcCuFunction hash = nullptr;
  ASSERT_EQ(driver->cuModuleLoadData(&module, qtc_prime_image()), 0);
  ASSERT_EQ(driver->cuModuleGetFunction(&hash, module, "qtc_hash"), 0);

  const PrimeJob job = PrimeJob::random(61);
  const uint32_t count = 100;
  const uint32_t start = 4242;
  void* words = nullptr;
  ASSERT_EQ(cudaMalloc(&words, count * sizeof(uint32_t)), cudaSuccess);
  PrimeParams params = job.params(start, 0, count);  // iters = how many words
  void* args[2] = {&words, &params};
  EXPECT_EQ(driver->cuLaunchKernel(hash, 2, 1, 1, 64, 1, 1, 0, nullptr, args, nullptr), 0);
  std::vector<uint32_t> got(count);
  ASSERT_EQ(cudaMemcpy(got.data(), words, count * sizeof(uint32_t), cudaMemcpyDeviceToHost), cudaSuccess);
  for (uint32_t i = 0; i < count; ++i) EXPECT_EQ(got[i], job.host_word(start + i)) << "index " << start + i;
  EXPECT_EQ(cudaFree(words), cudaSuccess);
  EXPECT_EQ(driver->cuModuleUnload(module), 0);
}

}  // namespace
}  // namespace aza::test
