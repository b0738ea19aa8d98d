// The bounded, de-duplicating, ordered queue from GPU workers to submitters.
//
// Candidates wait in order of worth so the best is always submitted first.
// Beyond its capacity the queue sheds its weakest candidates but never a
// block candidate: losing a block to a full queue would cost far more than
// any number of shares. A nonce already accepted for a template is refused
// for the next SEEN_CAPACITY accepted keys.
//
// Every candidate given to `push` leaves in exactly one way: queued (then
// popped, purged or shed) or dropped and counted by one filter. Removals are
// counted in `abandoned` (shedding also in `queue_full`), duplicates in
// `dedup_hits`.
//
// Lock order: the queue lock comes before the job slot's locks; `push` runs
// its validity predicate before taking the queue lock so GPU workers do not
// hold the queue while they consult the slot.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "pipeline/job_slot.h"
#include "pipeline/share_candidate.h"

namespace aza {

struct Stats;

inline constexpr size_t SEEN_CAPACITY = 4096;
inline constexpr std::chrono::milliseconds POP_WAIT{200};
// Block candidates may fill the queue beyond its capacity, since no share is
// worth a block, but by no more than this: a pool whose block target is as
// easy as its share target makes every candidate a block, and the queue must
// stay bounded then too. Beyond it the weakest block is shed.
inline constexpr size_t BLOCK_HEADROOM = 64;

using JobIdPredicate = std::function<bool(std::string_view job_id)>;

// How an empty `pop` waits for a push or a close: on `wake`, holding `lock`,
// until `deadline`. Empty means the condition wait itself. Tests pass their
// own to learn that a pop is waiting, or to end its wait without the clock.
using PopWait = std::function<std::cv_status(std::condition_variable& wake, std::unique_lock<std::mutex>& lock,
                                             std::chrono::steady_clock::time_point deadline)>;

// Identity of a candidate for the duplicate filter.
struct DedupKey {
  std::string base_id;
  std::array<uint8_t, 64> nonce{};
  bool operator==(const DedupKey&) const = default;
};

struct DedupKeyHash {
  size_t operator()(const DedupKey& key) const noexcept;
};

class ShareQueue {
 public:
  // `capacity` 0 counts as 1.
  ShareQueue(std::shared_ptr<Stats> stats, size_t capacity, PopWait wait = {});
  ShareQueue(const ShareQueue&) = delete;
  ShareQueue& operator=(const ShareQueue&) = delete;

  // `job_valid` is `job_valid_predicate` of the shared slot; it is asked only
  // for non-block candidates, outside the queue lock.
  void push(ShareCandidate candidate, const JobIdPredicate& job_valid);

  // Drops every non-block candidate whose job id fails `keep`; returns how
  // many. The duplicate memory is not touched.
  size_t purge(const JobIdPredicate& keep);

  // The best candidate, after dropping queued non-block candidates whose job
  // the slot no longer accepts; waits up to POP_WAIT for one while open.
  std::optional<ShareCandidate> pop(const JobSlot& slot);

  // Once closed, pushes are dropped and pops never wait; queued candidates
  // can still be popped.
  void close();

  // Drops what is still queued once nobody will pop it any more, counted in
  // `abandoned` like every other candidate that leaves unsubmitted; returns
  // how many.
  size_t abandon_remaining();

  [[nodiscard]] size_t length() const;
  [[nodiscard]] size_t capacity() const { return capacity_; }
  // The most candidates the queue ever holds, blocks included.
  [[nodiscard]] size_t hard_limit() const { return capacity_ + BLOCK_HEADROOM; }

 private:
  size_t drop_invalid_locked(const JobIdPredicate& keep);

  std::shared_ptr<Stats> stats_;
  const size_t capacity_;
  const PopWait wait_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<ShareCandidate> items_;
  std::deque<DedupKey> seen_order_;
  std::unordered_set<DedupKey, DedupKeyHash> seen_;
  bool closed_ = false;
};

}  // namespace aza
