// Stands in for the share queue's pop wait (see PopWait), so that a test
// knows whether a pop waited and how its wait ended instead of guessing from
// the time it took. It keeps the deadline of every wait begun and counts the
// waits that ran out; it runs under the queue's lock on the popping thread,
// which reads what it kept once its pop has returned. Another thread may ask
// whether a wait has begun: once it has, the pop holds the queue's lock until
// the wait releases it, so a push or a close made then reaches the waiting
// pop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <vector>

#include "pipeline/share_queue.h"

namespace aza::test {

class PopWaitProbe {
 public:
  using Clock = std::chrono::steady_clock;

  // Ends every wait at once as if its deadline had passed, except the first
  // `early_wakes`, which end at once as if woken.
  PopWait ends_at_once(int early_wakes = 0) {
    return [this, early_wakes](std::condition_variable&, std::unique_lock<std::mutex>&, Clock::time_point deadline) {
      begin(deadline);
      if (begun() <= early_wakes) return std::cv_status::no_timeout;
      ++timeouts_;
      return std::cv_status::timeout;
    };
  }

  // Waits for the queue to wake it, whatever the deadline; a wait that takes
  // LIMIT (nothing woke it) counts as run out.
  PopWait until_woken() {
    return [this](std::condition_variable& wake, std::unique_lock<std::mutex>& lock, Clock::time_point deadline) {
      begin(deadline);
      const std::cv_status ended = wake.wait_for(lock, LIMIT);
      if (ended == std::cv_status::timeout) ++timeouts_;
      return ended;
    };
  }

  // From another thread: whether a pop began to wait within LIMIT.
  [[nodiscard]] bool wait_begun() const { return first_.wait_for(LIMIT) == std::future_status::ready; }

  [[nodiscard]] int begun() const { return static_cast<int>(deadlines_.size()); }
  [[nodiscard]] int timeouts() const { return timeouts_; }
  [[nodiscard]] const std::vector<Clock::time_point>& deadlines() const { return deadlines_; }

 private:
  static constexpr std::chrono::seconds LIMIT{10};

  void begin(Clock::time_point deadline) {
    deadlines_.push_back(deadline);
    if (deadlines_.size() == 1) began_.set_value();
  }

  std::promise<void> began_;
  std::shared_future<void> first_ = began_.get_future().share();
  std::vector<Clock::time_point> deadlines_;
  int timeouts_ = 0;
};

}  // namespace aza::test
