#include "pipeline/share_queue.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include "case_name.h"
#include "common/stats.h"
#include "pop_wait_probe.h"

namespace aza {
namespace {

using Clock = std::chrono::steady_clock;
using test::PopWaitProbe;

JobRef make_job(std::string id) {
  auto job = std::make_shared<Job>();
  job->job_id = std::move(id);
  return job;
}

// A candidate whose hash starts with `rank` (lower is better) and whose nonce
// is `nonce_byte` everywhere.
ShareCandidate candidate(JobRef job, uint8_t rank, uint8_t nonce_byte, bool is_block = false) {
  ShareCandidate c;
  c.found_at = std::chrono::steady_clock::now();
  c.job = std::move(job);
  c.hash.fill(0);
  c.hash[0] = rank;
  c.nonce.fill(nonce_byte);
  c.gpu = nonce_byte;
  c.is_block = is_block;
  return c;
}

const JobIdPredicate ALWAYS = [](std::string_view) { return true; };
const JobIdPredicate NEVER = [](std::string_view) { return false; };

class ShareQueueTest : public ::testing::Test {
 protected:
  std::shared_ptr<Stats> stats = std::make_shared<Stats>();
  JobSlot slot;
  JobRef job = make_job("A#1");

  void SetUp() override { slot.publish(job); }

  std::vector<int> drain(ShareQueue& q) {
    std::vector<int> gpus;
    q.close();
    while (auto c = q.pop(slot)) gpus.push_back(c->gpu);
    return gpus;
  }
};

TEST_F(ShareQueueTest, CapacityZeroCountsAsOne) {
  EXPECT_EQ(ShareQueue(stats, 0).capacity(), 1u);
  EXPECT_EQ(ShareQueue(stats, 7).capacity(), 7u);
}

TEST_F(ShareQueueTest, PopsBlocksFirstThenLowestHashNewestFirstOnTies) {
  ShareQueue q(stats, 16);
  q.push(candidate(job, 5, 1), ALWAYS);
  q.push(candidate(job, 9, 2, true), ALWAYS);
  q.push(candidate(job, 3, 3), ALWAYS);
  q.push(candidate(job, 5, 4), ALWAYS);  // ties with 1: pushed later, popped first
  q.push(candidate(job, 1, 5, true), ALWAYS);
  q.push(candidate(job, 200, 6), ALWAYS);
  EXPECT_EQ(q.length(), 6u);
  EXPECT_EQ(drain(q), (std::vector<int>{5, 2, 3, 4, 1, 6}));
}

TEST_F(ShareQueueTest, RefusesTheSameNonceForAnyVariantOfTheTemplate) {
  ShareQueue q(stats, 16);
  q.push(candidate(make_job("A#1"), 1, 9), ALWAYS);
  q.push(candidate(make_job("A#2"), 2, 9), ALWAYS);
  q.push(candidate(make_job("A#2"), 2, 9, true), ALWAYS);  // blocks are filtered too
  q.push(candidate(make_job("B"), 3, 9), ALWAYS);          // another template: new key
  EXPECT_EQ(q.length(), 2u);
  EXPECT_EQ(read(stats->dedup_hits), 2u);
  EXPECT_EQ(read(stats->abandoned), 0u);
}

TEST_F(ShareQueueTest, ForgetsTheOldestKeyAfterSeenCapacity) {
  ShareQueue q(stats, 1);
  const auto nth = [&](size_t i) {
    ShareCandidate c = candidate(job, 1, 0);
    c.nonce[0] = static_cast<uint8_t>(i);
    c.nonce[1] = static_cast<uint8_t>(i >> 8);
    c.nonce[2] = static_cast<uint8_t>(i >> 16);
    return c;
  };
  for (size_t i = 0; i < SEEN_CAPACITY; ++i) q.push(nth(i), ALWAYS);
  q.push(nth(0), ALWAYS);  // still remembered, although long shed
  EXPECT_EQ(read(stats->dedup_hits), 1u);
  q.push(nth(SEEN_CAPACITY), ALWAYS);  // the 4097th key pushes out the first
  q.push(nth(0), ALWAYS);
  EXPECT_EQ(read(stats->dedup_hits), 1u);
  // Queuing 0 again was a new key, which in turn pushed out key 1.
  q.push(nth(2), ALWAYS);
  EXPECT_EQ(read(stats->dedup_hits), 2u);
  q.push(nth(1), ALWAYS);
  EXPECT_EQ(read(stats->dedup_hits), 2u);
}

TEST_F(ShareQueueTest, ShedsTheWeakestNonBlockCandidate) {
  ShareQueue q(stats, 2);
  q.push(candidate(job, 5, 1), ALWAYS);
  q.push(candidate(job, 6, 2), ALWAYS);
  q.push(candidate(job, 4, 3), ALWAYS);  // sheds 2
  q.push(candidate(job, 9, 4), ALWAYS);  // sheds itself
  EXPECT_EQ(read(stats->abandoned), 2u);
  EXPECT_EQ(read(stats->queue_full), 2u);
  q.push(candidate(job, 9, 4), ALWAYS);  // shed, but remembered
  EXPECT_EQ(read(stats->dedup_hits), 1u);
  EXPECT_EQ(drain(q), (std::vector<int>{3, 1}));
}

TEST_F(ShareQueueTest, NeverShedsABlockCandidate) {
  ShareQueue q(stats, 1);
  q.push(candidate(job, 1, 1, true), ALWAYS);
  q.push(candidate(job, 0, 2), ALWAYS);  // the new non-block one goes
  EXPECT_EQ(read(stats->abandoned), 1u);
  EXPECT_EQ(read(stats->queue_full), 1u);
  EXPECT_EQ(q.length(), 1u);

  ShareQueue r(stats, 1);
  r.push(candidate(job, 1, 3), ALWAYS);
  r.push(candidate(job, 9, 4, true), ALWAYS);  // sheds the old non-block one
  r.push(candidate(job, 8, 5, true), ALWAYS);  // above capacity: blocks stay
  EXPECT_EQ(r.length(), 2u);
  EXPECT_EQ(read(stats->queue_full), 2u);
  EXPECT_EQ(drain(r), (std::vector<int>{5, 4}));
}

TEST_F(ShareQueueTest, BlocksObeyAHardBoundAndTheWeakestGoes) {
  // Every candidate a block (a pool whose block target is its share target):
  // the queue stops at its hard limit, shedding the weakest blocks.
  ShareQueue q(stats, 1);
  const size_t pushed = q.hard_limit() + 30;
  for (size_t i = 0; i < pushed; ++i) {
    q.push(candidate(job, static_cast<uint8_t>(pushed - i), static_cast<uint8_t>(i), true), ALWAYS);
  }
  EXPECT_EQ(q.length(), q.hard_limit());
  EXPECT_EQ(read(stats->abandoned), 30u);
  EXPECT_EQ(read(stats->queue_full), 30u);
  // The best (the last pushed, lowest ranks) are kept.
  const auto left = drain(q);
  ASSERT_EQ(left.size(), q.hard_limit());
  EXPECT_EQ(left.front(), static_cast<int>(pushed - 1));
  EXPECT_EQ(left.back(), 30);
}

TEST_F(ShareQueueTest, WhatIsLeftAtTheEndIsCountedAbandoned) {
  ShareQueue q(stats, 16);
  q.push(candidate(job, 1, 1), ALWAYS);
  q.push(candidate(job, 2, 2, true), ALWAYS);
  q.close();
  EXPECT_EQ(q.abandon_remaining(), 2u);
  EXPECT_EQ(read(stats->abandoned), 2u);
  EXPECT_EQ(q.length(), 0u);
  EXPECT_EQ(q.abandon_remaining(), 0u);
  EXPECT_EQ(read(stats->abandoned), 2u);
}

TEST_F(ShareQueueTest, InvalidJobsAreDroppedUnlessTheyAreBlocks) {
  ShareQueue q(stats, 16);
  JobRef old = make_job("gone");
  q.push(candidate(old, 1, 1), NEVER);  // refused by push
  EXPECT_EQ(read(stats->abandoned), 1u);
  q.push(candidate(old, 1, 2, true), NEVER);  // a block is kept
  q.push(candidate(old, 2, 3), ALWAYS);       // valid when pushed...
  q.push(candidate(job, 3, 4), ALWAYS);
  EXPECT_EQ(q.length(), 3u);
  // ...but "gone" is not valid in the slot: the pop drops it first.
  auto first = q.pop(slot);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->gpu, 2);
  EXPECT_EQ(read(stats->abandoned), 2u);
  auto second = q.pop(slot);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->gpu, 4);
}

TEST_F(ShareQueueTest, PurgeKeepsBlocksAndTheSeenMemory) {
  ShareQueue q(stats, 16);
  q.push(candidate(make_job("X#1"), 1, 1), ALWAYS);
  q.push(candidate(make_job("Y"), 2, 2), ALWAYS);
  q.push(candidate(make_job("Z"), 3, 3, true), ALWAYS);
  EXPECT_EQ(q.purge([](std::string_view id) { return is_same_job("X#9", id); }), 1u);
  EXPECT_EQ(q.length(), 2u);
  EXPECT_EQ(q.purge([](std::string_view id) { return is_same_job(std::nullopt, id); }), 1u);
  EXPECT_EQ(q.purge(NEVER), 0u);
  EXPECT_EQ(read(stats->abandoned), 2u);
  q.push(candidate(make_job("Y"), 2, 2), ALWAYS);
  EXPECT_EQ(read(stats->dedup_hits), 1u);
  EXPECT_EQ(q.length(), 1u);
}

TEST_F(ShareQueueTest, AfterCloseDropsPushesAndPopsWithoutWaiting) {
  PopWaitProbe waits;
  ShareQueue q(stats, 16, waits.ends_at_once());
  q.push(candidate(job, 1, 1), ALWAYS);
  q.close();
  q.push(candidate(job, 1, 2), ALWAYS);
  q.push(candidate(job, 1, 3, true), ALWAYS);
  EXPECT_EQ(read(stats->abandoned), 2u);
  EXPECT_TRUE(q.pop(slot));
  EXPECT_FALSE(q.pop(slot));
  EXPECT_EQ(waits.begun(), 0) << "a closed queue's pop must not wait";
}

TEST_F(ShareQueueTest, EmptyPopGivesUpAtOneDeadlinePopWaitAway) {
  PopWaitProbe waits;
  ShareQueue q(stats, 16, waits.ends_at_once(/*early_wakes=*/1));
  const auto before = Clock::now();
  EXPECT_FALSE(q.pop(slot));
  const auto after = Clock::now();
  ASSERT_EQ(waits.begun(), 2) << "an early wake-up waits again";
  EXPECT_GE(waits.deadlines()[0], before + POP_WAIT);
  EXPECT_LE(waits.deadlines()[0], after + POP_WAIT);
  EXPECT_EQ(waits.deadlines()[1], waits.deadlines()[0]) << "one deadline for the whole pop";
}

// `wake` is what ends the waiting pop: a push or a close reaches it while it
// waits, since the probe says so only once the pop holds the queue's lock.
struct WakeCase {
  const char* name;
  std::function<void(ShareQueue&, const JobRef&)> wake;
  std::optional<int> popped_gpu;
};

void PrintTo(const WakeCase& c, std::ostream* os) { *os << c.name; }

class ShareQueueWakes : public ShareQueueTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(ShareQueueWakes, AWaitingPop) {
  PopWaitProbe waits;
  ShareQueue q(stats, 16, waits.until_woken());
  std::thread waker([&] {
    if (waits.wait_begun()) GetParam().wake(q, job);
  });
  const auto popped = q.pop(slot);
  waker.join();
  ASSERT_GE(waits.begun(), 1) << "the pop never waited";
  EXPECT_EQ(waits.timeouts(), 0) << "the pop's wait ran out instead of being woken";
  EXPECT_EQ(popped ? std::optional<int>(popped->gpu) : std::nullopt, GetParam().popped_gpu);
}

INSTANTIATE_TEST_SUITE_P(
    Events, ShareQueueWakes,
    ::testing::Values(WakeCase{"push", [](ShareQueue& q, const JobRef& j) { q.push(candidate(j, 1, 7), ALWAYS); }, 7},
                      WakeCase{"close", [](ShareQueue& q, const JobRef&) { q.close(); }, std::nullopt}),
    test::ByName());

}  // namespace
}  // namespace aza
