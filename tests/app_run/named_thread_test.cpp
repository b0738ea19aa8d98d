#include "app/named_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/run_flags.h"

namespace aza {
namespace {

std::string current_name() {
  std::array<char, 32> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(NamedThread, CarriesItsNameCutToTheKernelLimit) {
  std::string seen_short, seen_long;
  auto a = start_named_thread("gpu2", [&] { seen_short = current_name(); });
  auto b = start_named_thread("submit1234567890123", [&] { seen_long = current_name(); });
  ASSERT_TRUE(a && b);
  a->join();
  b->join();
  EXPECT_EQ(seen_short, "gpu2");
  EXPECT_EQ(seen_long, "submit123456789");
  EXPECT_EQ(live_run_threads(), 0u);
}

TEST(NamedThread, MoveOnlyBodiesAreReleasedWithTheThread) {
  auto owned = std::make_unique<int>(5);
  std::weak_ptr<int> watch;
  auto shared = std::make_shared<int>(1);
  watch = shared;
  int seen = 0;
  auto t = start_named_thread("owner", [owned = std::move(owned), shared = std::move(shared), &seen] { seen = *owned; });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, 5);
  EXPECT_TRUE(watch.expired());
}

TEST(NamedThread, OwnedStateIsReleasedBeforeTheThreadStopsCountingAsLive) {
  // A detached thread's state must be gone once the count drops, since the
  // process may then run its exit clean-up.
  struct Witness {
    std::atomic<bool>* released;
    explicit Witness(std::atomic<bool>* flag) : released(flag) {}
    Witness(Witness&& other) noexcept : released(std::exchange(other.released, nullptr)) {}
    ~Witness() {
      if (released != nullptr) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released->store(true);
      }
    }
  };
  std::atomic<bool> released{false};
  auto t = start_named_thread("witness", [w = Witness(&released)] {});
  ASSERT_TRUE(t);
  t->detach();
  while (live_run_threads() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(released.load());
}

TEST(NamedThread, EscapedExceptionAsksForTheShutdownInsteadOfAborting) {
  ASSERT_FALSE(shutdown_requested.load());
  testing::internal::CaptureStderr();
  auto t = start_named_thread("getwork", [] { throw std::runtime_error("out of handles"); });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[getwork] thread stopped on error: out of handles\n");
  EXPECT_TRUE(shutdown_requested.load());
  EXPECT_EQ(live_run_threads(), 0u);
}

}  // namespace
}  // namespace aza
