#include "pipeline/job_slot.h"

#include <algorithm>
#include <utility>

namespace aza {
namespace {

// A clock that went back leaves retired_at in the future: such an entry is
// fresh, never an error.
bool is_fresh(const RetiredJob& entry, SlotClock::time_point now) {
  return entry.retired_at > now || now - entry.retired_at < RETIRED_GRACE;
}

}  // namespace

JobSlot::JobSlot() : JobSlot(&SlotClock::now) {}

JobSlot::JobSlot(Now now) : now_(std::move(now)) {}

SlotSnapshot JobSlot::current() const {
  std::lock_guard lock(slot_mutex_);
  return {generation_, current_};
}

uint64_t JobSlot::publish(JobRef job) {
  JobRef replaced;  // released after the lock, not inside it
  uint64_t generation;
  {
    std::lock_guard lock(slot_mutex_);
    replaced = std::move(current_);
    retire(replaced.get(), base_job_id(job->job_id));
    generation = ++generation_;
    current_ = std::move(job);
  }
  return generation;
}

void JobSlot::clear() {
  JobRef dropped;
  {
    std::lock_guard lock(slot_mutex_);
    if (!current_) return;
    dropped = std::move(current_);
    current_.reset();
    retire(dropped.get(), std::nullopt);
    ++generation_;
  }
}

void JobSlot::retire(const Job* old, std::optional<std::string_view> new_base) {
  if (old == nullptr) return;
  const std::string_view base = base_job_id(old->job_id);
  // A variant of the same template replaces it: nothing left the slot.
  if (new_base && *new_base == base) return;
  record_retired(base);
}

void JobSlot::record_retired(std::string_view base) {
  std::lock_guard lock(recent_mutex_);
  const SlotClock::time_point now = now_();
  std::erase_if(recent_, [&](const RetiredJob& e) { return e.base_id == base || !is_fresh(e, now); });
  recent_.push_back(RetiredJob{.base_id = std::string(base), .retired_at = now, .stale = false});
  if (recent_.size() > RETIRED_MAX) {
    recent_.erase(recent_.begin(), recent_.end() - static_cast<std::ptrdiff_t>(RETIRED_MAX));
  }
}

bool JobSlot::is_job_valid(std::string_view job_id) const {
  const std::string_view base = base_job_id(job_id);
  {
    std::lock_guard lock(slot_mutex_);
    // The current template is valid even when a variant of it was called
    // stale: the pool is still handing it out.
    if (current_ && base_job_id(current_->job_id) == base) return true;
  }
  std::lock_guard lock(recent_mutex_);
  for (const RetiredJob& entry : recent_) {
    if (entry.base_id == base && !entry.stale && is_fresh(entry, now_())) return true;
  }
  return false;
}

void JobSlot::mark_stale(const Job& job) {
  const std::string_view base = base_job_id(job.job_id);
  {
    std::lock_guard lock(recent_mutex_);
    auto it = std::find_if(recent_.begin(), recent_.end(), [&](const RetiredJob& e) { return e.base_id == base; });
    if (it != recent_.end()) {
      it->stale = true;
    } else {
      // No size limit here: the next retire trims the list.
      recent_.push_back(RetiredJob{.base_id = std::string(base), .retired_at = now_(), .stale = true});
    }
  }
  JobRef dropped;
  {
    std::lock_guard lock(slot_mutex_);
    // Only the exact job: another variant of the template stays current.
    if (current_ && current_->job_id == job.job_id) {
      dropped = std::move(current_);
      current_.reset();
      ++generation_;
    }
  }
}

std::vector<RetiredJob> JobSlot::recent() const {
  std::lock_guard lock(recent_mutex_);
  return recent_;
}

bool job_valid_predicate(const JobSlot& slot, std::string_view job_id) { return slot.is_job_valid(job_id); }

bool is_same_job(std::optional<std::string_view> other, std::string_view job_id) {
  return other && base_job_id(*other) == base_job_id(job_id);
}

}  // namespace aza
