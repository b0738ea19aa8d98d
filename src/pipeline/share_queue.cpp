#include "pipeline/share_queue.h"

#include <algorithm>

#include "common/stats.h"

namespace aza {

size_t DedupKeyHash::operator()(const DedupKey& key) const noexcept {
  // The nonce is mostly random bytes; folding a few of its words with the
  // base id's hash spreads keys well enough for a set of 4096.
  size_t h = std::hash<std::string>{}(key.base_id);
  for (size_t i = 0; i < key.nonce.size(); i += 8) {
    uint64_t word = 0;
    std::memcpy(&word, key.nonce.data() + i, 8);
    h ^= word + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
  }
  return h;
}

ShareQueue::ShareQueue(std::shared_ptr<Stats> stats, size_t capacity, PopWait wait)
    : stats_(std::move(stats)), capacity_(std::max<size_t>(1, capacity)), wait_(std::move(wait)) {}

void ShareQueue::push(ShareCandidate candidate, const JobIdPredicate& job_valid) {
  // Asked before the queue lock: the predicate takes the job slot's locks.
  if (!candidate.is_block && !job_valid(candidate.job->job_id)) {
    count(stats_->abandoned);
    return;
  }
  DedupKey key{std::string(base_job_id(candidate.job->job_id)), candidate.nonce};
  size_t shed = 0;
  {
    std::unique_lock lock(mutex_);
    if (closed_) {
      lock.unlock();
      count(stats_->abandoned);
      return;
    }
    if (seen_.contains(key)) {
      lock.unlock();
      count(stats_->dedup_hits);
      return;
    }
    seen_order_.push_back(key);
    seen_.insert(std::move(key));
    while (seen_order_.size() > SEEN_CAPACITY) {
      seen_.erase(seen_order_.front());
      seen_order_.pop_front();
    }
    // After every better candidate, before equal ones: the newer of two
    // equal candidates is submitted first.
    const auto at = std::lower_bound(items_.begin(), items_.end(), candidate, share_before);
    items_.insert(at, std::move(candidate));
    // Blocks come first, so the weakest non-block candidate is the last one.
    while (items_.size() > capacity_ && !items_.back().is_block) {
      items_.pop_back();
      ++shed;
    }
    while (items_.size() > hard_limit()) {
      items_.pop_back();
      ++shed;
    }
  }
  if (shed > 0) {
    count(stats_->abandoned, shed);
    count(stats_->queue_full, shed);
  }
  // Also when the new candidate was itself shed: a waiting submitter has
  // work either way.
  wake_.notify_one();
}

size_t ShareQueue::drop_invalid_locked(const JobIdPredicate& keep) {
  const size_t before = items_.size();
  std::erase_if(items_, [&](const ShareCandidate& c) { return !c.is_block && !keep(c.job->job_id); });
  return before - items_.size();
}

size_t ShareQueue::purge(const JobIdPredicate& keep) {
  size_t removed;
  {
    std::lock_guard lock(mutex_);
    removed = drop_invalid_locked(keep);
  }
  if (removed > 0) count(stats_->abandoned, removed);
  return removed;
}

std::optional<ShareCandidate> ShareQueue::pop(const JobSlot& slot) {
  const JobIdPredicate valid = [&slot](std::string_view id) { return slot.is_job_valid(id); };
  std::unique_lock lock(mutex_);
  // One deadline for the whole pop rather than a fresh one per wake-up: a
  // submit thread woken by pushes that other submitters win would otherwise
  // wait on and on, and it must see the stop flag within POP_WAIT when idle.
  const auto deadline = std::chrono::steady_clock::now() + POP_WAIT;
  for (;;) {
    if (const size_t removed = drop_invalid_locked(valid); removed > 0) count(stats_->abandoned, removed);
    if (!items_.empty()) {
      ShareCandidate best = std::move(items_.front());
      items_.pop_front();
      return best;
    }
    if (closed_) return std::nullopt;
    const std::cv_status woke = wait_ ? wait_(wake_, lock, deadline) : wake_.wait_until(lock, deadline);
    if (woke == std::cv_status::timeout) return std::nullopt;
  }
}

void ShareQueue::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

size_t ShareQueue::abandon_remaining() {
  size_t left;
  {
    std::lock_guard lock(mutex_);
    left = items_.size();
    items_.clear();
  }
  if (left > 0) count(stats_->abandoned, left);
  return left;
}

size_t ShareQueue::length() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

}  // namespace aza
