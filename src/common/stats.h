// Run counters shared by every thread of a mining run.
//
// Plain atomics, never reset and never subtracted: they feed the statistics
// and summary lines only, so relaxed increments are enough and no lock is
// ever taken to count something.
#pragma once

#include <atomic>
#include <cstdint>

namespace aza {

using Counter = std::atomic<uint64_t>;

inline void count(Counter& counter, uint64_t amount = 1) { counter.fetch_add(amount, std::memory_order_relaxed); }

inline uint64_t read(const Counter& counter) { return counter.load(std::memory_order_relaxed); }

// The share answers of one pool session (user or developer fee).
struct SessionCounters {
  Counter accepted{0};  // includes block finds and late acceptances
  Counter blocks{0};
  Counter late{0};
  Counter rejected{0};  // includes shares given up after the network retries
  Counter stale{0};
  Counter duplicates{0};
};

struct Stats {
  SessionCounters user;
  SessionCounters dev;  // counted for completeness, never printed
  Counter dedup_hits{0};
  Counter net_errors{0};
  Counter abandoned{0};
  Counter queue_full{0};  // the capacity evictions among `abandoned`
  Counter gpu_host_mismatch{0};
  Counter templates{0};
  Counter jobs{0};
};

static_assert(Counter::is_always_lock_free);
static_assert(sizeof(Stats) == 19 * sizeof(Counter));

}  // namespace aza
