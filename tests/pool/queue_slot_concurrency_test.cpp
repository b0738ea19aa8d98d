// The share queue and the job slot under every thread that uses them at
// once: GPU workers pushing, the getwork thread publishing, clearing and
// purging, submitters popping and marking stale, the stats loop reading.
// Meant to run under ThreadSanitizer too; the counts prove that every
// candidate left the queue exactly once.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "common/stats.h"
#include "pipeline/share_queue.h"

namespace aza {
namespace {

using namespace std::chrono_literals;

TEST(QueueAndSlotTogether, EveryCandidateIsAccountedForExactlyOnce) {
  constexpr int PUSHERS = 4, POPPERS = 3, PUSHES_EACH = 1000;
  // The dedup memory holds the last SEEN_CAPACITY keys; a run that pushed
  // more could see a repeat come in again after its first push was
  // forgotten, and whether it does would depend on the scheduler.
  static_assert(PUSHERS * PUSHES_EACH <= SEEN_CAPACITY);
  constexpr uint64_t BLOCK_REPEATS = PUSHERS * ((PUSHES_EACH - 7) / 64 + 1);
  auto stats = std::make_shared<Stats>();
  JobSlot slot;
  ShareQueue queue(stats, 64);

  std::vector<JobRef> jobs;
  for (int i = 0; i < 12; ++i) {
    auto job = std::make_shared<Job>();
    job->job_id = fmt::format("t{}#{}", i / 2, i % 2);  // two variants per template
    jobs.push_back(job);
  }
  slot.publish(jobs[0]);

  std::atomic<bool> pushing_done{false};
  std::atomic<uint64_t> pushed{0};
  std::mutex popped_mutex;
  std::multiset<std::pair<std::string, uint64_t>> popped;  // (base id, serial)

  std::vector<std::thread> threads;
  for (int p = 0; p < PUSHERS; ++p) {
    threads.emplace_back([&, p] {
      std::mt19937 rng(static_cast<unsigned>(p));
      ShareCandidate previous;
      for (int i = 0; i < PUSHES_EACH; ++i) {
        ShareCandidate c;
        if (i % 8 == 7) {
          // One push in eight repeats the one before it, job and nonce, to
          // feed the dedup filter.
          c = previous;
        } else {
          c.job = jobs[rng() % jobs.size()];
          const uint64_t serial = static_cast<uint64_t>(p) << 32 | i;
          std::memcpy(c.nonce.data(), &serial, sizeof serial);
          c.hash[0] = static_cast<uint8_t>(rng());
          // The push before every eighth repeat is a block: blocks skip the
          // job check, so it is always remembered and its repeat is always
          // a dedup hit. Other repeats hit only when the job check let their
          // first push through.
          c.is_block = i % 64 == 6 || rng() % 50 == 0;
          c.gpu = p;
        }
        previous = c;
        queue.push(std::move(c), [&](std::string_view id) { return job_valid_predicate(slot, id); });
        pushed.fetch_add(1);
      }
    });
  }
  // getwork: publish, clear, purge with both predicates.
  threads.emplace_back([&] {
    std::mt19937 rng(99);
    while (!pushing_done.load()) {
      const auto roll = rng() % 10;
      if (roll < 7) {
        slot.publish(jobs[rng() % jobs.size()]);
        queue.purge([&](std::string_view id) { return job_valid_predicate(slot, id); });
      } else if (roll < 9) {
        slot.clear();
        queue.purge([&](std::string_view id) { return job_valid_predicate(slot, id); });
      } else {
        queue.purge([](std::string_view id) { return is_same_job(std::nullopt, id); });
      }
      std::this_thread::sleep_for(100us);
    }
  });
  for (int s = 0; s < POPPERS; ++s) {
    threads.emplace_back([&, s] {
      std::mt19937 rng(1000 + static_cast<unsigned>(s));
      for (;;) {
        auto c = queue.pop(slot);
        if (!c) {
          if (pushing_done.load() && queue.length() == 0) return;
          continue;
        }
        if (rng() % 20 == 0) slot.mark_stale(*c->job);
        uint64_t serial;
        std::memcpy(&serial, c->nonce.data(), sizeof serial);
        std::lock_guard lock(popped_mutex);
        popped.emplace(std::string(base_job_id(c->job->job_id)), serial);
      }
    });
  }
  // The stats loop.
  threads.emplace_back([&] {
    while (!pushing_done.load()) {
      (void)queue.length();
      (void)slot.current();
      std::this_thread::sleep_for(1ms);
    }
  });

  for (int p = 0; p < PUSHERS; ++p) threads[p].join();
  pushing_done.store(true);
  for (size_t t = PUSHERS; t < threads.size(); ++t) threads[t].join();
  queue.close();
  uint64_t left = 0;
  while (queue.pop(slot)) ++left;  // whatever the last purge left behind

  const uint64_t total = static_cast<uint64_t>(PUSHERS) * PUSHES_EACH;
  ASSERT_EQ(pushed.load(), total);
  EXPECT_EQ(popped.size() + left + read(stats->abandoned) + read(stats->dedup_hits), total);
  EXPECT_LE(read(stats->queue_full), read(stats->abandoned));
  EXPECT_GE(read(stats->dedup_hits), BLOCK_REPEATS);
  EXPECT_GT(popped.size(), 0u);
  // No (template, nonce) was submitted twice.
  for (const auto& key : popped) EXPECT_EQ(popped.count(key), 1u) << key.first << " " << key.second;
}

}  // namespace
}  // namespace aza
