// The current job, shared by the getwork thread with everybody else.
//
// GPU workers poll `current()` once per batch and compare the generation with
// the last one they saw: it changes exactly when the current job changes
// (publish, clear of a held job, stale mark of the current job).
//
// Besides the current job the slot remembers, for RETIRED_GRACE, the
// templates it replaced, so that a share found a moment before a job change
// is still worth submitting, unless the pool has already called that
// template stale.
//
// Two locks: the slot lock over (generation, current) and the recent lock
// over the retired list. System-wide order: share-queue lock, slot lock,
// recent lock; nothing here ever takes the queue lock, and `is_job_valid`
// and `mark_stale` never hold both of the slot's locks at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pool/job.h"

namespace aza {

using SlotClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds RETIRED_GRACE{20};
inline constexpr size_t RETIRED_MAX = 8;

struct RetiredJob {
  std::string base_id;
  SlotClock::time_point retired_at;
  bool stale = false;  // set by mark_stale only; a stale entry validates nothing
};

struct SlotSnapshot {
  uint64_t generation = 0;
  JobRef job;  // none when the slot is empty
};

class JobSlot {
 public:
  // The clock is injectable so that tests can age entries without sleeping.
  using Now = std::function<SlotClock::time_point()>;

  JobSlot();
  explicit JobSlot(Now now);
  JobSlot(const JobSlot&) = delete;
  JobSlot& operator=(const JobSlot&) = delete;

  // Generation and a new reference to the current job, taken together.
  [[nodiscard]] SlotSnapshot current() const;

  // Makes `job` current: retires the job it replaces (keyed by the new job's
  // base id, so a variant of the same template records nothing), bumps the
  // generation and stores the job, all under the slot lock. Returns the new
  // generation. The caller purges the share queue afterwards, outside.
  uint64_t publish(JobRef job);

  // Drops the current job, retiring it; nothing at all when the slot is empty.
  void clear();

  // Records that `old` left the slot, unless it is replaced by a variant of
  // its own template (`new_base` equal to its base id). Prunes entries of the
  // same base and entries at least RETIRED_GRACE old, then keeps the
  // RETIRED_MAX newest. Takes the recent lock only.
  void retire(const Job* old, std::optional<std::string_view> new_base);

  // The current job's template, or a retired template that is neither stale
  // nor too old.
  [[nodiscard]] bool is_job_valid(std::string_view job_id) const;

  // The pool called a share of `job` stale: mark its template in the recent
  // list (or add a stale entry) and, when this exact job id is current, empty
  // the slot so the GPUs pause until the next job.
  void mark_stale(const Job& job);

  // For tests and the stats line.
  [[nodiscard]] std::vector<RetiredJob> recent() const;

 private:
  void record_retired(std::string_view base);

  Now now_;
  mutable std::mutex slot_mutex_;  // guards generation_, current_
  uint64_t generation_ = 0;
  JobRef current_;
  mutable std::mutex recent_mutex_;  // guards recent_
  std::vector<RetiredJob> recent_;
};

// The predicate form of `is_job_valid` that the share queue is given.
bool job_valid_predicate(const JobSlot& slot, std::string_view job_id);

// Same template as `job_id`; false for every id when `other` is none, which
// makes a purge drop every non-block candidate.
bool is_same_job(std::optional<std::string_view> other, std::string_view job_id);

}  // namespace aza
