/*
 * Tests the Stats block of counters and GpuCounterArray. Stats is read as a flat run of 19 Counter
 * values: each must start at zero, and the user group, dev group and jobs must sit at offsets 0, 6
 * and 18. count() and read() are run from several threads at once to show no increment is lost.
 * GpuCounterArray is checked for independent slots, for add against store, and for a sum that
 * wraps modulo 2^64.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "common/gpu_counter_array.h"
#include "common/stats.h"

namespace aza {
namespace {

TEST(Stats, StartsAtZeroAndKeepsTheDocumentedLayout) {
  Stats stats;
  // The cast reads Stats as 19 Counter objects laid end to end.
  const auto* first = reinterpret_cast<const Counter*>(&stats);
  for (int i = 0; i < 19; ++i) EXPECT_EQ(read(first[i]), 0u) << i;
  // Field order matters to nobody at run time, but the groups must sit where
  // the reports expect them: user first, dev second, then the queue counters.
  EXPECT_EQ(static_cast<const void*>(&stats.user.accepted), static_cast<const void*>(first));
  // The user group takes six counters, so the dev group starts at index 6.
  EXPECT_EQ(static_cast<const void*>(&stats.dev.accepted), static_cast<const void*>(first + 6));
  EXPECT_EQ(static_cast<const void*>(&stats.jobs), static_cast<const void*>(first + 18));
}

TEST(Stats, ConcurrentCountsAddUp) {
  Stats stats;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&stats] {
      for (int i = 0; i < 10000; ++i) {
        count(stats.user.accepted);
        count(stats.abandoned, 3);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Four threads × 10'000 increments give 40'000. Adding 3 each time gives 120'000 abandoned, and
  // dev stays untouched.
  EXPECT_EQ(read(stats.user.accepted), 40000u);
  EXPECT_EQ(read(stats.abandoned), 120000u);
  EXPECT_EQ(read(stats.dev.accepted), 0u);
}

TEST(GpuCounterArray, SlotsAreIndependentAndSumWraps) {
  GpuCounterArray counters(3);
  ASSERT_EQ(counters.size(), 3u);
  EXPECT_EQ(counters.sum(), 0u);
  counters.add(0, UINT64_MAX);
  counters.add(2, 5);
  counters.store(1, 700);
  counters.store(1, 250);  // the busy share is overwritten, not added
  EXPECT_EQ(counters.load(0), UINT64_MAX);
  EXPECT_EQ(counters.load(1), 250u);
  EXPECT_EQ(counters.load(2), 5u);
  EXPECT_EQ(counters.sum(), 254u);  // UINT64_MAX + 255 modulo 2^64
}

TEST(GpuCounterArray, ConcurrentAddsPerSlot) {
  GpuCounterArray counters(2);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&counters, t] {
      // Threads 0 and 2 share slot 0, and threads 1 and 3 share slot 1: 2 threads × 5'000 × 2 =
      // 20'000 per slot.
      for (int i = 0; i < 5000; ++i) counters.add(static_cast<size_t>(t % 2), 2);
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counters.load(0), 20000u);
  EXPECT_EQ(counters.load(1), 20000u);
}

}  // namespace
}  // namespace aza
