// Waits for an event that a test cannot be told of directly, by asking again
// until it has happened: the test goes on as soon as it has, and fails only
// when it never comes.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace aza::test {

// Polls `done` (real time) for up to `limit`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(10'000)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace aza::test
