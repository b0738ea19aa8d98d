/*
 * Tests start_named_thread together with the live-thread count kept in run_flags. Each test starts
 * threads, joins or detaches them, then checks what the body saw, what it owned and what
 * live_run_threads() reports. The returned handle is checked before use. Order matters in one
 * test: a detached thread's captured state must be destroyed while the thread still counts as
 * live. Another shows that an exception escaping a body is reported on standard error under the
 * thread's name and sets shutdown_requested.
 */
#include "app/named_thread.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <utility>
#include <memory>
#include <stdexcept>
#include <string>

#include "common/run_flags.h"

namespace aza {
namespace {

// Reads the calling thread's name. The buffer is larger than the 16 bytes Linux allows with the
// terminator, and data() stops at the first NUL.
std::string current_name() {
  std::array<char, 32> name{};
  pthread_getname_np(pthread_self(), name.data(), name.size());
  return name.data();
}

TEST(NamedThread, CarriesItsNameCutToTheKernelLimit) {
  std::string seen_short, seen_long;
  auto a = start_named_thread("gpu2", [&] { seen_short = current_name(); });
  // The name has 19 characters; the kernel keeps the first 15, so the thread sees
  // "submit123456789".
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
  auto t = start_named_thread("owner",
                              [owned = std::move(owned), shared = std::move(shared), &seen] { seen = *owned; });
  ASSERT_TRUE(t);
  t->join();
  EXPECT_EQ(seen, 5);
  // The body held the last shared_ptr, so the expired weak_ptr shows the body was destroyed once
  // the thread finished.
  EXPECT_TRUE(watch.expired());
}

TEST(NamedThread, OwnedStateIsReleasedBeforeTheThreadStopsCountingAsLive) {
  // A detached thread's state must be gone once the count drops, since the
  // process may then run its exit clean-up.
  // The witness notes the count as it goes: the order is seen, not raced.
  struct Witness {
    std::atomic<bool>* released;
    std::atomic<size_t>* live_at_release;
    Witness(std::atomic<bool>* flag, std::atomic<size_t>* live) : released(flag), live_at_release(live) {}
    // A move leaves the source pointer null, so only the final holder records anything when
    // destroyed; the moved-from temporaries do nothing.
    Witness(Witness&& other) noexcept
        : released(std::exchange(other.released, nullptr)), live_at_release(other.live_at_release) {}
    ~Witness() {
      if (released != nullptr) {
        live_at_release->store(live_run_threads());
        released->store(true);
      }
    }
  };
  std::atomic<bool> released{false};
  std::atomic<size_t> live_at_release{0};
  auto t = start_named_thread("witness", [w = Witness(&released, &live_at_release)] {});
  ASSERT_TRUE(t);
  t->detach();
  while (live_run_threads() > 0) std::this_thread::yield();
  EXPECT_TRUE(released.load());
  // A count of 1 means the witness was destroyed while its own thread was still counted.
  EXPECT_EQ(live_at_release.load(), 1u) << "the thread stopped counting before its state was gone";
}

TEST(NamedThread, EscapedExceptionAsksForTheShutdownInsteadOfAborting) {
  // The flag is never reset within a process, so this test needs it still clear.
  ASSERT_FALSE(shutdown_requested.load());
  testing::internal::CaptureStderr();
  auto t = start_named_thread("getwork", [] { throw std::runtime_error("out of handles"); });
  ASSERT_TRUE(t);
  t->join();
  // The report names the thread in brackets and gives the exception's what() text.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[getwork] thread stopped on error: out of handles\n");
  EXPECT_TRUE(shutdown_requested.load());
  EXPECT_EQ(live_run_threads(), 0u);
}

}  // namespace
}  // namespace aza
