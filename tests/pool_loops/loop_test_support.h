// Shared pieces of the getwork and submit tests: a clock that only moves when
// told, a log collector, and a test pool served over loopback HTTP.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "eventually.h"
#include "pool/rpc_client.h"
#include "testpool/pool_server.h"
#include "testpool/test_pool.h"

namespace aza::loops_test {

// The user identity both the rig's user client and the pool's account lookups use, so counters
// read back under this address and worker match what was submitted.
inline const std::string USER_ADDRESS = "qzUserAddress";
inline const std::string USER_WORKER = "rig1";
inline const std::string DEV_ADDRESS = "qzDevAddress";

// Monotonic time that moves only by `advance` (the loops' sleep hooks call it).
class FakeClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  // Base plus the accumulated offset, so two reads with no advance between them return the same
  // time point.
  [[nodiscard]] TimePoint now() const { return base_ + std::chrono::nanoseconds(offset_ns_.load()); }
  void advance(std::chrono::nanoseconds d) { offset_ns_.fetch_add(d.count()); }
  [[nodiscard]] std::chrono::nanoseconds elapsed() const { return std::chrono::nanoseconds(offset_ns_.load()); }
  [[nodiscard]] TimePoint base() const { return base_; }

 private:
  // Captured once per clock at construction; every reported time is relative to it.
  const TimePoint base_ = std::chrono::steady_clock::now();
  // Atomic so worker threads reading now() and a test thread calling advance() need no lock.
  std::atomic<int64_t> offset_ns_{0};
};

// Collects log lines from any thread under one mutex; lines() hands back a copy, never a live
// reference.
class LogCapture {
 public:
  void add(std::string_view line) {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  [[nodiscard]] std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  [[nodiscard]] size_t count_containing(std::string_view part) const {
    std::lock_guard lock(mutex_);
    size_t n = 0;
    // Counts lines, not occurrences: a line holding the part twice adds one.
    for (const auto& line : lines_) n += line.find(part) != std::string::npos ? 1 : 0;
    return n;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A test pool on an ephemeral loopback port.
class ServedPool {
 public:
  // Port 0 lets the OS pick a free port, and url() reports the one actually bound. Failures are
  // recorded with EXPECT, so construction goes on after them.
  explicit ServedPool(testpool::TestPoolConfig config = {}) {
    auto made = testpool::TestPool::create(std::move(config));
    EXPECT_TRUE(made.ok());
    pool_ = std::move(*made);
    server_ = std::make_unique<testpool::PoolServer>(*pool_);
    auto port = server_->start("127.0.0.1", 0);
    EXPECT_TRUE(port.ok());
  }
  ~ServedPool() { server_->stop(); }

  testpool::TestPool& pool() { return *pool_; }
  [[nodiscard]] std::string url() const { return server_->url(); }
  void stop() { server_->stop(); }

  // Builds a fresh pair on each call: the first client for the user address and worker, the second
  // for the developer address with worker "dev" and its last flag set, both on this pool's URL
  // with the same timeout.
  ClientPair clients(std::chrono::milliseconds timeout = std::chrono::milliseconds(5'000)) const {
    return ClientPair{std::make_shared<PoolClient>(url(), USER_ADDRESS, USER_WORKER, timeout, false),
                      std::make_shared<PoolClient>(url(), DEV_ADDRESS, "dev", timeout, true)};
  }

 private:
  std::unique_ptr<testpool::TestPool> pool_;
  std::unique_ptr<testpool::PoolServer> server_;
};

using test::eventually;

}  // namespace aza::loops_test
