// Stands in for the GPU worker's sleep. It counts the pauses the worker
// begins, by length, so a test can wait for the worker to reach a pause
// instead of guessing how long that takes, and it can hold the worker inside
// every pause of one length until the test lets it go. Pauses that are not
// held last at most a millisecond: long enough not to spin, short enough
// that a waiting worker answers at once.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace aza::test {

class PauseProbe {
 public:
  using Duration = std::chrono::nanoseconds;

  // The function to hand to the worker.
  std::function<void(Duration)> sleep() {
    return [this](Duration d) { pause(d); };
  }

  // Pauses of length `d` begun so far.
  size_t begun(Duration d) const {
    std::lock_guard lock(mutex_);
    const auto it = begun_.find(d);
    return it == begun_.end() ? 0 : it->second;
  }

  // Waits until `n` pauses of length `d` have begun in all; false if that
  // takes a minute, i.e. the worker never gets there.
  [[nodiscard]] bool wait_for(Duration d, size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return begun_[d] >= n; });
  }

  // From now on, pauses of length `d` last until `release`.
  void hold(Duration d) {
    std::lock_guard lock(mutex_);
    held_ = d;
  }

  void release() {
    {
      std::lock_guard lock(mutex_);
      held_.reset();
    }
    changed_.notify_all();
  }

 private:
  void pause(Duration d) {
    std::unique_lock lock(mutex_);
    ++begun_[d];
    changed_.notify_all();
    if (held_ == d) {
      changed_.wait(lock, [&] { return held_ != d; });
      return;
    }
    lock.unlock();
    std::this_thread::sleep_for(std::min<Duration>(d, std::chrono::milliseconds(1)));
  }

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Duration, size_t> begun_;
  std::optional<Duration> held_;
};

}  // namespace aza::test
