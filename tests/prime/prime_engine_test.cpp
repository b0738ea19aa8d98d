// The prime engine's host layer on the simulated platform: creation and its
// clean-up on every failure, buffer handling, statuses and texts, busy time,
// and the compute-capability query.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "prime_job.h"
#include "prime_sim.h"
#include "qtc_cpu_spin.h"
#include "qtc_cuda.h"
#include "qtc_prime.h"
#include "qtc_sim_stats.h"

namespace aza::test {
namespace {

using qtc_sim::FaultSpec;

// A record under which every index is a hit: the word test is "at most".
PrimeParams all_hits(uint32_t iters) { return PrimeJob::random(77).params(0, 0xffffffffu, iters); }

// Each test starts on a simulator with one compute-capability 12.0 device; a test that needs other
// devices or faults reconfigures it before creating a context.
class PrimeEngineTest : public PrimeSimTest {
 protected:
  void SetUp() override { qtc_sim::configure(sim_with_devices({CC_120})); }
};

TEST_F(PrimeEngineTest, CreationHoldsTwoBuffersAndOneModuleUntilDestroyed) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const qtc_sim::LiveCounts live = qtc_sim::live_counts();
  // Two of everything for the two buffers, plus three events per buffer (ev_k0, ev_k1, ev_done in
  // the runtime fault texts), which makes 6.
  EXPECT_EQ(live.streams, 2u);
  EXPECT_EQ(live.device_allocations, 2u);
  EXPECT_EQ(live.device_bytes, 2u * PRIME_HIT_BUFFER_BYTES);
  EXPECT_EQ(live.pinned_allocations, 2u);
  EXPECT_EQ(live.events, 6u);
  EXPECT_EQ(live.modules, 1u);
  EXPECT_STREQ(qtc_prime_last_error(ctx), "");
  qtc_prime_destroy(ctx);
  // After destroy every live count is back to zero, so the context owns everything creation made.
  EXPECT_EQ(qtc_sim::live_counts(), qtc_sim::LiveCounts{});
}

TEST_F(PrimeEngineTest, DestroyAndLastErrorAcceptNull) {
  qtc_prime_destroy(nullptr);
  EXPECT_STREQ(qtc_prime_last_error(nullptr), "null ctx");
  // The generic qtc_last_error overload gives the same answer as the prime one for a null context.
  EXPECT_STREQ(qtc_last_error(static_cast<const qtc_prime_ctx*>(nullptr)), "null ctx");
}

TEST_F(PrimeEngineTest, WithoutTheDriverInterfaceCreationFailsAndKeepsNothing) {
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  config.driver = false;
  qtc_sim::configure(config);
  // failed_creation returns the creation message; the simulator's driver switch makes the
  // driver-interface lookup fail.
  EXPECT_EQ(failed_creation(), "driver interface unavailable");
  // TearDown checks that the streams, buffers and events made before the
  // driver lookup were released.
}

// Plain texts rather than FaultSpec, whose std::string members trip GCC's
// maybe-uninitialized warning inside the parameter generators.
struct CreationFault {
  // Name of the call the simulator makes fail.
  const char* function;
  // Which call of that name fails, counting from 1.
  uint64_t call;
  // The status code the failing call returns.
  int code;
  // The creation message expected for that fault.
  const char* message;
};

// A fault case's name: the failing call and its rank, "cudaMalloc_2".
template <class Fault>
std::string fault_name(const ::testing::TestParamInfo<Fault>& info) {
  // Gives names such as "cudaMalloc_2", unique across the cases below.
  return std::string(info.param.function) + "_" + std::to_string(info.param.call);
}

class PrimeCreationFaultTest : public PrimeSimTest, public ::testing::WithParamInterface<CreationFault> {};

// One case per creation step; each must fail with its own text and release
// whatever the earlier steps made (TearDown checks the live counts).
TEST_P(PrimeCreationFaultTest, FailsWithTheStepsTextAndReleasesEverything) {
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  const CreationFault& c = GetParam();
  config.faults = {FaultSpec{c.function, c.call, c.code}};
  qtc_sim::configure(config);
  EXPECT_EQ(failed_creation(), c.message);
}

// Each event creation failure, whether the first, the third or the sixth (last), reports "alloc
// buffer", so events are made within the buffer step. Module load and entry lookup report the
// driver's code in parentheses.
INSTANTIATE_TEST_SUITE_P(
    EachStep, PrimeCreationFaultTest,
    ::testing::Values(CreationFault{"cudaSetDevice", 1, 101, "cudaSetDevice: invalid device ordinal"},
                      CreationFault{"cudaStreamCreateWithFlags", 1, 2, "cudaStreamCreate: out of memory"},
                      CreationFault{"cudaStreamCreateWithFlags", 2, 2, "cudaStreamCreate: out of memory"},
                      CreationFault{"cudaMalloc", 1, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaMalloc", 2, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaHostAlloc", 1, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaHostAlloc", 2, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaEventCreateWithFlags", 1, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaEventCreateWithFlags", 3, 2, "alloc buffer: out of memory"},
                      CreationFault{"cudaEventCreateWithFlags", 6, 2, "alloc buffer: out of memory"},
                      CreationFault{"cuModuleLoadData", 1, 200, "kernel module load failed (code 200)"},
                      CreationFault{"cuModuleGetFunction", 1, 500, "kernel entry not found (code 500)"}),
    fault_name<CreationFault>);

TEST_F(PrimeEngineTest, AnUnknownDeviceIsRefusedByTheRuntime) {
  // Asks for device 3 on a simulator that has only device 0; the runtime refuses the ordinal.
  EXPECT_EQ(failed_creation(3), "cudaSetDevice: invalid device ordinal");
}

TEST_F(PrimeEngineTest, AnImageTheDriverDoesNotKnowIsAModuleLoadFailure) {
  static const unsigned char not_an_image[64] = {};
  char message[256];
  EXPECT_EQ(qtc_prime_create(0, not_an_image, sizeof not_an_image, message, sizeof message), nullptr);
  // 64 zero bytes are not an image this driver loads, and it answers with code 200.
  EXPECT_STREQ(message, "kernel module load failed (code 200)");
}

TEST_F(PrimeEngineTest, TheCreationMessageIsCutToTheCallersBuffer) {
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  config.driver = false;
  qtc_sim::configure(config);
  char message[8];
  std::memset(message, 'x', sizeof message);
  EXPECT_EQ(qtc_prime_create(0, qtc_prime_image(), qtc_prime_image_size(), message, sizeof message), nullptr);
  // "driver interface unavailable" is cut to 7 characters plus the terminator in an 8-byte buffer.
  EXPECT_STREQ(message, "driver ");
}

// The image is sm_120 machine code: other architectures refuse it the way the
// driver does, and the engine reports the driver's code.
class PrimeArchitectureTest : public PrimeSimTest, public ::testing::WithParamInterface<qtc_sim::DeviceSpec> {};

TEST_P(PrimeArchitectureTest, OnlyComputeCapability12LoadsTheImage) {
  const qtc_sim::DeviceSpec spec = GetParam();
  qtc_sim::configure(sim_with_devices({spec}));
  if (spec.major == 12) {
    qtc_prime_destroy(create());
  } else {
    // Devices 8.6 and 8.9 refuse the image with driver code 209.
    EXPECT_EQ(failed_creation(), "kernel module load failed (code 209)");
  }
}

// Cases are named after the device's architecture.
INSTANTIATE_TEST_SUITE_P(Devices, PrimeArchitectureTest, ::testing::Values(CC_86, CC_89, CC_120),
                         [](const auto& info) { return sm_name(info.param); });

TEST_F(PrimeEngineTest, BufferIndicesAboveOneAreRefused) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(1);
  // Launch arguments are params, blocks, threads per block, iterations and buffer; only buffers 0
  // and 1 exist.
  EXPECT_EQ(qtc_prime_launch(ctx, &params, 1, 1, 1, 3), -1);
  EXPECT_STREQ(qtc_prime_last_error(ctx), "qtc_prime_launch: buf 3 > 1");
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 99;
  uint64_t nonces = 99;
  EXPECT_EQ(qtc_prime_collect(ctx, 2, hits, &count, &nonces), -1);
  EXPECT_STREQ(qtc_prime_last_error(ctx), "qtc_prime_collect: buf 2 > 1");
  // A refused collect leaves the caller's count untouched.
  EXPECT_EQ(count, 99u);
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, AnIdleBufferCollectsNothingAtOnce) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 99;
  uint64_t nonces = 99;
  // A buffer that was never launched returns at once with zero hits and zero nonces.
  EXPECT_EQ(qtc_prime_collect(ctx, 1, hits, &count, &nonces), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(nonces, 0u);
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, MoreHitsThanSlotsGiveTheTrueCountAndFifteenDistinctIndices) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(5);  // 2 x 2 threads x 5 = 20 indices, all hits
  ASSERT_EQ(qtc_prime_launch(ctx, &params, 2, 2, 5, 0), 0) << qtc_prime_last_error(ctx);
  uint64_t hits[PRIME_MAX_HITS + 1];
  std::memset(hits, 0xee, sizeof hits);
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0) << qtc_prime_last_error(ctx);
  // The count is the true number of hits, 20, although only PRIME_MAX_HITS slots are filled.
  EXPECT_EQ(count, 20u);
  EXPECT_EQ(nonces, 20u);
  // Only the first PRIME_MAX_HITS slots are read; they must hold distinct indices, all in 0..19.
  const std::set<uint64_t> distinct(hits, hits + PRIME_MAX_HITS);
  EXPECT_EQ(distinct.size(), size_t{PRIME_MAX_HITS});
  for (uint64_t h : distinct) EXPECT_LT(h, 20u);
  // The 0xee sentinel in the extra slot proves the copy stops at the slot limit.
  EXPECT_EQ(hits[PRIME_MAX_HITS], 0xeeeeeeeeeeeeeeeeull) << "wrote past the 15 slots";
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, BusyTimeStartsAtTheFirstLaunchAndGrowsAtCollection) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  double busy = -1.0;
  double wall = -1.0;
  qtc_prime_busy_time(ctx, &busy, &wall);
  // Both clocks are zero before any launch.
  EXPECT_EQ(busy, 0.0);
  EXPECT_EQ(wall, 0.0);

  const PrimeParams params = PrimeJob::random(5).params(0, 0, 64);
  ASSERT_EQ(qtc_prime_launch(ctx, &params, 2, 32, 64, 1), 0) << qtc_prime_last_error(ctx);
  // The window opened inside the launch; once the same steady clock has
  // moved past this point, it cannot be empty.
  const auto launched = std::chrono::steady_clock::now();
  // Spins until the steady clock ticks, so the wall window opened by the launch is longer than
  // zero.
  while (std::chrono::steady_clock::now() == launched) {
  }
  qtc_prime_busy_time(ctx, &busy, &wall);
  // Busy time is added only at collection, so it is still zero here.
  EXPECT_EQ(busy, 0.0);
  EXPECT_GT(wall, 0.0);

  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx, 1, hits, &count, &nonces), 0);
  // 2 blocks x 32 threads x 64 iterations = 4096 nonces.
  EXPECT_EQ(nonces, 2u * 32u * 64u);
  double busy_after = 0.0;
  double wall_after = 0.0;
  // The generic qtc_busy_time overload reads the same counters.
  qtc_busy_time(ctx, &busy_after, &wall_after);
  EXPECT_GT(busy_after, 0.0);
  EXPECT_GE(wall_after, wall);
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, AFailingDriverLaunchReturnsTheDriversCodeAndLeavesTheBufferIdle) {
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  config.faults = {FaultSpec{"cuLaunchKernel", 1, 701}};
  qtc_sim::configure(config);
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(1);
  // The driver's code is returned unchanged, and the buffer is left idle rather than pending.
  EXPECT_EQ(qtc_prime_launch(ctx, &params, 1, 4, 1, 0), 701);
  EXPECT_STREQ(qtc_prime_last_error(ctx), "kernel launch failed (code 701)");
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 99;
  uint64_t nonces = 99;
  // The idle buffer collects nothing, so the failed batch leaves no hits behind.
  EXPECT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(nonces, 0u);
  // The next launch goes through.
  ASSERT_EQ(qtc_prime_launch(ctx, &params, 1, 4, 1, 0), 0) << qtc_prime_last_error(ctx);
  ASSERT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0);
  // The retry is the second cuLaunchKernel call, which is not faulted: 1 block x 4 threads x 1
  // iteration gives 4 hits.
  EXPECT_EQ(count, 4u);
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, ABlockAboveTheImagesBoundIsALaunchFailure) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(1);
  // 2048 threads in one block exceed the image's bound, so the driver refuses the launch.
  const int status = qtc_prime_launch(ctx, &params, 1, 2048, 1, 0);
  EXPECT_NE(status, 0);
  // The text carries whatever code the driver returned.
  EXPECT_EQ(std::string(qtc_prime_last_error(ctx)), "kernel launch failed (code " + std::to_string(status) + ")");
  qtc_prime_destroy(ctx);
}

struct RuntimeFault {
  const char* function;
  uint64_t call;
  int code;
  // True when the fault must appear in collect, after a launch that succeeds.
  bool on_collect;
  // Expected last-error text: the failing call as written in the engine, followed by the runtime's
  // text.
  const char* text;
};

class PrimeRuntimeFaultTest : public PrimeSimTest, public ::testing::WithParamInterface<RuntimeFault> {};

// A failing runtime call gives its CUDA code and "<call>: <runtime text>".
// Creation makes no cudaMemsetAsync, cudaEventRecord or cudaEventSynchronize
// call, so call 1 is the launch's or the collection's own; cudaSetDevice is
// called once by creation.
TEST_P(PrimeRuntimeFaultTest, FailsWithTheCallsTextAndCode) {
  const RuntimeFault& c = GetParam();
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  config.faults = {FaultSpec{c.function, c.call, c.code}};
  qtc_sim::configure(config);
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(1);
  // Launches 1 block of 2 threads for 1 iteration into buffer 1.
  const int launched = qtc_prime_launch(ctx, &params, 1, 2, 1, 1);
  int status = launched;
  if (c.on_collect) {
    ASSERT_EQ(launched, 0) << qtc_prime_last_error(ctx);
    uint64_t hits[PRIME_MAX_HITS];
    uint32_t count = 0;
    uint64_t nonces = 0;
    status = qtc_prime_collect(ctx, 1, hits, &count, &nonces);
  }
  EXPECT_EQ(status, c.code);
  EXPECT_STREQ(qtc_prime_last_error(ctx), c.text);
  (void)cudaGetLastError();
  qtc_prime_destroy(ctx);
}

// cudaSetDevice call 2 is the launch's and call 3 is the collection's. The three cudaEventRecord
// calls come in launch order: ev_k0, ev_k1, then ev_done. The memset clears 4 bytes, and the copy
// moves 4 * (1 + 15) = 64 bytes.
INSTANTIATE_TEST_SUITE_P(
    Calls, PrimeRuntimeFaultTest,
    ::testing::Values(
        RuntimeFault{"cudaSetDevice", 2, 101, false, "cudaSetDevice(c->device): invalid device ordinal"},
        RuntimeFault{"cudaMemsetAsync", 1, 1, false, "cudaMemsetAsync(c->d_hits[buf], 0, 4, st): invalid argument"},
        RuntimeFault{"cudaEventRecord", 1, 400, false, "cudaEventRecord(c->ev_k0[buf], st): invalid resource handle"},
        RuntimeFault{"cudaEventRecord", 2, 400, false, "cudaEventRecord(c->ev_k1[buf], st): invalid resource handle"},
        RuntimeFault{"cudaMemcpyAsync", 1, 1, false,
                     "cudaMemcpyAsync(c->h_hits[buf], c->d_hits[buf], 4 * (1 + PRIME_MAX_HITS), "
                     "cudaMemcpyDeviceToHost, st): invalid argument"},
        RuntimeFault{"cudaEventRecord", 3, 400, false, "cudaEventRecord(c->ev_done[buf], st): invalid resource handle"},
        RuntimeFault{"cudaSetDevice", 3, 101, true, "cudaSetDevice(c->device): invalid device ordinal"},
        RuntimeFault{"cudaEventSynchronize", 1, 400, true,
                     "cudaEventSynchronize(c->ev_done[buf]): invalid resource handle"}),
    fault_name<RuntimeFault>);

TEST_F(PrimeEngineTest, AFailedKernelTimingAddsNothingAndLeavesNoLastError) {
  qtc_sim::SimConfig config = sim_with_devices({CC_120});
  config.faults = {FaultSpec{"cudaEventElapsedTime", 1, 600}};
  qtc_sim::configure(config);
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(3);
  // A launch of 1 x 2 x 3 gives 6 indices, all of them hits.
  ASSERT_EQ(qtc_prime_launch(ctx, &params, 1, 2, 3, 0), 0);
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0);
  EXPECT_EQ(count, 6u);
  double busy = -1.0;
  double wall = -1.0;
  qtc_prime_busy_time(ctx, &busy, &wall);
  // The failed elapsed-time read adds no busy time, yet the collection itself succeeds.
  EXPECT_EQ(busy, 0.0);
  // The timing failure leaves no runtime error behind.
  EXPECT_EQ(cudaGetLastError(), cudaSuccess);
  qtc_prime_destroy(ctx);
}

TEST_F(PrimeEngineTest, LaunchingAPendingBufferReplacesItsBatch) {
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams first = all_hits(2);
  const PrimeParams second = PrimeJob::random(3).params(0, 0, 1);  // target 0: almost surely no hit
  ASSERT_EQ(qtc_prime_launch(ctx, &first, 1, 4, 2, 0), 0);
  // The second launch goes to buffer 0 while the first batch is still pending there.
  ASSERT_EQ(qtc_prime_launch(ctx, &second, 1, 3, 1, 0), 0);
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 99;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0);
  // Only the second batch counts: 1 block x 3 threads x 1 iteration = 3 nonces.
  EXPECT_EQ(nonces, 3u);
  // The hit count must match the host's reference for the second batch.
  EXPECT_EQ(count, PrimeJob::random(3).host_hits(0, 3, 0).size());
  qtc_prime_destroy(ctx);
}

// RIZEZIREV_CPU_SPIN, by its presence alone, turns the completion wait from
// sleeping into polling (the completion event loses its blocking-sync flag).
class PrimeWaitTest : public PrimeSimTest, public ::testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    // Removes the variable, so later tests create their contexts with blocking waits.
    unsetenv(QTC_CPU_SPIN_VARIABLE);
    PrimeSimTest::TearDown();
  }
};

TEST_P(PrimeWaitTest, TheSpinVariableDecidesHowCollectionWaits) {
  const bool spin = GetParam();
  if (spin) {
    setenv(QTC_CPU_SPIN_VARIABLE, "", 1);  // an empty value still counts
  } else {
    unsetenv(QTC_CPU_SPIN_VARIABLE);
  }
  // The variable must be set before creation, because the completion events are made during
  // create.
  qtc_sim::configure(sim_with_devices({CC_120}));
  qtc_prime_ctx* ctx = create();
  ASSERT_NE(ctx, nullptr);
  const PrimeParams params = all_hits(8);
  ASSERT_EQ(qtc_prime_launch(ctx, &params, 1, 8, 8, 0), 0);
  const qtc_sim::WaitCounts before = qtc_sim::wait_counts();
  uint64_t hits[PRIME_MAX_HITS];
  uint32_t count = 0;
  uint64_t nonces = 0;
  ASSERT_EQ(qtc_prime_collect(ctx, 0, hits, &count, &nonces), 0);
  const qtc_sim::WaitCounts after = qtc_sim::wait_counts();
  // With the variable set, the one wait of the collection is a poll; without it, the wait blocks.
  EXPECT_EQ(after.polling - before.polling, spin ? 1u : 0u);
  EXPECT_EQ(after.blocking - before.blocking, spin ? 0u : 1u);
  qtc_prime_destroy(ctx);
}

INSTANTIATE_TEST_SUITE_P(SpinOrSleep, PrimeWaitTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "spin" : "sleep"); });

class ComputeCapabilityTest : public PrimeSimTest {};

TEST_F(ComputeCapabilityTest, IsMajorTimesTenPlusMinorForEveryDevice) {
  qtc_sim::configure(sim_with_devices({CC_86, CC_89, CC_120}));
  const int expected[] = {86, 89, 120};
  for (int device = 0; device < 3; ++device) {
    int capability = -1;
    EXPECT_EQ(qtc_compute_capability(device, &capability), 0);
    // For example, major 12 and minor 0 give 120.
    EXPECT_EQ(capability, expected[device]);
  }
}

TEST_F(ComputeCapabilityTest, AFailingQueryLeavesTheResultAlone) {
  qtc_sim::configure(sim_with_devices({CC_89}));
  int capability = 42;
  // Device 1 does not exist on a one-device simulator; the runtime's code is returned and the
  // result is left alone.
  EXPECT_EQ(qtc_compute_capability(1, &capability), static_cast<int>(cudaErrorInvalidDevice));
  EXPECT_EQ(capability, 42);
  (void)cudaGetLastError();

  qtc_sim::SimConfig config = sim_with_devices({CC_89});
  // Only the second attribute query fails, so one query has already succeeded.
  config.faults = {FaultSpec{"cudaDeviceGetAttribute", 2, 1}};
  qtc_sim::configure(config);
  EXPECT_EQ(qtc_compute_capability(0, &capability), 1);
  // The result is still untouched, so nothing is written until both queries succeed.
  EXPECT_EQ(capability, 42);
  (void)cudaGetLastError();
}

}  // namespace
}  // namespace aza::test
